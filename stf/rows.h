// The row form of an entry ("index<d>name<d>value") and the one save
// procedure of both programs.
#pragma once

#include "common/block_list.h"
#include "common/text_buffer.h"

typedef BlockList RowList;

enum SaveFormat { Stf = 0, Text = 1 };

// The header line of a row text file.
extern const char kRowFileHeader[];   // "index\tname\tvalue\r\n"

int FormatEntryRow(TextBuffer& row, int position, const char* delimiter);
int BuildRowList(RowList& rows);
int SaveRowList(SaveFormat format, const char* path, const RowList& rows, bool showMessages);
int ExportTableAsText(const char* path);
// The converter's export of an STF file whose entries already stand in
// ascending order: the text file that LoadStfTable and ExportTableAsText
// would write, read straight from the STF file without loading the table,
// with ExportTableAsText's results. kExportNeedsLoad, with nothing written,
// for any other file (damaged, out of order, empty) or when memory for its
// longest entry runs out: it then goes through the load and that export.
int ExportStfFileAsText(const char* path);
const int kExportNeedsLoad = 1;

// Result of SaveRowList when the text file cannot be created or a row cannot
// be written whole; the old file stays as it was.
const int kSaveWriteFailed = -3;
