// TABLE.journal: the workbench's edits as they are made, beside the table,
// so that a server ended before Save (Ctrl+C, a crash, a power cut after
// the flush) loses none of them. One line per edit, appended and flushed at
// once; a line ends with a check of itself, so that one torn by a crash (or
// damaged) is passed over on reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct JournalEdit {
    size_t entry = 0;        // position in the table
    uint32_t index = 0;      // the entry's index and name, to find it again
    std::string name;        // as in the table (code page 932 bytes)
    std::u16string before;   // the text in the file when the edit was made
    std::u16string after;
};

std::string JournalPathFor(const std::string& table);

// The line of one edit, '\n' included.
std::string JournalRecord(const JournalEdit& edit);
// The edits of a journal's bytes, the last of each entry (by position, index
// and name) only, in the order of their last records. Lines torn or whose
// check fails are passed over; *skipped (when given) counts them.
std::vector<JournalEdit> ReadJournalRecords(const std::string& bytes, size_t* skipped = nullptr);

// Appends one edit and flushes it to the file. False when it cannot.
bool AppendJournal(const std::string& path, const JournalEdit& edit);
// Replaces the journal with these edits, or removes it when there are none.
bool RewriteJournal(const std::string& path, const std::vector<JournalEdit>& edits);
// The journal's edits; an absent journal has none. False with *message
// when it exists but cannot be read.
bool ReadJournal(const std::string& path, std::vector<JournalEdit>* edits, std::string* message,
                 size_t* skipped = nullptr);
