// The conversion of one file named on the command line: an STF file becomes a
// row text file beside it; any other file is read as rows with directive
// lines and becomes one STF file per section.
#pragma once

#include <climits>
#include <cstdio>

#include "common/block_list.h"
#include "platform/platform.h"

// Reads the lines of a stream: a line ends at LF, at CR LF, or at a lone CR
// (the byte after it is the next line's first). Reads in large blocks, since tables
// of a million rows are common, and keeps one line buffer that grows
// geometrically and is reused for every line.
class LineReader {
public:
    enum Result { kLine, kNoMemory, kReadError };

    explicit LineReader(FILE* stream);
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // 0 when the block buffer could not be had.
    int Ready() const { return block != nullptr; }
    // True once a read has found the end of the stream (or failed).
    bool AtEnd() const { return atEnd; }

    // Reads the next line. kLine: line holds its first bytes (at most
    // keepAtMost of them, the rest is read and dropped) and a NUL; at the end
    // of the stream that is an empty line. A line may hold NUL bytes.
    Result ReadLine(int keepAtMost = INT_MAX);

    const char* line() const { return text ? text : ""; }
    int length() const { return textLength; }

private:
    FILE* stream;
    unsigned char* block;
    int blockFill = 0;
    int blockPos = 0;
    bool atEnd = false;
    bool readError = false;
    // Offsets of the next CR and LF in the block (blockFill: none); -1 when
    // not looked for since the block was read.
    int nextCr = -1;
    int nextLf = -1;
    char* text = nullptr;
    int textLength = 0;
    int textCapacity = 0;

    bool Refill();
    int NextInBlock(unsigned char byte) const;
    bool Keep(const unsigned char* bytes, int n, int keepAtMost);
};

const int kLineReaderBlockSize = 1 << 16;

// The STF files a run has written, each with the section that wrote it (its
// input file and its place there), so that a later section naming one of
// them is refused instead of replacing it. Files are known by their identity
// (PlatformFileIdentity), however their names are spelt.
class WrittenFiles {
public:
    // Whether another section than this one wrote target. The same section
    // of the same input (input null: not known), given twice, writes the same
    // rows again.
    bool WrittenByAnother(const char* target, const PlatformFileKey* input, int section) const;
    // Records target as written by the section; 1, or 0 when memory runs out.
    int Add(const char* target, const PlatformFileKey* input, int section);

private:
    struct Record {
        PlatformFileKey target;
        PlatformFileKey input;
        bool inputKnown;
        int section;
    };
    BlockList records;  // a Record each
};

// Converts one file; 0, or a negative code after a message box. An STF file
// becomes UTF-8 rows when utf8Rows is set (or when the row file it replaces
// is UTF-8); a row file that starts with the UTF-8 byte order mark is read as
// UTF-8. *entriesLost (may be null) gets the number of entries that the
// files written cannot give back as they were. A section naming a file that
// another section wrote (this file's, or one in written, which a run keeps
// across its files; may be null) fails and the file stays as first written.
int ConvertFile(const char* path, bool utf8Rows = false, int* entriesLost = nullptr,
                WrittenFiles* written = nullptr);

// The message for an argument that cannot be opened: "コマンドライン引数が
// 不正です..." with the path, cut to fit and never inside a character.
void ShowBadArgument(const char* path);
// The message for a path that code page 932 cannot name exactly, shown with
// the characters it lacks as '?'.
void ShowPathNotShiftJis(const char* path);
