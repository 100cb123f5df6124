#pragma once

#include "common/block_list.h"
#include "stf/stf_table.h"

// Writes rows ("index<d>name<d>value", d = g_fieldDelimiter) as one STF file,
// creating missing directories of the path. 0, or -1 to -7 after a message box.
// Rows of a UTF-8 row file keep every character of their values; their names
// become code page 932, and *entriesLost (may be null) counts the rows whose
// name it cannot name exactly or whose UTF-8 is malformed.
int WriteStfFile(const BlockList& rows, const char* path, TextEncoding encoding = kTextAnsi,
                 int* entriesLost = nullptr);
