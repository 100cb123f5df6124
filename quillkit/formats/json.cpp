// JSON: an array of objects, valid JSON for any text.
#include <cstring>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

class JsonWriter : public UnitWriter {
public:
    void Begin(std::string_view, std::string& out) override { out += "["; }
    // Each object goes on its own line after "[", the first without a comma and the rest after
    // one, so Begin, each Append and End must come in that order on one writer.
    void Append(const Unit& unit, std::string& out) override {
        out += first_ ? "\n  {" : ",\n  {";
        if (tableColumn) {
            out += "\"table\": \"";
            AppendPlain(unit.table, out);
            out += "\", ";
        }
        out += "\"index\": ";
        out += std::to_string(unit.index);
        out += ", \"name\": \"";
        AppendPlain(NameToUtf8(unit.name), out);
        out += "\", \"text\": \"";
        std::u16string_view text = unit.target;
        // plain is where the run not yet copied starts; each character that needs an escape first
        // flushes that run as UTF-8, so ordinary text is converted in whole runs.
        size_t plain = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            char16_t u = text[i];
            bool control = u < 0x20;
            bool lone = u >= 0xD800 && u <= 0xDFFF && IsLoneSurrogate(text, i);
            if (!control && !lone && u != u'"' && u != u'\\') continue;
            AppendUtf8(text.substr(plain, i - plain), out);
            plain = i + 1;
            switch (u) {
            case u'"': out += "\\\""; break;
            case u'\\': out += "\\\\"; break;
            case u'\n': out += "\\n"; break;
            case u'\r': out += "\\r"; break;
            case u'\t': out += "\\t"; break;
            default: out += "\\u"; AppendHex4(u, out);
            }
        }
        AppendUtf8(text.substr(plain), out);
        out += "\"}";
        first_ = false;
    }
    // For an empty table this gives "[\n]\n", which ReadUnits accepts through its early ']' check.
    void End(std::string& out) override { out += "\n]\n"; }

private:
    // Decides whether Append puts a comma before the object; it is never reset, so one writer
    // serves one array.
    bool first_ = true;

    // UTF-8 that needs no escape but of quotes, backslashes and control characters.
    static void AppendPlain(std::string_view utf8, std::string& out) {
        for (char c : utf8) {
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u";
                AppendHex4(static_cast<char16_t>(c), out);
                continue;
            }
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
    }
};

class JsonReader {
public:
    JsonReader(std::string_view data, std::string& error) : s_(data), error_(error) {}

    bool ReadUnits(const UnitSink& sink) {
        // Expect skips whitespace before the '[', so the array may start after blank lines, with
        // or without a byte order mark.
        if (s_.substr(0, 3) == kUtf8Bom) pos_ = 3;
        if (!Expect('[')) return false;
        Space();
        if (Peek() == ']') {  // the empty table dump writes
            ++pos_;
            return End();
        }
        for (;;) {
            std::string message;
            Unit unit;
            Space();
            // Taken after Space, so the unit's line is that of its opening brace; LineOf counts
            // only forward, which holds because pos_ only grows.
            unit.line = LineOf(pos_);
            if (!ReadEntry(unit)) return false;
            if (!sink(unit, message)) return Error(message);
            Space();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            // After the last object only ']' and trailing whitespace may follow; a comma before
            // ']' fails, because ReadEntry then expects '{'.
            return Expect(']') && End();
        }
    }

private:
    std::string_view s_;
    std::string& error_;
    size_t pos_ = 0;
    std::string name_, table_;
    std::u16string text_;

    char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool Error(const std::string& message) { return Fail(error_, LineAt(s_, pos_), message); }
    // The line of pos, counted on from the last one asked (they only grow).
    size_t LineOf(size_t pos) {
        for (; counted_ < pos && counted_ < s_.size(); ++counted_)
            if (s_[counted_] == '\n') ++line_;
        return line_;
    }
    size_t counted_ = 0, line_ = 1;
    bool Expect(char c) {
        Space();
        if (Peek() != c) return Error(std::string("'") + c + "' がありません");
        ++pos_;
        return true;
    }
    bool End() {
        Space();
        return pos_ == s_.size() || Error("配列の終わりの後に文字があります");
    }

    // A string's content as UTF-8 (lone surrogates in their three-byte form).
    bool ReadString(std::string& out) {
        out.clear();
        if (!Expect('"')) return false;
        while (pos_ < s_.size()) {
            // Bytes other than quote, backslash and control characters are copied as they come;
            // ReadEntry checks the UTF-8 afterwards.
            char c = s_[pos_++];
            if (c == '"') return true;
            if (static_cast<unsigned char>(c) < 0x20) {
                // Stepping back keeps a raw LF out of the count, so the reported line is the
                // string's own line and not the next one.
                --pos_;
                return Error("文字列に制御文字があります");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            char e = Peek();
            ++pos_;
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t unit = 0;
                for (int k = 0; k < 4; ++k) {
                    int v = HexValue(Peek());
                    if (v < 0) return Error("壊れた \\u エスケープがあります");
                    unit = unit * 16 + static_cast<uint32_t>(v);
                    ++pos_;
                }
                AppendCodePoint(unit, out);  // a pair becomes its two units again when decoded
                break;
            }
            default:
                --pos_;
                return Error("文字列に不明なエスケープがあります");
            }
        }
        return Error("文字列が閉じていません");
    }

    // Skips any value of a member that is not ours.
    bool SkipValue(int depth = 0) {
        Space();
        char c = Peek();
        std::string ignored;
        if (c == '"') return ReadString(ignored);
        if (c == '[' || c == '{') {
            // Nesting deeper than 64 levels is refused, so the recursion stays bounded.
            if (depth > 64) return Error("値の入れ子が深すぎます");
            char close = c == '[' ? ']' : '}';
            ++pos_;
            Space();
            if (Peek() == close) {
                ++pos_;
                return true;
            }
            for (;;) {
                // In an object each member needs a string key and a colon before its value; in an
                // array only values come.
                if (c == '{' && (!ReadString(ignored) || !Expect(':'))) return false;
                if (!SkipValue(depth + 1)) return false;
                Space();
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                return Expect(close);
            }
        }
        size_t start = pos_;
        while (pos_ < s_.size() && strchr("+-.0123456789eEtruefalsn", s_[pos_])) ++pos_;
        return pos_ > start || Error("値がありません");
    }

    bool ReadEntry(Unit& unit) {
        if (!Expect('{')) return false;
        // start lies just inside the brace, so a missing member is reported on the line of the
        // object's '{'.
        size_t start = pos_;
        bool haveIndex = false, haveName = false, haveText = false;
        std::string key, value;
        Space();
        if (Peek() != '}') {
            for (;;) {
                if (!ReadString(key) || !Expect(':')) return false;
                Space();
                // The index must be bare digits: a quoted "3" or -1 fails here, and 1.5 is read as
                // 1 but then fails at Expect('}') on the '.'.
                if (key == "index") {
                    size_t from = pos_;
                    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
                    if (!ParseIndex(s_.substr(from, pos_ - from), &unit.index))
                        return Error("番号が 0 から 4294967295 までの数ではありません");
                    haveIndex = true;
                } else if (key == "table") {
                    // Members may come in any order and unknown ones are skipped whole; a repeated
                    // member overwrites the earlier value.
                    if (!ReadString(table_)) return false;
                    unit.table = table_;
                } else if (key == "name" || key == "text") {
                    if (!ReadString(value)) return false;
                    if (key == "name") {
                        if (!NameFromUtf8(value, name_))
                            return Error("名前にコードページ 932 で表せない文字があります");
                        haveName = true;
                    } else {
                        if (!FromUtf8(value, text_)) return Error("テキストが UTF-8 ではありません");
                        haveText = true;
                    }
                } else if (!SkipValue()) {
                    return false;
                }
                Space();
                if (Peek() == ',') {
                    ++pos_;
                    continue;
                }
                break;
            }
        }
        if (!Expect('}')) return false;
        if (!haveIndex || !haveName || !haveText) {
            pos_ = start;
            return Error("項目には \"index\"、\"name\"、\"text\" が必要です");
        }
        // name_ and text_ are members reused from entry to entry; a unit whose object has no
        // "table" keeps the table a fresh Unit has.
        unit.name = name_;
        unit.target = text_;
        return true;
    }
};

}  // namespace

const UnitFormat kJsonFormat = {"json", {"json", nullptr, nullptr}, true, "JSON", nullptr,
                                [] { return std::unique_ptr<UnitWriter>(new JsonWriter); },
                                [](std::string_view data, const UnitSink& sink, std::string& error) {
                                    // Each call builds a new reader, so the position and line
                                    // count start over for every file.
                                    return JsonReader(data, error).ReadUnits(sink);
                                }};
