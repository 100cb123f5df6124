#include "quillkit/formats.h"

#include <cstring>

#include "quillkit/text_forms.h"

namespace {

// Lowercase digits for AppendHex4, so escapes are written lowercase; HexValue reads either case.
const char kHex[] = "0123456789abcdef";
// The UTF-8 byte order mark; CSV is written with it, and the CSV, JSON and PO readers skip it when
// it opens the data.
const char kUtf8Bom[] = "\xEF\xBB\xBF";

// True for a surrogate without its partner: a high one not followed by a low one, or a low one not
// preceded by a high one. For units D800 0041 index 0 is lone; for D800 DC00 both indexes give
// false.
bool IsLoneSurrogate(std::u16string_view text, size_t i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF)
        return !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
    if (u >= 0xDC00 && u <= 0xDFFF)
        return !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
    return false;
}

// Four hex digits, most significant first: 0xD83D gives "d83d".
void AppendHex4(char16_t unit, std::string& out) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// Value of one hex digit in either case, or -1 for anything else, which every caller treats as a
// broken escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// 1-based line of a byte offset, for messages.
size_t LineAt(std::string_view data, size_t offset) {
    // Counts LFs before the offset, so CRLF files number the same; an offset past the end counts
    // the whole data.
    size_t line = 1;
    for (size_t i = 0; i < offset && i < data.size(); ++i)
        if (data[i] == '\n') ++line;
    return line;
}

// Always returns false so readers can write return Fail(...); the error reads like "12: message".
bool Fail(std::string& error, size_t line, const std::string& message) {
    error = std::to_string(line) + ": " + message;
    return false;
}

bool ParseIndex(std::string_view field, uint32_t* index) {
    // At most ten decimal digits with no sign or spaces; ten digits fit in uint64_t, so the range
    // check below sees the true value. "4294967295" passes, "4294967296" and "" fail.
    if (field.empty() || field.size() > 10) return false;
    uint64_t value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > 0xFFFFFFFFu) return false;
    *index = static_cast<uint32_t>(value);
    return true;
}

// Fills an entry from the three fields in their UTF-8 forms; the text is
// UTF-8 already unescaped. False with a message.
// An entry as a reader takes it, before it goes into the table.
struct ParsedEntry {
    uint32_t index = 0;
    std::string name;
    std::u16string text;
};

bool Add(UnicodeTable& table, const ParsedEntry& entry, std::string& message) {
    // The table decides whether the entry fits; on refusal only the message is set and the caller
    // adds the line.
    if (table.Append(entry.index, entry.name, entry.text)) return true;
    message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
    return false;
}

bool MakeEntry(std::string_view index, std::string_view name, std::u16string text, ParsedEntry& entry,
               std::string& message) {
    // Index is checked before name, so a record with both wrong reports the index; the text
    // arrives already converted and is moved in unchanged.
    if (!ParseIndex(index, &entry.index)) {
        message = "番号 \"" + std::string(index) + "\" は 0 から 4294967295 までの数ではありません";
        return false;
    }
    size_t bad = 0;
    if (!NameFromUtf8(name, entry.name, &bad)) {
        message = "名前 \"" + std::string(name) + "\" にコードページ 932 で表せない文字があります";
        return false;
    }
    entry.text = std::move(text);
    return true;
}

bool DecodeText(std::string_view bytes, std::u16string& text, std::string& message) {
    // The CSV text field carries no escapes, so its bytes go straight to UTF-16.
    if (FromUtf8(bytes, text)) return true;
    message = "テキストが UTF-8 ではありません";
    return false;
}

// --- CSV ---

bool CsvNeedsQuotes(std::string_view field) {
    // A field needs quoting only when it holds a comma, quote, CR or LF; anything else is written
    // bare.
    return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

void AppendCsvField(std::string_view field, std::string& out) {
    if (!CsvNeedsQuotes(field)) {
        out += field;
        return;
    }
    // Inside quotes each quote is doubled: a"b becomes "a""b".
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// One record of fields; pos moves past its end. False with a message.
bool ReadCsvRecord(std::string_view data, size_t& pos, std::vector<std::string>& fields, std::string& message) {
    // Starts with one empty field, so an empty line yields a single empty field, which ReadCsv
    // skips as blank.
    fields.assign(1, std::string());
    while (pos < data.size()) {
        char c = data[pos];
        std::string& field = fields.back();
        // Only a quote at the very start of a field opens a quoted section; a quote later in a
        // bare field is kept as an ordinary character.
        if (c == '"' && field.empty()) {
            size_t start = pos;
            for (++pos;; ++pos) {
                if (pos >= data.size()) {
                    // Rewinds to the opening quote so the reported line is where the unterminated
                    // field began.
                    pos = start;
                    message = "引用符で始まる欄が閉じていません";
                    return false;
                }
                if (data[pos] == '"') {
                    // A doubled quote inside quotes stands for one quote character.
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
            // After the closing quote only a comma, a line end or the end of data may follow.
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
    // Data ending without a line break still closes the last record.
    return true;
}

bool ReadCsv(std::string_view data, UnicodeTable& table, std::string& error) {
    size_t pos = 0;
    if (data.substr(0, 3) == kUtf8Bom) pos = 3;
    std::vector<std::string> fields;
    bool first = true;
    while (pos < data.size()) {
        size_t start = pos;
        std::string message;
        // On failure pos points into the record (at the opening quote for an unclosed field), so
        // the line comes from pos rather than start.
        if (!ReadCsvRecord(data, pos, fields, message)) return Fail(error, LineAt(data, pos), message);
        // The header row is skipped only as the first record; the same row later is read as data
        // and fails at its index.
        if (first && fields.size() == 3 && fields[0] == "index" && fields[1] == "name" && fields[2] == "text") {
            first = false;
            continue;
        }
        first = false;
        if (fields.size() == 1 && fields[0].empty()) continue;  // a blank line
        if (fields.size() != 3)
            return Fail(error, LineAt(data, start),
                        "欄が 3 つ (番号、名前、テキスト) ではなく " + std::to_string(fields.size()) + " つあります");
        ParsedEntry entry;
        std::u16string text;
        // The || chain checks text, then index and name, then adds; the first failure's message is
        // reported at the record's first line.
        if (!DecodeText(fields[2], text, message) || !MakeEntry(fields[0], fields[1], std::move(text), entry, message) ||
            !Add(table, entry, message))
            return Fail(error, LineAt(data, start), message);
    }
    return true;
}

// --- TSV ---

bool ReadTsv(std::string_view data, UnicodeTable& table, std::string& error) {
    // Each line is one record: index, name and text separated by exactly two tabs, with escapes
    // only in the text field.
    size_t line = 0;
    for (size_t pos = 0; pos < data.size();) {
        size_t end = data.find('\n', pos);
        if (end == std::string_view::npos) end = data.size();
        std::string_view text = data.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);  // a real CR is escaped
        if (line == 1 && text == "index\tname\ttext") continue;
        // Skips an empty last line, such as the one between two final LFs or a lone CR after the
        // last LF; a blank line elsewhere has no tabs and fails the check below.
        if (text.empty() && pos >= data.size()) break;
        size_t tab1 = text.find('\t');
        // tab2 stays npos when tab1 is missing, so one check covers fewer than two tabs; a third
        // tab means too many fields, since tabs in the text are written escaped.
        size_t tab2 = tab1 == std::string_view::npos ? tab1 : text.find('\t', tab1 + 1);
        if (tab2 == std::string_view::npos || text.find('\t', tab2 + 1) != std::string_view::npos)
            return Fail(error, line, "タブで区切った 3 つの欄 (番号、名前、テキスト) がありません");
        ParsedEntry entry;
        std::u16string value;
        std::string message;
        // The text is unescaped before the index and name are checked.
        if (!ParseTsvText(text.substr(tab2 + 1), value))
            return Fail(error, line, "テキストが UTF-8 ではないか、壊れた \\u エスケープがあります");
        // For "7\tA\tx" tab1 = 1 and tab2 = 3, so the name is text.substr(2, 1) and the text
        // starts at 4.
        if (!MakeEntry(text.substr(0, tab1), text.substr(tab1 + 1, tab2 - tab1 - 1), std::move(value), entry, message) ||
            !Add(table, entry, message))
            return Fail(error, line, message);
    }
    return true;
}

// --- JSON ---

class JsonReader {
public:
    // Reads a JSON array of objects with one cursor pos_ over s_; every failure writes error_ with
    // the line of pos_ and returns false, so callers chain the results.
    JsonReader(std::string_view data, std::string& error) : s_(data), error_(error) {}

    // Accepts [] or [ {entry}, ... ] with whitespace between, and only whitespace after the
    // closing bracket; each entry is added as soon as it is read.
    bool ReadTable(UnicodeTable& table) {
        if (s_.substr(0, 3) == kUtf8Bom) pos_ = 3;
        if (!Expect('[')) return false;
        Space();
        if (Peek() == ']') return End();
        for (;;) {
            ParsedEntry entry;
            std::string message;
            if (!ReadEntry(entry)) return false;
            if (!Add(table, entry, message)) return Error(message);
            Space();
            if (Peek() == ',') {
                ++pos_;
                continue;
            }
            // Anything after an entry that is not a comma must be the closing bracket.
            return Expect(']') && End();
        }
    }

private:
    // A view only; the data must outlive the reader.
    std::string_view s_;
    // The caller's string, written only on failure.
    std::string& error_;
    size_t pos_ = 0;

    // Past the end Peek gives '\0', so callers can compare without a bounds check.
    char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
    // JSON whitespace: space, tab, LF and CR.
    void Space() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
            ++pos_;
    }
    bool Error(const std::string& message) { return Fail(error_, LineAt(s_, pos_), message); }
    // Skips whitespace first, so callers needn't.
    bool Expect(char c) {
        Space();
        if (Peek() != c) return Error(std::string("'") + c + "' がありません");
        ++pos_;
        return true;
    }
    bool End() {
        Space();
        // Only whitespace may follow the top-level array.
        return pos_ == s_.size() || Error("配列の終わりの後に文字があります");
    }

    // A string's content as UTF-8 (lone surrogates in their three-byte form).
    bool ReadString(std::string& out) {
        // Expect skips whitespace before the opening quote; escapes become their bytes and other
        // bytes are copied, with UTF-8 checked later by the caller for name and text.
        out.clear();
        if (!Expect('"')) return false;
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            // Raw bytes below 0x20 are refused; --pos_ makes the error point at the byte itself.
            if (static_cast<unsigned char>(c) < 0x20) {
                --pos_;
                return Error("文字列に制御文字があります");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // At the end of data Peek gives '\0', which falls to the default case and is reported
            // as an unknown escape.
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
                // Steps back so the error line is that of the escape letter.
                --pos_;
                return Error("文字列に不明なエスケープがあります");
            }
        }
        return Error("文字列が閉じていません");
    }

    // Skips any value of a member that is not ours.
    bool SkipValue(int depth = 0) {
        // Strings go through ReadString, arrays and objects recurse value by value, and anything
        // else is taken as the longest run of characters that numbers, true, false and null use,
        // which must not be empty.
        Space();
        char c = Peek();
        std::string ignored;
        if (c == '"') return ReadString(ignored);
        if (c == '[' || c == '{') {
            // depth counts the containers around this one inside the skipped value; past 64 the
            // skip ends with an error instead of recursing further.
            if (depth > 64) return Error("値の入れ子が深すぎます");
            char close = c == '[' ? ']' : '}';
            ++pos_;
            Space();
            if (Peek() == close) {
                ++pos_;
                return true;
            }
            for (;;) {
                // Objects need a string key and a colon before each value; arrays go straight to
                // the value.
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

    bool ReadEntry(ParsedEntry& entry) {
        if (!Expect('{')) return false;
        // Kept so a missing member is reported at the line where the object opens.
        size_t start = pos_;
        bool haveIndex = false, haveName = false, haveText = false;
        std::string key, value;
        Space();
        if (Peek() != '}') {
            for (;;) {
                // Members may come in any order; a repeated key is read again and overwrites the
                // earlier value.
                if (!ReadString(key) || !Expect(':')) return false;
                Space();
                if (key == "index") {
                    // The index is taken as bare digits: a sign or quote leaves no digits and
                    // fails ParseIndex, while a fraction or exponent leaves characters that the
                    // closing-brace check fails on.
                    size_t from = pos_;
                    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
                    if (!ParseIndex(s_.substr(from, pos_ - from), &entry.index))
                        return Error("番号が 0 から 4294967295 までの数ではありません");
                    haveIndex = true;
                } else if (key == "name" || key == "text") {
                    if (!ReadString(value)) return false;
                    if (key == "name") {
                        if (!NameFromUtf8(value, entry.name))
                            return Error("名前にコードページ 932 で表せない文字があります");
                        haveName = true;
                    } else {
                        if (!FromUtf8(value, entry.text)) return Error("テキストが UTF-8 ではありません");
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
        return true;
    }
};

// --- PO ---

void AppendPoEscaped(std::string_view utf8, std::string& out) {
    // Runs of bytes that stand as they are go out whole.
    size_t plain = 0;
    // Escapes backslash, quote, control bytes and DEL: LF, CR and tab by name, the rest as three
    // octal digits, so 0x01 gives \001 and 0x7F gives \177. Bytes 0x80 and above pass, so UTF-8
    // goes out as it is.
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0x20 && b != '\\' && b != '"' && b != 0x7F) continue;
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (b) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += '\\';
            out += static_cast<char>('0' + (b >> 6));
            out += static_cast<char>('0' + ((b >> 3) & 7));
            out += static_cast<char>('0' + (b & 7));
        }
    }
    out.append(utf8.data() + plain, utf8.size() - plain);
}

// keyword "..." on one line, or keyword "" and a line per line of the text
// where it holds line breaks, as gettext's tools lay them out.
void AppendPoString(const char* keyword, std::string_view utf8, std::string& out) {
    out += keyword;
    size_t lf = utf8.find('\n');
    // One line when there is no LF or the only LF is the last byte; "a\nb" instead becomes the
    // keyword with "" and then one quoted line for a with its escaped LF and another for b.
    if (lf == std::string_view::npos || lf + 1 == utf8.size()) {
        out += " \"";
        AppendPoEscaped(utf8, out);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    // Each piece keeps its LF, so joining the quoted lines gives the text back.
    for (size_t pos = 0; pos < utf8.size();) {
        size_t end = utf8.find('\n', pos);
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        out += '"';
        AppendPoEscaped(utf8.substr(pos, end - pos), out);
        out += "\"\n";
        pos = end;
    }
}

// The content of a PO string literal line ("..." after the keyword), unescaped.
bool ParsePoLiteral(std::string_view rest, std::string& out, std::string& message) {
    // Appends to out rather than replacing it, so continuation lines add to the same string;
    // callers clear it when a keyword starts. Spaces and tabs may precede the quote.
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size() || rest[i] != '"') {
        message = "引用符で囲んだ文字列がありません";
        return false;
    }
    for (++i; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '"') {
            // After the closing quote only spaces, tabs or a CR may follow on the line.
            for (++i; i < rest.size(); ++i)
                if (rest[i] != ' ' && rest[i] != '\t' && rest[i] != '\r') {
                    message = "引用符で囲んだ文字列の後に文字があります";
                    return false;
                }
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character leaves the loop and is reported as an unclosed string.
        if (++i >= rest.size()) break;
        char e = rest[i];
        switch (e) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '\\': case '"': case '\'': case '?': out += e; break;
        case 'x': {
            int value = 0, digits = 0;
            while (i + 1 < rest.size() && HexValue(rest[i + 1]) >= 0 && digits < 2) value = value * 16 + HexValue(rest[++i]), ++digits;
            if (digits == 0) {
                message = "壊れた \\x エスケープがあります";
                return false;
            }
            out += static_cast<char>(value);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                // One to three octal digits, as AppendPoEscaped writes them: \177 gives 127.
                int value = e - '0', digits = 1;
                while (digits < 3 && i + 1 < rest.size() && rest[i + 1] >= '0' && rest[i + 1] <= '7')
                    value = value * 8 + (rest[++i] - '0'), ++digits;
                out += static_cast<char>(value);
                break;
            }
            message = std::string("不明なエスケープ \\") + e;
            return false;
        }
    }
    message = "引用符で囲んだ文字列が閉じていません";
    return false;
}

// State of the message being read; FinishPoMessage swaps it for a fresh one, so every field starts
// over with each message.
struct PoParse {
    // Set by #~ lines; an obsolete message is dropped when finished.
    bool obsolete = false;
    bool any = false;          // a keyword seen
    bool haveContext = false;
    bool haveIndex = false;
    uint32_t index = 0;
    // First line of the message's first keyword or #: reference, used for errors about the whole
    // message; 0 means not set yet.
    size_t line = 0;           // where the message starts
    std::string context, id, str;
    std::string ignored;       // plural forms after the first
    // The string that quoted continuation lines append to (context, id, str or ignored); null
    // before any keyword.
    std::string* current = nullptr;
    // Set by msgstr; a later msgctxt or msgid, a comment or a blank line then finishes the
    // message.
    bool strSeen = false;
};

// Strips the "\#N" that tells repeated messages apart.
std::string_view NameOfContext(std::string_view context) {
    size_t at = context.rfind("\\#");
    // With no \# or nothing after it there is nothing to strip.
    if (at == std::string_view::npos || at + 2 == context.size()) return context;
    for (size_t i = at + 2; i < context.size(); ++i)
        if (context[i] < '0' || context[i] > '9') return context;
    // "\\#2" is an escaped backslash and a '#' that belong to the name.
    size_t slashes = 0;
    // Counts the run of backslashes ending just before the '#': one, as in name\#2, marks the
    // suffix and gives name; an even count keeps the text whole.
    for (size_t i = at + 1; i > 0 && context[i - 1] == '\\'; --i) ++slashes;
    return slashes % 2 == 1 ? context.substr(0, at) : context;
}

bool FinishPoMessage(PoParse& m, bool fill, UnicodeTable& table, std::string& error) {
    // Moves the state out and resets m first, so m is fresh whichever way this returns.
    PoParse done = std::move(m);
    m = PoParse();
    // Nothing seen, or an obsolete message: nothing to add.
    if (!done.any || done.obsolete) return true;
    if (!done.haveContext && done.id.empty()) {
        // The header: its charset must be the one the catalog is read in.
        size_t at = done.str.find("charset=");
        if (at != std::string::npos) {
            // The value runs to a space, LF or semicolon and is uppercased, so charset=utf-8
            // passes as UTF-8; the placeholder CHARSET is also accepted, and a header without
            // charset= passes.
            std::string charset = done.str.substr(at + 8, done.str.find_first_of(" \n;", at) - at - 8);
            for (char& c : charset) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (charset != "UTF-8" && charset != "CHARSET")
                return Fail(error, done.line, "カタログの文字コードが " + charset + " です。読めるのは UTF-8 だけです");
        }
        return true;
    }
    // Every message needs msgctxt for its name and a #: index:N reference for its number.
    if (!done.haveContext) return Fail(error, done.line, "msgctxt (項目の名前) のないメッセージがあります");
    if (!done.haveIndex) return Fail(error, done.line, "参照 \"#: index:N\" のないメッセージがあります");
    ParsedEntry entry;
    entry.index = done.index;
    // The \#N that AppendPoMessage adds to repeated names is removed before conversion.
    std::string_view name = NameOfContext(done.context);
    if (!NameFromUtf8(name, entry.name))
        return Fail(error, done.line, "名前 \"" + std::string(name) + "\" が UTF-8 ではないか、"
                                      "コードページ 932 で表せない文字があります");
    // With fill an empty translation takes the source text, so untranslated messages keep it;
    // without fill the empty text goes in.
    const std::string& text = done.str.empty() && fill ? done.id : done.str;
    if (!FromUtf8(text, entry.text)) return Fail(error, done.line, "テキストが UTF-8 ではありません");
    std::string message;
    return Add(table, entry, message) || Fail(error, done.line, message);
}

}  // namespace

bool ParseTableFormat(std::string_view word, TableFormat* format) {
    // Lowercase words only: "TSV" is refused.
    if (word == "tsv") *format = TableFormat::Tsv;
    else if (word == "csv") *format = TableFormat::Csv;
    else if (word == "json") *format = TableFormat::Json;
    else return false;
    return true;
}

bool FormatOfPath(std::string_view path, TableFormat* format) {
    // The extension after the last dot is lowercased and .txt read as TSV, so "List.TXT" gives
    // Tsv; a dot only in a directory name leaves a slash in the extension, which no format
    // matches.
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string extension(path.substr(dot + 1));
    for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (extension == "txt") extension = "tsv";
    return ParseTableFormat(extension, format);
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
        // IsLoneSurrogate is only consulted for units in the surrogate range.
        bool lone = !escape && u >= 0xD800 && u <= 0xDFFF && IsLoneSurrogate(text, i);
        if (!escape && !lone) continue;
        flush(i);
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

bool ParseTsvText(std::string_view field, std::u16string& text) {
    if (field.find('\\') == std::string_view::npos) return FromUtf8(field, text);
    std::string bytes;
    bytes.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // A backslash as the last byte is kept as it is.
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
        case 'u': {
            uint32_t unit = 0;
            for (int k = 1; k <= 4; ++k) {
                int v = i + k < field.size() ? HexValue(field[i + k]) : -1;
                if (v < 0) return false;
                unit = unit * 16 + static_cast<uint32_t>(v);
            }
            AppendCodePoint(unit, bytes);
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

void BeginTable(TableFormat format, std::string& out) {
    // Headers match what the readers skip: TSV's header line, CSV's BOM and header with CRLF, and
    // JSON's opening bracket.
    switch (format) {
    case TableFormat::Tsv: out += "index\tname\ttext\n"; break;
    case TableFormat::Csv: out += kUtf8Bom; out += "index,name,text\r\n"; break;
    case TableFormat::Json: out += "["; break;
    }
}

void AppendTableEntry(TableFormat format, const UnicodeEntry& entry, bool first, std::string& out) {
    // first matters only for JSON, where each entry after the first is preceded by a comma; the
    // name is turned back into UTF-8 for every format.
    std::string name = NameToUtf8(entry.name);
    switch (format) {
    case TableFormat::Tsv:
        out += std::to_string(entry.index);
        out += '\t';
        out += name;
        out += '\t';
        AppendTsvText(entry.text, out);
        out += '\n';
        break;
    case TableFormat::Csv: {
        out += std::to_string(entry.index);
        out += ',';
        AppendCsvField(name, out);
        out += ',';
        AppendCsvField(ToUtf8(entry.text), out);
        out += "\r\n";
        break;
    }
    case TableFormat::Json: {
        out += first ? "\n  {\"index\": " : ",\n  {\"index\": ";
        out += std::to_string(entry.index);
        out += ", \"name\": \"";
        // Only quote and backslash are escaped in the name.
        for (char c : name) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += "\", \"text\": \"";
        std::u16string_view text = entry.text;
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
        break;
    }
    }
}

void EndTable(TableFormat format, std::string& out) {
    // Closes the JSON array; with no entries the output is [ then a line break and ].
    if (format == TableFormat::Json) out += "\n]\n";
}

bool ReadTable(TableFormat format, std::string_view data, UnicodeTable& table, std::string& error) {
    // Cleared first, so the table holds only what this input gave, up to any failure.
    table.Clear();
    switch (format) {
    case TableFormat::Tsv: return ReadTsv(data, table, error);
    case TableFormat::Csv: return ReadCsv(data, table, error);
    case TableFormat::Json: return JsonReader(data, error).ReadTable(table);
    }
    // Reached only for a value outside the enumeration.
    return false;
}

void BeginPo(std::string_view title, std::string& out) {
    // Writes the header as an entry with empty msgid whose charset=UTF-8 passes FinishPoMessage's
    // check on reading back; the title appears raw in the comment line and escaped in
    // Project-Id-Version.
    out += "# ";
    out += title;
    out += "\nmsgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: ";
    AppendPoEscaped(title, out);
    out += "\\n\"\n\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
           "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
           "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
           "\"Language: \\n\"\n"
           "\"MIME-Version: 1.0\\n\"\n"
           "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
           "\"Content-Transfer-Encoding: 8bit\\n\"\n";
}

void AppendPoMessage(const PoMessage& message, int repeat, std::string& out) {
    // The #: index:N reference carries the number, which ReadPo requires for each message.
    out += "\n#: index:";
    out += std::to_string(message.source.index);
    out += '\n';
    // One scratch string for every message of a catalog.
    static thread_local std::string utf8;
    utf8 = NameToUtf8(message.source.name);
    // repeat > 0 appends \#N so a repeated name gets its own msgctxt; NameOfContext strips it on
    // reading.
    if (repeat > 0) utf8 += "\\#" + std::to_string(repeat);
    AppendPoString("msgctxt", utf8, out);
    utf8.clear();
    // Cleared before each use because AppendUtf8 appends.
    AppendUtf8(message.source.text, utf8);
    AppendPoString("msgid", utf8, out);
    utf8.clear();
    AppendUtf8(message.translation, utf8);
    AppendPoString("msgstr", utf8, out);
}

bool ReadPo(std::string_view data, bool fill, UnicodeTable& table, std::string& error) {
    // Comments, keywords and quoted lines build up m; a message is finished (checked and added)
    // when a blank line, a comment or a new msgctxt or msgid follows its msgstr, and once more at
    // the end.
    table.Clear();
    PoParse m;
    size_t line = 0;
    size_t pos = 0;
    if (data.substr(0, 3) == kUtf8Bom) pos = 3;
    // <= lets a trailing LF give one last empty line, which finishes the final message like any
    // blank line.
    while (pos <= data.size()) {
        size_t end = data.find('\n', pos);
        if (end == std::string_view::npos) end = data.size();
        std::string_view text = data.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            if (m.strSeen && !FinishPoMessage(m, fill, table, error)) return false;
            // A blank line ends an obsolete block, so the next message starts clean.
            if (m.obsolete) m = PoParse();
            continue;
        }
        text.remove_prefix(first);
        if (text[0] == '#') {
            // A comment after msgstr belongs to the next message, so the current one is finished
            // first.
            if (m.strSeen && !FinishPoMessage(m, fill, table, error)) return false;
            if (text.substr(0, 2) == "#~") {
                m.obsolete = true;
            } else if (text.substr(0, 2) == "#:") {
                if (!m.line) m.line = line;
                // Only the first index: on a line is read; a later #: line with one replaces the
                // number.
                size_t at = text.find("index:");
                if (at != std::string_view::npos) {
                    size_t from = at + 6, to = from;
                    while (to < text.size() && text[to] >= '0' && text[to] <= '9') ++to;
                    if (!ParseIndex(text.substr(from, to - from), &m.index))
                        return Fail(error, line, "番号の参照が 0 から 4294967295 までの数ではありません");
                    m.haveIndex = true;
                }
            }
            continue;
        }
        std::string message;
        std::string_view rest;
        auto keyword = [&](std::string_view word) {
            if (text.substr(0, word.size()) != word) return false;
            rest = text.substr(word.size());
            return !rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '"');
        };
        // A bare quoted line continues the last keyword's string.
        if (text[0] == '"') {
            if (!m.current) return Fail(error, line, "どのキーワードにも属さない文字列があります");
            if (!ParsePoLiteral(text, *m.current, message)) return Fail(error, line, message);
            continue;
        }
        if (m.obsolete && !m.any) m = PoParse();  // obsolete lines without a blank line after them
        // msgctxt and msgid start a message; if the current one already has msgstr it is finished
        // here, so messages not separated by blank lines still split.
        bool startsMessage = keyword("msgctxt") || keyword("msgid");
        if (startsMessage && m.strSeen && !FinishPoMessage(m, fill, table, error)) return false;
        if (!m.line) m.line = line;
        m.any = true;
        if (keyword("msgctxt")) {
            m.haveContext = true;
            m.current = &m.context;
        } else if (keyword("msgid_plural")) {
            m.current = &m.ignored;
        } else if (keyword("msgid")) {
            m.current = &m.id;
        } else if (keyword("msgstr[0]") || keyword("msgstr")) {
            m.strSeen = true;
            m.current = &m.str;
        } else if (text.substr(0, 7) == "msgstr[") {
            // rest starts after the bracket, so msgstr[1] "x" is parsed but dropped.
            rest = text.substr(text.find(']') == std::string_view::npos ? text.size() : text.find(']') + 1);
            m.current = &m.ignored;  // only the first plural form stands for the entry
        } else {
            return Fail(error, line, "PO カタログの一部ではない行があります");
        }
        // A keyword starts its string afresh, so a repeated keyword overwrites the earlier one.
        m.current->clear();
        if (!ParsePoLiteral(rest, *m.current, message)) return Fail(error, line, message);
    }
    // A message with keywords but no msgstr is an error at the end; otherwise the last message is
    // finished like the others.
    if (m.any && !m.strSeen) return Fail(error, m.line, "msgstr のないメッセージがあります");
    return FinishPoMessage(m, fill, table, error);
}
