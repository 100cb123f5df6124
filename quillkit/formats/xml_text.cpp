#include "quillkit/formats/xml_text.h"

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

}  // namespace

void AppendInlineText(std::u16string_view text, XmlDialect dialect, std::string& out) {
    const char* kind = dialect == XmlDialect::Xliff ? " ctype=\"" : " type=\"";
    const char* number = dialect == XmlDialect::Xliff ? "<ph id=\"" : "<ph x=\"";
    int codes = 0;
    size_t plain = 0;
    auto flush = [&](size_t end) {
        AppendXmlEscaped(ToUtf8(text.substr(plain, end - plain)), false, out);
    };
    for (size_t i = 0; i < text.size();) {
        size_t length = 0;
        const char* type = nullptr;
        if (text[i] == u'\r' || text[i] == u'\n') {
            length = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n' ? 2 : 1;
            type = "lb";
        } else if ((length = PrintfLength(text, i)) > 0) {
            type = "x-printf";
        } else if ((length = BraceLength(text, i)) > 0) {
            type = "x-brace";
        } else if (Uncarried(text, i)) {
            flush(i);
            std::string hex;
            AppendHex4(text[i], hex);
            for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 32 : c);
            out += dialect == XmlDialect::Xliff ? "<x id=\"" : "<ph x=\"";
            out += std::to_string(++codes) + "\"" + kind + "x-char-" + hex + "\"/>";
            plain = ++i;
            continue;
        }
        if (!type) {
            ++i;
            continue;
        }
        flush(i);
        out += number + std::to_string(++codes) + "\"" + kind + type + "\"";
        // Which break, apart from the content: a tool may write &#13; back as
        // a bare CR, which every XML reader turns into LF.
        if (dialect == XmlDialect::Xliff && type[0] == 'l')
            out += length == 2 ? " ts=\"crlf\"" : text[i] == u'\r' ? " ts=\"cr\"" : " ts=\"lf\"";
        out += ">";
        AppendXmlEscaped(ToUtf8(text.substr(i, length)), false, out);
        out += "</ph>";
        i += length;
        plain = i;
    }
    flush(text.size());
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
