// PO: the gettext catalog that translation tools edit.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "quillkit/checks.h"
#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

void AppendPoEscaped(std::string_view utf8, std::string& out) {
    // Runs of bytes that stand as they are go out whole.
    size_t plain = 0;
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
// prefix goes before every line ("#| " for a previous msgid).
void AppendPoString(const char* keyword, std::string_view utf8, std::string& out, const char* prefix = "") {
    out += prefix;
    out += keyword;
    size_t lf = utf8.find('\n');
    if (lf == std::string_view::npos || lf + 1 == utf8.size()) {
        out += " \"";
        AppendPoEscaped(utf8, out);
        out += "\"\n";
        return;
    }
    out += " \"\"\n";
    for (size_t pos = 0; pos < utf8.size();) {
        size_t end = utf8.find('\n', pos);
        end = end == std::string_view::npos ? utf8.size() : end + 1;
        out += prefix;
        out += '"';
        AppendPoEscaped(utf8.substr(pos, end - pos), out);
        out += "\"\n";
        pos = end;
    }
}

// The content of a PO string literal line ("..." after the keyword), unescaped.
bool ParsePoLiteral(std::string_view rest, std::string& out, std::string& message) {
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t')) ++i;
    if (i >= rest.size() || rest[i] != '"') {
        message = "引用符で囲んだ文字列がありません";
        return false;
    }
    for (++i; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '"') {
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

struct PoParse {
    bool obsolete = false;
    bool any = false;          // a keyword seen
    bool haveContext = false;
    bool haveIndex = false;
    bool haveId = false;
    bool fuzzy = false;
    uint32_t index = 0;
    size_t line = 0;           // where the message starts
    std::string context, id, str;
    std::string* current = nullptr;
    bool strSeen = false;
    // "# " lines (the translator's) and "#." lines not of ours, each line after the first on a line of its own
    std::string comment, extracted;
    size_t commentLine = 0;  // the first of them
};

using PoWarnings = std::vector<std::pair<size_t, std::string>>;

// The extracted comments that po writes itself (the limits of the project
// file): made again from the project file, never kept as a note.
bool IsOwnExtractedComment(std::string_view line) {
    static const std::string_view kLimits = "上限: ";  // DescribeLimits
    return line.substr(0, kLimits.size()) == kLimits;
}

void AddCommentLine(std::string& to, std::string_view line) {
    if (!to.empty()) to += '\n';
    to.append(line);
}

// A comment of a message that yields no unit is named with its line.
void WarnLostComment(const PoParse& m, const char* why, PoWarnings* warnings) {
    if (warnings && (!m.comment.empty() || !m.extracted.empty()))
        warnings->push_back({m.commentLine, std::string("コメントを残せません (") + why + ")"});
}

// Strips the "\#N" or "\#N-M" that tells repeated messages apart.
std::string_view NameOfContext(std::string_view context) {
    size_t at = context.rfind("\\#");
    if (at == std::string_view::npos || at + 2 == context.size()) return context;
    for (size_t i = at + 2; i < context.size(); ++i)
        if ((context[i] < '0' || context[i] > '9') && context[i] != '-') return context;
    // "\\#2" is an escaped backslash and a '#' that belong to the name.
    size_t slashes = 0;
    for (size_t i = at + 1; i > 0 && context[i - 1] == '\\'; --i) ++slashes;
    return slashes % 2 == 1 ? context.substr(0, at) : context;
}

// The key under which gettext's tools tell messages apart.
std::string MessageKey(const PoParse& m) { return m.haveContext ? m.context + '\x04' + m.id : m.id; }

// seen: the keys of the messages so far; a catalog holds each once.
bool FinishPoMessage(PoParse& m, const UnitSink& sink, std::set<std::string>& seen, std::string& error,
                     PoWarnings* warnings) {
    PoParse done = std::move(m);
    m = PoParse();
    if (!done.any) {
        WarnLostComment(done, "後にメッセージがありません", warnings);
        return true;
    }
    if (done.obsolete) {
        WarnLostComment(done, "廃止されたメッセージ \"#~\" のものです", warnings);
        return true;
    }
    if (!seen.insert(MessageKey(done)).second)
        return Fail(error, done.line, "同じ msgctxt と msgid のメッセージが前にもあります");
    if (!done.haveContext && done.id.empty()) {
        // The header: its charset must be the one the catalog is read in.
        size_t at = done.str.find("charset=");
        if (at != std::string::npos) {
            std::string charset = done.str.substr(at + 8, done.str.find_first_of(" \n;", at) - at - 8);
            for (char& c : charset) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            if (charset != "UTF-8" && charset != "CHARSET")
                return Fail(error, done.line, "カタログの文字コードが " + charset + " です。読めるのは UTF-8 だけです");
        }
        WarnLostComment(done, "カタログの見出しのものです", warnings);
        return true;
    }
    if (!done.haveContext) return Fail(error, done.line, "msgctxt (項目の名前) のないメッセージがあります");
    if (!done.haveIndex) return Fail(error, done.line, "参照 \"#: index:N\" のないメッセージがあります");
    // msgcat writes both texts of a conflict between its inputs into one.
    if (done.str.find("#-#-#-#-#") != std::string::npos)
        return Fail(error, done.line, "msgstr に msgcat の食い違いの印 \"#-#-#-#-#\" があります。"
                                      "どちらの訳にするか決めてから読んでください");
    Unit unit;
    unit.index = done.index;
    static thread_local std::string name;
    static thread_local std::u16string source, target;
    std::string_view context = NameOfContext(done.context);
    if (!NameFromUtf8(context, name))
        return Fail(error, done.line, "名前 \"" + std::string(context) + "\" が UTF-8 ではないか、"
                                      "コードページ 932 で表せない文字があります");
    if (!FromUtf8(done.id, source) || !FromUtf8(done.str, target))
        return Fail(error, done.line, "テキストが UTF-8 ではありません");
    unit.name = name;
    unit.source = source;
    unit.target = target;
    unit.comment = done.comment;
    unit.extracted = done.extracted;
    unit.state = done.str.empty() ? ReviewState::Untranslated
                 : done.fuzzy     ? ReviewState::NeedsReview
                                  : ReviewState::Translated;
    std::string message;
    return sink(unit, message) || Fail(error, done.line, message);
}

// The title as one line of valid UTF-8: a file name may hold a line break
// or bytes of another encoding, which would break the catalog; each such
// byte is written \xHH.
std::string CatalogTitle(std::string_view title) {
    std::string out;
    std::u16string units;
    for (size_t i = 0; i < title.size();) {
        unsigned char b = static_cast<unsigned char>(title[i]);
        size_t length = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
        bool plain = b < 0x80 ? b >= 0x20 && b != 0x7F
                              : length > 0 && FromUtf8(title.substr(i, length), units) && units.size() >= 1 &&
                                    !(units.size() == 1 && units[0] >= 0xD800 && units[0] <= 0xDFFF);
        if (plain) {
            out.append(title.substr(i, length));
            i += length;
            continue;
        }
        const char hex[] = "0123456789ABCDEF";
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 0xF];
        ++i;
    }
    return out;
}

void BeginPo(std::string_view rawTitle, std::string& out) {
    const std::string title = CatalogTitle(rawTitle);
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

// Each line of a comment after prefix ("# ", "#. "); an empty line as the
// prefix without its space. A CR has no place in a comment line: it goes.
void AppendCommentLines(const char* prefix, std::string_view text, std::string& out) {
    for (size_t from = 0; from <= text.size();) {
        size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        if (line.empty()) {
            out.append(prefix, strlen(prefix) - 1);
        } else {
            out += prefix;
            for (char c : line)
                if (c != '\r') out += c;
        }
        out += '\n';
        from = end + 1;
    }
}

void AppendPoMessage(const Unit& unit, std::string& out) {
    out += '\n';
    if (!unit.comment.empty()) AppendCommentLines("# ", unit.comment, out);
    if (!unit.extracted.empty()) AppendCommentLines("#. ", unit.extracted, out);
    // the notes as extracted comments, which Poedit shows beside the message
    for (size_t from = 0; from < unit.notes.size();) {
        size_t end = std::min(unit.notes.find('\n', from), unit.notes.size());
        out += "#. ";
        out.append(unit.notes.substr(from, end - from));
        out += '\n';
        from = end + 1;
    }
    out += "#: index:";
    out += std::to_string(unit.index);
    out += '\n';
    const bool fuzzy = unit.state == ReviewState::NeedsReview && !unit.target.empty();
    const char* format = IsPrintfFormat(unit.source) ? "c-format"
                         : IsBraceFormat(unit.source) ? "python-brace-format"
                                                      : nullptr;
    if (fuzzy || format) {
        out += "#, ";
        if (fuzzy) out += format ? "fuzzy, " : "fuzzy";
        if (format) out += format;
        out += '\n';
    }
    // One scratch string for every message of a catalog.
    static thread_local std::string utf8;
    if (fuzzy && !unit.previousSource.empty()) {
        utf8.clear();
        AppendUtf8(unit.previousSource, utf8);
        AppendPoString("msgid", utf8, out, "#| ");
    }
    // A repeated name and text is told apart by its index, which the next
    // version keeps when an earlier namesake goes; a position would move.
    utf8 = NameToUtf8(unit.name);
    if (unit.repeat > 0) utf8 += "\\#" + std::to_string(unit.index);
    if (unit.repeat > 1) utf8 += "-" + std::to_string(unit.repeat);
    AppendPoString("msgctxt", utf8, out);
    utf8.clear();
    AppendUtf8(unit.source, utf8);
    AppendPoString("msgid", utf8, out);
    utf8.clear();
    AppendUtf8(unit.target, utf8);
    AppendPoString("msgstr", utf8, out);
}

}  // namespace

bool ReadPoCatalog(std::string_view data, const UnitSink& sink, std::string& error, PoWarnings* warnings) {
    PoParse m;
    std::set<std::string> seen;
    size_t line = 0;
    size_t pos = 0;
    if (data.substr(0, 3) == kUtf8Bom) pos = 3;
    while (pos <= data.size()) {
        std::string_view text = TakeLine(data, pos);
        ++line;
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string_view::npos) {
            if (m.strSeen && !FinishPoMessage(m, sink, seen, error, warnings)) return false;
            if (m.obsolete) {
                WarnLostComment(m, "廃止されたメッセージ \"#~\" のものです", warnings);
                m = PoParse();
            }
            continue;
        }
        text.remove_prefix(first);
        if (text[0] == '#') {
            if (m.strSeen && !FinishPoMessage(m, sink, seen, error, warnings)) return false;
            const char kind = text.size() > 1 ? text[1] : ' ';
            if (kind == '.' || (kind != ',' && kind != ':' && kind != '|' && kind != '~')) {
                // A comment: "#." extracted, else the translator's ("#", "# ...").
                std::string_view body = text.substr(kind == '.' ? 2 : 1);
                if (!body.empty() && body[0] == ' ') body.remove_prefix(1);
                if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
                if (line == 1 && kind != '.') continue;  // the catalog's title, which po writes
                if (kind == '.' && IsOwnExtractedComment(body)) continue;
                if (!m.commentLine) m.commentLine = line;
                AddCommentLine(kind == '.' ? m.extracted : m.comment, body);
            } else if (text.substr(0, 2) == "#~") {
                m.obsolete = true;
            } else if (text.substr(0, 2) == "#,") {
                for (size_t at = 2; at < text.size();) {
                    size_t comma = text.find(',', at);
                    if (comma == std::string_view::npos) comma = text.size();
                    std::string_view flag = text.substr(at, comma - at);
                    while (!flag.empty() && (flag.front() == ' ' || flag.front() == '\t')) flag.remove_prefix(1);
                    while (!flag.empty() && (flag.back() == ' ' || flag.back() == '\t')) flag.remove_suffix(1);
                    if (flag == "fuzzy") m.fuzzy = true;
                    at = comma + 1;
                }
            } else if (text.substr(0, 2) == "#:") {
                if (!m.line) m.line = line;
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
        if (text[0] == '"') {
            if (!m.current) return Fail(error, line, "どのキーワードにも属さない文字列があります");
            if (!ParsePoLiteral(text, *m.current, message)) return Fail(error, line, message);
            continue;
        }
        if (m.obsolete && !m.any) {  // obsolete lines without a blank line after them
            WarnLostComment(m, "廃止されたメッセージ \"#~\" のものです", warnings);
            m = PoParse();
        }
        bool startsMessage = keyword("msgctxt") || keyword("msgid");
        if (startsMessage && m.strSeen && !FinishPoMessage(m, sink, seen, error, warnings)) return false;
        // A message whose msgstr line was deleted: msgfmt refuses it, and
        // taking the next message as its msgstr would lose one of the two.
        if ((keyword("msgctxt") && m.any) || (keyword("msgid") && m.haveId))
            return Fail(error, m.line, "msgstr のないメッセージがあります");
        if (!m.line) m.line = line;
        m.any = true;
        if (keyword("msgctxt")) {
            m.haveContext = true;
            m.current = &m.context;
        } else if (keyword("msgid_plural") || text.substr(0, 7) == "msgstr[") {
            // An entry holds one text: keeping one plural form would drop the others.
            return Fail(error, line, "複数形のメッセージ (msgid_plural, msgstr[N]) は項目にできません");
        } else if (keyword("msgid")) {
            m.haveId = true;
            m.current = &m.id;
        } else if (keyword("msgstr")) {
            if (!m.haveId) return Fail(error, line, "msgid のない msgstr があります");
            if (m.strSeen) return Fail(error, line, "msgstr が二つあります");
            m.strSeen = true;
            m.current = &m.str;
        } else {
            return Fail(error, line, "PO カタログの一部ではない行があります");
        }
        m.current->clear();
        if (!ParsePoLiteral(rest, *m.current, message)) return Fail(error, line, message);
    }
    if (m.any && !m.strSeen) return Fail(error, m.line, "msgstr のないメッセージがあります");
    return FinishPoMessage(m, sink, seen, error, warnings);
}

namespace {

bool ReadPo(std::string_view data, const UnitSink& sink, std::string& error) {
    return ReadPoCatalog(data, sink, error, nullptr);
}

class PoWriter : public UnitWriter {
public:
    void Begin(std::string_view title, std::string& out) override { BeginPo(title, out); }
    void Append(const Unit& unit, std::string& out) override { AppendPoMessage(unit, out); }
    void End(std::string&) override {}
};

}  // namespace

const UnitFormat kPoFormat = {
    "po", {"po", "pot", nullptr}, false, "PO カタログ",
    [](std::u16string_view text) -> const char* {
        // gettext's tools refuse U+0004, their separator of context and message.
        const char* plain = UncarriedByPlainText(text);
        return plain ? plain : text.find(u'\x04') != std::u16string_view::npos ? "U+0004" : nullptr;
    }, [] { return std::unique_ptr<UnitWriter>(new PoWriter); }, ReadPo};
