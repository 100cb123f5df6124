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

// Result of SaveRowList when the text file cannot be created or a row cannot
// be written whole; the old file stays as it was.
const int kSaveWriteFailed = -3;
