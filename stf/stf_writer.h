#pragma once

#include "common/block_list.h"

// Writes rows ("index<d>name<d>value", d = g_fieldDelimiter) as one STF file,
// creating missing directories of the path. 0, or -1 to -7 after a message box.
int WriteStfFile(const BlockList& rows, const char* path);
