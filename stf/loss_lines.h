// Lines of the converter's log that name the entries a file was written
// without, gathered in one growing buffer and handed to the program a
// megabyte at a time: a table of a million lost entries is never logged with
// a file opened per line.
#pragma once

#include "common/text_buffer.h"

class LossLines {
public:
    LossLines() = default;
    ~LossLines() { Flush(); }
    LossLines(const LossLines&) = delete;
    LossLines& operator=(const LossLines&) = delete;

    // One line: the file (with '\\' between directories), the entry's index and
    // its name (bytes as stored).
    // Nothing when the program keeps no such lines.
    void Add(const char* file, int index, const char* name, int nameLength);
    // Hands the lines gathered so far to the program.
    void Flush();

private:
    bool Reserve(int more);
    TextBuffer lines_;
    TextBuffer shown_;
    int used_ = 0;
};
