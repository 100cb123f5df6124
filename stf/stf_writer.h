#pragma once

#include "common/block_list.h"
#include "stf/stf_table.h"

// What the entry of a row keeps from the file it was loaded from, written as
// it stands instead of what the row's fields give: the text as its UTF-16LE
// bytes (textUnits code units), the name as its bytes; or the value, in the
// ANSI code page, converted as a row's value is but taken whole, so that a
// TAB in the entry's name cannot move it. A null pointer takes that field
// from the row as usual; the index always comes from the row.
struct KeptEntry {
    const char* text;
    int textUnits;
    const char* name;
    int nameLength;
    const char* value;  // used when text is null
};

class KeptEntries {
public:
    virtual ~KeptEntries() {}
    // What row keeps; both pointers null when it keeps nothing.
    virtual KeptEntry At(int row) const = 0;
};

// Writes rows ("index<d>name<d>value", d = g_fieldDelimiter) as one STF file,
// creating missing directories of the path. 0, or -1 to -8 after a message box
// (-8: an index that does not fit 32 bits). Rows of a UTF-8 row file keep
// every character of their values; their names become code page 932.
// *entriesLost (may be null) counts the rows that cannot come back as they
// are: a name that cannot be named exactly, malformed UTF-8 or Shift-JIS in
// a value, a NUL among a row's bytes (its recorded length runs past it). With kept, each
// row's kept text and name go in instead of its fields'.
int WriteStfFile(const BlockList& rows, const char* path, TextEncoding encoding = kTextAnsi,
                 int* entriesLost = nullptr, const KeptEntries* kept = nullptr);
