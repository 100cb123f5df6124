// The exchange formats of quillkit, one file each (tsv.cpp, csv.cpp,
// json.cpp, po.cpp), under one interface: a writer appends units as UTF-8 to
// a string (the caller flushes it now and then); a reader takes a whole file
// and hands its units to a sink in file order, or fails with the line.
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
// PO    a gettext catalog: msgctxt the name (with "\#N" after it for the
//       unit's repeat), msgid the source, msgstr the target, "#: index:N";
//       the translator's comment as "# " lines, an extracted one as "#.".
// XLIFF, TMX  the CAT tools' files: see xliff.cpp and tmx.cpp.
// The rows of a folder (UnitWriter::tableColumn) have a column "table" first
// in TSV and CSV (the table's name below the folder, escaped as a text is),
// a member "table" first in JSON; the readers give it as Unit::table.
// Names appear in every format in the form of NameToUtf8 (text_forms.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillkit/unit.h"

class UnitWriter {
public:
    virtual ~UnitWriter() = default;
    // Rows of a folder: dump's formats write a column of each unit's table
    // (Unit::table) first, the header too; set before Begin.
    bool tableColumn = false;
    // title names what is written (a catalog's header shows it).
    virtual void Begin(std::string_view title, std::string& out) = 0;
    virtual void Append(const Unit& unit, std::string& out) = 0;
    virtual void End(std::string& out) = 0;
};

// Takes one unit from a reader; false with a message stops the reading.
using UnitSink = std::function<bool(const Unit& unit, std::string& message)>;

struct UnitFormat {
    const char* name;           // "tsv": the word of --format
    const char* extensions[3];  // "tsv", "txt": what a file name ends in after its dot
    bool table;                 // one of dump's and import's formats
    const char* title;          // "CSV": the format in messages
    // Null where the format carries every text; else what of text it cannot
    // carry, in Japanese ("U+0000"), or null when it carries this one.
    const char* (*uncarried)(std::u16string_view text);
    std::unique_ptr<UnitWriter> (*makeWriter)();
    // False with "LINE: message" in error (the caller puts the file name before it).
    bool (*read)(std::string_view data, const UnitSink& sink, std::string& error);
};

// The format of a --format word or of a file name's extension (any case);
// null when none. With tableOnly, only dump's and import's formats.
const UnitFormat* FindFormat(std::string_view word, bool tableOnly);
const UnitFormat* FormatOfPath(std::string_view path, bool tableOnly);
// "tsv|csv|json": the words of the table formats, for messages.
std::string TableFormatWords();

// The formats, for the registry (each defined in its own file).
extern const UnitFormat kTsvFormat;
extern const UnitFormat kCsvFormat;
extern const UnitFormat kJsonFormat;
extern const UnitFormat kPoFormat;
// XLIFF 1.2 (xliff.cpp) and TMX 1.4b (tmx.cpp); their makeWriter names the
// languages en and ja, these name them as given (BCP 47 tags, "en-US").
// kTmxFormat's read gives the units from en to ja, ReadTmxUnits those of the
// languages given.
constexpr char kDefaultSourceLanguage[] = "en";
constexpr char kDefaultTargetLanguage[] = "ja";
extern const UnitFormat kXliffFormat;
extern const UnitFormat kTmxFormat;
std::unique_ptr<UnitWriter> MakeXliffWriter(std::string sourceLanguage, std::string targetLanguage);
std::unique_ptr<UnitWriter> MakeTmxWriter(std::string sourceLanguage, std::string targetLanguage);
bool ReadTmxUnits(std::string_view data, std::string_view sourceLanguage, std::string_view targetLanguage,
                  const UnitSink& sink, std::string& error);

// PO's reader, which also names each comment it cannot keep with a unit
// (of the catalog's header, of an obsolete message, or with no message
// after it): its line and why, in warnings (where not null). The comments
// it keeps are the unit's comment ("# " lines) and extracted ("#." lines but
// the limits that po writes itself, "#. 上限: ...").
bool ReadPoCatalog(std::string_view data, const UnitSink& sink, std::string& error,
                   std::vector<std::pair<size_t, std::string>>* warnings);

// CSV of index, name, source, translation, status, problems, notes and
// written (the columns of sheet.h, its hidden one too, under an English
// header as dump's CSV has); import reads the translation column back, and
// the status and notes.
std::unique_ptr<UnitWriter> MakeCsvWithSourceWriter();
// How many of the columns above a CSV file has: 6 (written before the
// notes and written ones), 8, or 0 for another CSV.
size_t CsvWithSourceColumns(std::string_view data);

// What CSV cannot carry: U+0000 and a surrogate without its partner.
const char* UncarriedByPlainText(std::u16string_view text);

// One text as a TSV field (escaped as above), and back.
void AppendTsvText(std::u16string_view text, std::string& out);
// The fields that start every TSV line of an entry: "INDEX<TAB>NAME<TAB>".
void AppendTsvKey(uint32_t index, std::string_view name, std::string& out);
bool ParseTsvText(std::string_view field, std::u16string& text);
