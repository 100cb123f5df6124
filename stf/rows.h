// The row form of an entry ("index<d>name<d>value") and the one save
// procedure of both programs.
#pragma once

#include "common/block_list.h"
#include "common/text_buffer.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

typedef BlockList RowList;

enum SaveFormat { Stf = 0, Text = 1 };

// The header line of a row text file.
extern const char kRowFileHeader[];   // "index\tname\tvalue\r\n"

// How a row text file is to be written, and what the writing found.
struct RowFileOptions {
    // In: UTF-8 rows whatever the file being replaced holds. Without it the
    // file is UTF-8 when the one it replaces starts with the byte order mark,
    // or when the save dialog's file type says so.
    bool utf8 = false;
    // In (SaveRowList): counts the entries of the rows that cannot come back
    // from a file of that encoding as they are; none: nothing is counted.
    int (*countLosses)(TextEncoding encoding) = nullptr;
    // In (SaveRowList): the rows are UTF-8 already (made from UTF-16 texts
    // with ConvertText), and go into a UTF-8 file as they are.
    bool rowsInUtf8 = false;
    // Out: the encoding written and the number of entries its rows cannot
    // give back as they are.
    TextEncoding written = kTextAnsi;
    int entriesLost = 0;
    // In: what the entries keep of the file they were loaded from, row i
    // being entry i: written instead of the rows' fields to an STF file, and
    // the kept texts to a UTF-8 row file, which carries their every character.
    const KeptEntries* kept = nullptr;
};

int FormatEntryRow(TextBuffer& row, int position, const char* delimiter);
int BuildRowList(RowList& rows);
// Rows are in the ANSI code page; a UTF-8 row file gets them converted. With
// options and messages on, a file written with losses says how many entries.
int SaveRowList(SaveFormat format, const char* path, const RowList& rows, bool showMessages,
                RowFileOptions* options = nullptr);
int ExportTableAsText(const char* path, RowFileOptions* options = nullptr);
// The entries of g_stfTable whose rows in that encoding cannot give them back
// as they are (TextLossAt, NameLoss).
int CountTableLosses(TextEncoding encoding);
// The text file of an export beside an STF file: its last three bytes
// become "txt" (a name of under three bytes gets "txt" appended). 1, or 0
// when memory runs out.
int MakeExportTextPath(const char* stfPath, TextBuffer& textPath);
// Whether the file starts with the UTF-8 byte order mark.
bool StartsWithUtf8Bom(const char* path);
// The save dialog's file types for row text files: Shift-JIS, UTF-8, all.
extern const char kRowFileFilter[];
const int kRowFilterAnsi = 1;
const int kRowFilterUtf8 = 2;
// The converter's export of an STF file whose entries already stand in
// ascending order: the text file that LoadStfTable and ExportTableAsText
// would write, read straight from the STF file without loading the table,
// with ExportTableAsText's results. kExportNeedsLoad, with nothing written,
// for any other file (damaged, out of order, empty) or when memory for its
// longest entry runs out: it then goes through the load and that export.
int ExportStfFileAsText(const char* path, RowFileOptions* options = nullptr);
const int kExportNeedsLoad = 1;

// Result of SaveRowList when the file cannot be created or written whole (the
// STF writer or the text rows failed); the old file stays as it was.
const int kSaveWriteFailed = -3;
