// TSV: one line per entry, the text escaped so that nothing is lost.
#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

// Writes the index and name columns, each ending in a tab, so the caller appends the text field
// straight after.
void AppendTsvKey(uint32_t index, std::string_view name, std::string& out) {
    out += std::to_string(index);
    out += '\t';
    out += NameToUtf8(name);
    out += '\t';
}

void AppendTsvText(std::u16string_view text, std::string& out) {
    size_t plain = 0;
    auto flush = [&](size_t upTo) {
        if (upTo > plain) AppendUtf8(text.substr(plain, upTo - plain), out);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        const char* escape = u == u'\\' ? "\\\\" : u == u'\t' ? "\\t" : u == u'\r' ? "\\r" : u == u'\n' ? "\\n"
                             : u == 0 ? "\\0" : nullptr;
        // The range test comes first, so IsLoneSurrogate runs only on surrogate units.
        bool lone = !escape && u >= 0xD800 && u <= 0xDFFF && IsLoneSurrogate(text, i);
        if (!escape && !lone) continue;
        flush(i);
        // The escaped unit itself is skipped, so the next plain run starts after it.
        plain = i + 1;
        if (escape) {
            out += escape;
        } else {
            out += "\\u";
            AppendHex4(u, out);
        }
    }
    flush(text.size());
}

// Reverses AppendTsvText. A field with no backslash goes straight to FromUtf8, and a backslash as
// the field's last byte is kept as it is.
bool ParseTsvText(std::string_view field, std::u16string& text) {
    if (field.find('\\') == std::string_view::npos) return FromUtf8(field, text);
    std::string bytes;
    bytes.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            bytes += c;
            continue;
        }
        char e = field[++i];
        switch (e) {
        case '\\': bytes += '\\'; break;
        case 't': bytes += '\t'; break;
        case 'r': bytes += '\r'; break;
        case 'n': bytes += '\n'; break;
        case '0': bytes += '\0'; break;
        // Exactly four hex digits must follow; fewer, or a non-hex one, fails the whole field.
        case 'u': {
            uint32_t unit = 0;
            for (int k = 1; k <= 4; ++k) {
                int v = i + k < field.size() ? HexValue(field[i + k]) : -1;
                if (v < 0) return false;
                unit = unit * 16 + static_cast<uint32_t>(v);
            }
            AppendCodePoint(unit, bytes);
            // Together with the loop's ++i, this moves past the four digits, leaving i after the
            // escape.
            i += 4;
            break;
        }
        default:  // typed by hand: a backslash that escapes nothing stays
            bytes += '\\';
            bytes += e;
        }
    }
    return FromUtf8(bytes, text);
}

namespace {

// A table's name as a field: its bytes, with \\, \t, \r and \n escaped as in a text.
void AppendTableField(std::string_view table, std::string& out) {
    // Works on bytes, so it escapes no NUL and no surrogate. ParseTsvText reads the field back.
    for (char c : table) {
        const char* escape = c == '\\' ? "\\\\" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
        if (escape)
            out += escape;
        else
            out += c;
    }
    out += '\t';
}

class TsvWriter : public UnitWriter {
public:
    void Begin(std::string_view, std::string& out) override {
        // These are the only two header lines ReadTsv recognises, and only on the first line.
        out += tableColumn ? "table\tindex\tname\ttext\n" : "index\tname\ttext\n";
    }
    void Append(const Unit& unit, std::string& out) override {
        if (tableColumn) AppendTableField(unit.table, out);
        AppendTsvKey(unit.index, unit.name, out);
        // Only the target is written. The source does not travel in TSV.
        AppendTsvText(unit.target, out);
        out += '\n';
    }
    void End(std::string&) override {}
};

bool ReadTsv(std::string_view data, const UnitSink& sink, std::string& error) {
    size_t line = 0;
    std::string name, table;
    std::u16string value;
    // The rows of a folder: the table's column first, told by the header.
    bool tables = false;
    // A byte order mark, as editors on Windows save UTF-8, is taken as CSV takes it.
    for (size_t pos = data.substr(0, 3) == kUtf8Bom ? 3 : 0; pos < data.size();) {
        std::string_view text = TakeLine(data, pos);  // a real CR is escaped
        ++line;
        // Line numbers count from the first line after any BOM, header included, so error rows
        // match the file as an editor shows it.
        if (line == 1 && text == "index\tname\ttext") continue;
        if (line == 1 && text == "table\tindex\tname\ttext") {
            tables = true;
            continue;
        }
        // Skips only a final empty line (the file's trailing newline). An empty line anywhere else
        // fails the field count below.
        if (text.empty() && pos >= data.size()) break;
        if (tables) {
            // The table field ends at the first real tab, since a tab inside the name was written
            // as \t.
            size_t tab = text.find('\t');
            if (tab == std::string_view::npos)
                return Fail(error, line, "タブで区切った 4 つの欄 (テーブル、番号、名前、テキスト) がありません");
            if (!ParseTsvText(text.substr(0, tab), value))
                return Fail(error, line, "テーブルの名前が UTF-8 ではありません");
            table = ToUtf8(value);
            text.remove_prefix(tab + 1);
        }
        size_t tab1 = text.find('\t');
        size_t tab2 = tab1 == std::string_view::npos ? tab1 : text.find('\t', tab1 + 1);
        // Exactly two tabs must remain, because a real tab in the text would have been escaped.
        // For example, "3\tX\ta\tb" has three tabs and is refused.
        if (tab2 == std::string_view::npos || text.find('\t', tab2 + 1) != std::string_view::npos)
            return Fail(error, line, tables ? "タブで区切った 4 つの欄 (テーブル、番号、名前、テキスト) がありません"
                                            : "タブで区切った 3 つの欄 (番号、名前、テキスト) がありません");
        std::string message;
        // The text is decoded before the index and name, so a row with both faults reports the
        // text's.
        if (!ParseTsvText(text.substr(tab2 + 1), value))
            return Fail(error, line, "テキストが UTF-8 ではないか、壊れた \\u エスケープがあります");
        Unit unit;
        if (!ParseIndexAndName(text.substr(0, tab1), text.substr(tab1 + 1, tab2 - tab1 - 1), &unit.index, name,
                               message))
            return Fail(error, line, message);
        unit.name = name;
        unit.target = value;
        unit.line = line;
        if (tables) unit.table = table;
        // The sink's message is returned with the row's line number through Fail.
        if (!sink(unit, message)) return Fail(error, line, message);
    }
    return true;
}

}  // namespace

const UnitFormat kTsvFormat = {
    "tsv", {"tsv", "txt", nullptr}, true, "TSV", nullptr, [] { return std::unique_ptr<UnitWriter>(new TsvWriter); }, ReadTsv};
