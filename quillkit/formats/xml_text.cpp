#include "quillkit/formats/xml_text.h"

#include <map>
#include <vector>

#include "quillkit/checks/text_checks.h"

#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The length of a printf placeholder at i ("%%" is none), or 0.
size_t PrintfLength(std::u16string_view text, size_t i) {
    if (text[i] != u'%') return 0;
    size_t j = i + 1;
    size_t digits = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j > digits && j < text.size() && text[j] == u'$') ++j; else j = digits;
    while (j < text.size() && std::u16string_view(u"-+ #0").find(text[j]) != std::u16string_view::npos) ++j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j < text.size() && text[j] == u'.') {
        ++j;
        while (j < text.size() && IsDigit(text[j])) ++j;
    }
    while (j < text.size() && std::u16string_view(u"hlLqjzt").find(text[j]) != std::u16string_view::npos) ++j;
    if (j < text.size() && std::u16string_view(u"diouxXeEfFgGaAcspn").find(text[j]) != std::u16string_view::npos)
        return j + 1 - i;
    return 0;
}

// The length of a brace placeholder at i ({0}, {name}; "{{" is none), or 0.
size_t BraceLength(std::u16string_view text, size_t i) {
    if (text[i] != u'{' || (i + 1 < text.size() && text[i + 1] == u'{')) return 0;
    size_t j = i + 1;
    while (j < text.size() && j - i <= 64 &&
           (IsDigit(text[j]) || (text[j] >= u'a' && text[j] <= u'z') || (text[j] >= u'A' && text[j] <= u'Z') ||
            text[j] == u'_'))
        ++j;
    return j > i + 1 && j < text.size() && text[j] == u'}' ? j + 1 - i : 0;
}

bool Uncarried(std::u16string_view text, size_t i) {
    char16_t c = text[i];
    return (c < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c == 0xFFFE || c == 0xFFFF ||
           IsLoneSurrogate(text, i);
}

enum class CodeKind { Break, Printf, Brace, Char, Tag, Open, Close };

struct Code {
    size_t start, length;
    CodeKind kind;
    size_t pair;  // an Open's Close, a Close's Open (indexes in the list)
};

// "<b" for "<b>", "</B>" and "<b/>", "[color" for "[color=red]": a tag's
// name and kind of bracket, which its closing tag shares.
std::u16string TagName(std::u16string_view tag) {
    std::u16string name(1, tag[0]);
    for (size_t i = tag[1] == u'/' ? 2 : 1; i < tag.size() && tag[i] != u' ' && tag[i] != u'=' && tag[i] != u'/' &&
                                            tag[i] != u'>' && tag[i] != u']';
         ++i)
        name += tag[i] >= u'A' && tag[i] <= u'Z' ? static_cast<char16_t>(tag[i] + 32) : tag[i];
    return name;
}

// The codes of a text in order. A tag is a code where the markup check sees
// one (and it holds nothing XML cannot carry); an opening tag and the closing
// tag of its name that ends it are a pair, crossing or lone tags stay Tag.
std::vector<Code> FindCodes(std::u16string_view text) {
    std::vector<Code> codes;
    std::vector<std::pair<size_t, size_t>> tags = MarkupTagSpans(text);
    size_t nextTag = 0;
    for (size_t i = 0; i < text.size();) {
        while (nextTag < tags.size() && tags[nextTag].first < i) ++nextTag;
        size_t length = 0;
        CodeKind kind = CodeKind::Tag;
        bool tag = nextTag < tags.size() && tags[nextTag].first == i;
        for (size_t j = i; tag && j < i + tags[nextTag].second; ++j) tag = !Uncarried(text, j);
        if (tag) {
            length = tags[nextTag].second;
        } else if (text[i] == u'\r' || text[i] == u'\n') {
            length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            kind = CodeKind::Break;
        } else if ((length = PrintfLength(text, i)) > 0) {
            kind = CodeKind::Printf;
        } else if ((length = BraceLength(text, i)) > 0) {
            kind = CodeKind::Brace;
        } else if (Uncarried(text, i)) {
            length = 1;
            kind = CodeKind::Char;
        } else {
            ++i;
            continue;
        }
        codes.push_back({i, length, kind, 0});
        i += length;
    }
    std::vector<std::pair<size_t, std::u16string>> open;  // the tags still open, with their names
    std::map<std::u16string, int> openByName;               // so a closing tag searches only when it will find
    for (size_t k = 0; k < codes.size(); ++k) {
        if (codes[k].kind != CodeKind::Tag) continue;
        std::u16string_view tag = text.substr(codes[k].start, codes[k].length);
        std::u16string name = TagName(tag);
        if (tag[1] != u'/') {
            if (tag[tag.size() - 2] != u'/' && name != u"<br" && name != u"<img" && name != u"<hr") {
                ++openByName[name];
                open.emplace_back(k, std::move(name));
            }
            continue;
        }
        if (openByName[name] == 0) continue;
        // What opened inside it and stays open is lone.
        while (open.back().second != name) {
            --openByName[open.back().second];
            open.pop_back();
        }
        --openByName[name];
        size_t opening = open.back().first;
        open.pop_back();
        codes[opening].kind = CodeKind::Open;
        codes[opening].pair = k;
        codes[k].kind = CodeKind::Close;
        codes[k].pair = opening;
    }
    return codes;
}

// What makes two codes the same: kind and text, a pair's by both its tags.
std::u16string CodeKey(std::u16string_view text, const std::vector<Code>& codes, size_t k) {
    const Code& code = codes[k];
    std::u16string key(1, static_cast<char16_t>(u'0' + static_cast<int>(code.kind)));
    key += text.substr(code.start, code.length);
    if (code.kind == CodeKind::Open) {
        key += u'\n';  // never in a tag
        key += text.substr(codes[code.pair].start, codes[code.pair].length);
    }
    return key;
}

// The number of each code of text, against the codes of source (xml_text.h);
// a closing tag has its opening tag's.
std::vector<int> NumberCodes(std::u16string_view text, const std::vector<Code>& codes, std::u16string_view source) {
    std::vector<Code> sourceCodes = FindCodes(source);
    std::map<std::u16string, std::vector<int>> inSource;  // key -> numbers, in order
    int count = 0;
    for (size_t k = 0; k < sourceCodes.size(); ++k)
        if (sourceCodes[k].kind != CodeKind::Close) inSource[CodeKey(source, sourceCodes, k)].push_back(++count);
    std::map<std::u16string, size_t> used;
    std::vector<int> numbers(codes.size());
    for (size_t k = 0; k < codes.size(); ++k) {
        if (codes[k].kind == CodeKind::Close) continue;
        std::u16string key = CodeKey(text, codes, k);
        auto match = inSource.find(key);
        size_t nth = used[key]++;
        numbers[k] = match != inSource.end() && nth < match->second.size() ? match->second[nth] : ++count;
    }
    for (size_t k = 0; k < codes.size(); ++k)
        if (codes[k].kind == CodeKind::Close) numbers[k] = numbers[codes[k].pair];
    return numbers;
}

const char* TagType(std::u16string_view tag, XmlDialect dialect) {
    std::u16string name = TagName(tag).substr(1);
    if (name == u"b") return "bold";
    if (name == u"i") return "italic";
    if (name == u"u") return dialect == XmlDialect::Xliff ? "underlined" : "ulined";
    return "x-tag";
}

}  // namespace

void AppendInlineText(std::u16string_view text, std::u16string_view source, XmlDialect dialect, std::string& out) {
    const bool xliff = dialect == XmlDialect::Xliff;
    const char* kind = xliff ? " ctype=\"" : " type=\"";
    std::vector<Code> codes = FindCodes(text);
    std::vector<int> numbers = NumberCodes(text, codes, source);
    size_t plain = 0;
    for (size_t k = 0; k < codes.size(); ++k) {
        const Code& code = codes[k];
        AppendXmlEscaped(ToUtf8(text.substr(plain, code.start - plain)), false, out);
        plain = code.start + code.length;
        std::string number = std::to_string(numbers[k]);
        std::u16string_view content = text.substr(code.start, code.length);
        const char* element = "ph";
        switch (code.kind) {
        case CodeKind::Char: {
            std::string hex;
            AppendHex4(content[0], hex);
            for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 32 : c);
            out += xliff ? "<x id=\"" : "<ph x=\"";
            out += number + "\"" + kind + "x-char-" + hex + "\"/>";
            continue;
        }
        case CodeKind::Open:
            element = "bpt";
            out += xliff ? "<bpt id=\"" + number + "\" rid=\"" : "<bpt i=\"" + number + "\" x=\"";
            out += number + "\"" + kind + TagType(content, dialect) + "\"";
            break;
        case CodeKind::Close:
            element = "ept";
            out += xliff ? "<ept id=\"" + number + "\" rid=\"" + number + "\"" : "<ept i=\"" + number + "\"";
            break;
        default:
            out += (xliff ? "<ph id=\"" : "<ph x=\"") + number + "\"" + kind;
            out += code.kind == CodeKind::Break    ? "lb\""
                   : code.kind == CodeKind::Printf ? "x-printf\""
                   : code.kind == CodeKind::Brace  ? "x-brace\""
                                                   : "x-tag\"";
            // Which break, apart from the content: a tool may write &#13; back
            // as a bare CR, which every XML reader turns into LF.
            if (xliff && code.kind == CodeKind::Break)
                out += code.length == 2 ? " ts=\"crlf\"" : content[0] == u'\r' ? " ts=\"cr\"" : " ts=\"lf\"";
        }
        out += ">";
        AppendXmlEscaped(ToUtf8(content), false, out);
        out += "</" + std::string(element) + ">";
    }
    AppendXmlEscaped(ToUtf8(text.substr(plain)), false, out);
}

void InlineTextReader::Begin() {
    text_.clear();
    skipping_ = false;
}

bool InlineTextReader::Start(std::string_view name, const char** attributes, std::string& message) {
    if (name == "g" || name == "mrk" || name == "bpt" || name == "ept" || name == "it" || name == "sub") return true;
    if (name != "ph" && name != "x" && name != "bx" && name != "ex") {
        message = "<" + std::string(name) + "> は訳の中に置けません";
        return false;
    }
    const char* type = XmlAttribute(attributes, name == "ph" && !XmlAttribute(attributes, "ctype") ? "type" : "ctype");
    std::string_view kind = type ? type : "";
    if (kind.substr(0, 7) == "x-char-" && kind.size() == 11) {
        int value = 0;
        for (char c : kind.substr(7)) value = HexValue(c) < 0 || value < 0 ? -1 : value * 16 + HexValue(c);
        if (value >= 0) {
            AppendUtf8(std::u16string(1, static_cast<char16_t>(value)), text_);
            return true;
        }
    }
    if (name == "ph" && kind == "lb") {
        const char* which = XmlAttribute(attributes, "ts");
        std::string_view ts = which ? which : "";
        const char* text = ts == "crlf" ? "\r\n" : ts == "cr" ? "\r" : ts == "lf" ? "\n" : nullptr;
        if (text) {
            text_ += text;
            skipping_ = true;  // the content is the same break, perhaps spoilt
            return true;
        }
    }
    if (name == "ph") return true;  // its content is the code
    message = "<" + std::string(name) + "> が何を表すか分からず、元のテキストに戻せません";
    return false;
}

void InlineTextReader::End(std::string_view name) {
    if (name == "ph") skipping_ = false;
}

void InlineTextReader::Text(std::string_view utf8) {
    if (!skipping_) text_.append(utf8);
}
