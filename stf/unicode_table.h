// A string table with its texts exactly as the STF file holds them: UTF-16
// code units and name bytes, nothing converted, nothing lost. For the tools
// that work in Unicode (quillkit) and for whoever must keep a table's texts
// whole while showing them in the ANSI code page.
//
// Order: loading puts the entries in the order that LoadStfTable leaves them
// (names and texts each sorted by index with the table's exchange sort, then
// paired by position), so position i here is entry i there. Writing saves
// the entries in the order they stand, as WriteStfFile does with its rows, so
// a table loaded and written comes back with the same entries.
//
// Cost: one entry is an index and two strings; a million entries load in
// about the time LoadStfTable takes for them, with no code-page conversion.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct UnicodeEntry {
    uint32_t index;
    std::string name;     // the name record's bytes, as stored (NULs included)
    std::u16string text;  // the text record's UTF-16 code units, as stored
};

struct UnicodeTable {
    std::vector<UnicodeEntry> entries;
};

// Loads an STF file into table (emptied first), in the reader's order.
// Result: 0, or the code LoadStfTable gives for the same file (-1 to -12:
// -1 cannot open, -2 empty, -3 not an STF file, -4/-7/-9/-11 cut short,
// -5/-6/-8/-10/-12 no memory or a length no table can hold). After a failure
// the table is empty.
int LoadUnicodeTable(const char* path, UnicodeTable& table);

// A short description in English of a result of LoadUnicodeTable or
// LoadStfTable ("not an STF file", ...); "" for 0.
const char* UnicodeTableLoadError(int result);

// Writes the entries as an STF file in their order: the 13-byte header, a
// text record per entry (reserved field 0xFFFFFFFF), a name record per entry.
// Goes through ReplacingFile: the target changes only when the whole file is
// written. An empty table gives a valid file with no entries. Result: 0, -3
// when the file cannot be created, -4 when writing it fails (the target is
// then as it was), -5 when an entry is too large for the format.
int WriteUnicodeTable(const UnicodeTable& table, const char* path);
