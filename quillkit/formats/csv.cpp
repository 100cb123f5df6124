// CSV (RFC 4180) as spreadsheets read and write it.
#include <vector>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/formats/sheet.h"
#include "quillkit/text_forms.h"

namespace {

const char kWithSourceHeader[] = "index,name,source,translation,status,problems";
// The columns after them: the translator's notes, and for a row written to
// be looked at the mark of its translation as written (WrittenTargetMark);
// a file without them (written before they existed) reads as before.
const char kMoreColumns[] = ",notes,written";

bool CsvNeedsQuotes(std::string_view field) {
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendCsvField(std::string_view field, std::string& out) {
    if (!CsvNeedsQuotes(field)) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// The rows of a folder start with the table's column.
const char kTableColumn[] = "table,";

class CsvWriter : public UnitWriter {
public:
    void Begin(std::string_view, std::string& out) override {
        out += kUtf8Bom;
        if (tableColumn) out += kTableColumn;
        out += "index,name,text\r\n";
    }
    void Append(const Unit& unit, std::string& out) override {
        if (tableColumn) {
            AppendCsvField(unit.table, out);
            out += ',';
        }
        out += std::to_string(unit.index);
        out += ',';
        AppendCsvField(NameToUtf8(unit.name), out);
        out += ',';
        AppendCsvField(ToUtf8(unit.target), out);
        out += "\r\n";
    }
    void End(std::string&) override {}
};

// The columns of `sheet`: source and translation side by side.
class CsvWithSourceWriter : public UnitWriter {
public:
    void Begin(std::string_view, std::string& out) override {
        out += kUtf8Bom;
        if (tableColumn) out += kTableColumn;
        out += kWithSourceHeader;
        out += kMoreColumns;
        out += "\r\n";
    }
    void Append(const Unit& unit, std::string& out) override {
        if (tableColumn) {
            AppendCsvField(unit.table, out);
            out += ',';
        }
        out += std::to_string(unit.index);
        for (const std::string& field : {NameToUtf8(unit.name), ToUtf8(unit.source), ToUtf8(unit.target),
                                         std::string(ReviewStateWord(unit.state)), std::string(unit.notes),
                                         std::string(unit.comment),
                                         unit.state == ReviewState::NeedsReview ||
                                                 unit.state == ReviewState::Untranslated
                                             ? WrittenTargetMark(unit.target)
                                             : std::string()}) {
            out += ',';
            AppendCsvField(field, out);
        }
        out += "\r\n";
    }
    void End(std::string&) override {}
};

// One record of fields; pos moves past its end. False with a message.
bool ReadCsvRecord(std::string_view data, size_t& pos, std::vector<std::string>& fields, std::string& message) {
    fields.assign(1, std::string());
    while (pos < data.size()) {
        char c = data[pos];
        std::string& field = fields.back();
        if (c == '"' && field.empty()) {
            size_t start = pos;
            for (++pos;; ++pos) {
                if (pos >= data.size()) {
                    pos = start;
                    message = "引用符で始まる欄が閉じていません";
                    return false;
                }
                if (data[pos] == '"') {
                    if (pos + 1 < data.size() && data[pos + 1] == '"') {
                        field += '"';
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                field += data[pos];
            }
            if (pos < data.size() && data[pos] != ',' && data[pos] != '\r' && data[pos] != '\n') {
                message = "閉じる引用符の後に文字があります";
                return false;
            }
            continue;
        }
        if (c == ',') {
            fields.emplace_back();
            ++pos;
        } else if (c == '\n' || (c == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n')) {
            pos += c == '\r' ? 2 : 1;
            return true;
        } else {
            field += c;
            ++pos;
        }
    }
    return true;
}

bool ReadCsv(std::string_view data, const UnitSink& sink, std::string& error) {
    size_t pos = 0;
    if (data.substr(0, 3) == kUtf8Bom) pos = 3;
    std::vector<std::string> fields;
    std::string name, table;
    std::u16string text, source;
    bool first = true;
    // dump --with-source's columns: the text is the translation's.
    size_t columns = 3, textColumn = 2;
    // The rows of a folder: the table's column before the others (told by the header).
    size_t at = 0;
    size_t line = 1, counted = 0;  // the line of start, counted on as records are read
    while (pos < data.size()) {
        size_t start = pos;
        for (; counted < start; ++counted)
            if (data[counted] == '\n') ++line;
        std::string message;
        if (!ReadCsvRecord(data, pos, fields, message)) return Fail(error, LineAt(data, pos), message);
        if (first && !fields.empty() && fields[0] == "table") {
            at = 1;
            fields.erase(fields.begin());
        }
        if (first && fields.size() == 3 && fields[0] == "index" && fields[1] == "name" && fields[2] == "text") {
            first = false;
            continue;
        }
        if (first && (fields.size() == 6 || fields.size() == 8)) {
            std::string header;
            for (const std::string& field : fields) header += (header.empty() ? "" : ",") + field;
            if (header == kWithSourceHeader || header == std::string(kWithSourceHeader) + kMoreColumns) {
                first = false;
                columns = fields.size();
                textColumn = 3;
                continue;
            }
        }
        if (first && at) return Fail(error, LineAt(data, start), "見出しの行が table,index,name,text などではありません");
        first = false;
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        if (fields.size() != columns + at)
            return Fail(error, LineAt(data, start),
                        (at ? "欄が " + std::to_string(columns + 1) + " つ (テーブル、" : "欄が " + std::to_string(columns) + " つ (") +
                            (columns == 3   ? "番号、名前、テキスト"
                             : columns == 6 ? "番号、名前、原文、訳、状態、問題"
                                            : "番号、名前、原文、訳、状態、問題、メモ、書いた訳の印") +
                            ") ではなく " + std::to_string(fields.size()) + " つあります");
        Unit unit;
        if (at) {
            table = std::move(fields[0]);
            unit.table = table;
            fields.erase(fields.begin());
        }
        if (!DecodeText(fields[textColumn], text, message) ||
            !ParseIndexAndName(fields[0], fields[1], &unit.index, name, message))
            return Fail(error, LineAt(data, start), message);
        unit.name = name;
        unit.target = text;
        unit.line = line;
        // (the source column only for what import compares and marks: it is never taken)
        if (columns >= 6 && DecodeText(fields[2], source, message)) unit.source = source;
        if (columns >= 6) {
            // The status column as sheet's (sheet.cpp): a translation typed
            // in later makes a row translated, reviewed where one was written
            // to be looked at; a row without a translation has none.
            // A word that is none of them would leave the row's mark to a guess.
            if (!ParseReviewStateWord(fields[4], &unit.state)) {
                if (!fields[4].empty())
                    return Fail(error, LineAt(data, start),
                                "状態 \"" + fields[4] + "\" は 未翻訳、翻訳済み、要確認、確認済み のどれでもありません");
                unit.state = ReviewState::Untranslated;
            }
            if (columns == 8) {
                unit.comment = fields[6];
                unit.written = fields[7];
            }
            SettleReturnedState(unit);
            if (text.empty())
                unit.state = ReviewState::Untranslated;
            else if (unit.state == ReviewState::Untranslated && unit.written.empty())
                unit.state = ReviewState::Translated;
        }
        if (!sink(unit, message)) return Fail(error, line, message);
    }
    return true;
}

}  // namespace

size_t CsvWithSourceColumns(std::string_view data) {
    if (data.substr(0, 3) == kUtf8Bom) data.remove_prefix(3);
    if (data.substr(0, sizeof kTableColumn - 1) == kTableColumn) data.remove_prefix(sizeof kTableColumn - 1);
    const std::string more = std::string(kWithSourceHeader) + kMoreColumns;
    for (std::string_view header : {std::string_view(more), std::string_view(kWithSourceHeader)})
        if (data.substr(0, header.size()) == header &&
            (data.size() == header.size() || data[header.size()] == '\r' || data[header.size()] == '\n'))
            return header == kWithSourceHeader ? 6 : 8;
    return 0;
}

std::unique_ptr<UnitWriter> MakeCsvWithSourceWriter() {
    return std::unique_ptr<UnitWriter>(new CsvWithSourceWriter);
}

const UnitFormat kCsvFormat = {
    "csv", {"csv", nullptr, nullptr}, true, "CSV", UncarriedByPlainText, [] { return std::unique_ptr<UnitWriter>(new CsvWriter); }, ReadCsv};
