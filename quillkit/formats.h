// The exchange formats of quillkit: TSV, CSV and JSON as `dump` writes them
// and `import` reads them, and the gettext PO catalog. Every writer appends
// UTF-8 to a string (the caller flushes it now and then); every reader takes
// a whole file and gives entries in file order, or an error with its line.
//
// TSV   a header line "index<TAB>name<TAB>text", then one line per entry;
//       in the text \\, \t, \r, \n and \0 stand for backslash, TAB, CR, LF
//       and U+0000, \uDXXX for a surrogate that has no partner. Line ends LF.
// CSV   RFC 4180: UTF-8 with a byte order mark, the header index,name,text,
//       CR LF between records, a field with a comma, quote, CR or LF quoted
//       with its quotes doubled. Texts stand as they are.
// JSON  an array of {"index": N, "name": "...", "text": "..."}; a lone
//       surrogate is written as its \u escape, so the file is valid JSON for
//       any text.
// Names appear in every format in the form of NameToUtf8 (text_forms.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "stf/unicode_table.h"

enum class TableFormat { Tsv, Csv, Json };

// "tsv", "csv", "json" -> the format; false for anything else.
bool ParseTableFormat(std::string_view word, TableFormat* format);
// The format a file name's extension gives (.tsv/.txt, .csv, .json); false when none.
bool FormatOfPath(std::string_view path, TableFormat* format);

// Dump: Begin once, Entry per entry, End once.
void BeginTable(TableFormat format, std::string& out);
void AppendTableEntry(TableFormat format, const UnicodeEntry& entry, bool first, std::string& out);
void EndTable(TableFormat format, std::string& out);

// One text as a TSV field (escaped as above), and back.
void AppendTsvText(std::u16string_view text, std::string& out);
bool ParseTsvText(std::string_view field, std::u16string& text);

// Reads a whole file of the format. On failure: false, and error holds
// "LINE: message" (the caller puts the file name before it).
bool ReadTable(TableFormat format, std::string_view data, UnicodeTable& table, std::string& error);

// PO catalog. Messages in the entries' order; msgctxt the name (with "\#N"
// after it for the N-th message whose name and source text repeat, as a
// catalog may not hold two alike), msgid the source text, msgstr the
// translation, "#: index:N" the index. title goes into the header.
struct PoMessage {
    UnicodeEntry source;
    std::u16string_view translation;  // empty: not translated
};
void BeginPo(std::string_view title, std::string& out);
// repeat: 0 for the first message of its name and source text, else its number (2, 3, ...).
void AppendPoMessage(const PoMessage& message, int repeat, std::string& out);

// Reads a PO catalog back into entries: the index from the reference, the
// name from msgctxt, the text from msgstr, or from msgid where msgstr is
// empty and fill is set. The header and obsolete messages are skipped.
bool ReadPo(std::string_view data, bool fill, UnicodeTable& table, std::string& error);
