#include "quillkit/serve/page_text.h"

#include <cstdint>
#include <string_view>

#include "quillkit/text_forms.h"

namespace {
const char kHex[] = "0123456789abcdef";

void AppendEscape(std::string& out, unsigned unit) {
    out += "\\u";
    out += kHex[(unit >> 12) & 15];
    out += kHex[(unit >> 8) & 15];
    out += kHex[(unit >> 4) & 15];
    out += kHex[unit & 15];
}

bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Appends one ASCII byte as JSON wants it; false when it needs no escape.
bool AppendAsciiEscaped(std::string& out, unsigned c) {
    switch (c) {
    case '"': out += "\\\""; return true;
    case '\\': out += "\\\\"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    case '\t': out += "\\t"; return true;
    default:
        // "<" too, so that no text can close a script element around it.
        if (c < 0x20 || c == '<' || c == 0x7F) {
            AppendEscape(out, c);
            return true;
        }
        return false;
    }
}
}  // namespace

void AppendJsonString(std::string& out, std::u16string_view text) {
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u < 0x80) {
            if (!AppendAsciiEscaped(out, u))
                out += static_cast<char>(u);
        } else if (IsHigh(u) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendCodePoint(0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00), out);
            ++i;
        } else if (IsHigh(u) || IsLow(u)) {
            AppendEscape(out, u);  // a lone surrogate: exact in JSON, impossible in UTF-8
        } else {
            AppendCodePoint(u, out);
        }
    }
    out += '"';
}

void AppendJsonUtf8(std::string& out, const std::string& text) {
    // Through UTF-16, so that quillkit's form of a lone surrogate becomes an
    // escape; a byte that is no UTF-8 at all (a path) becomes U+FFFD.
    std::u16string units, part;
    std::string_view rest(text);
    size_t bad = 0;
    while (!FromUtf8(rest, part, &bad)) {
        part.clear();
        FromUtf8(rest.substr(0, bad), part);
        units += part;
        units += u'\uFFFD';
        rest.remove_prefix(bad + 1);
        part.clear();
    }
    units += part;
    AppendJsonString(out, units);
}

