/*
 * Shared helpers for the format files: surrogate checks and hex digits for escapes, line splitting
 * and line numbers for messages, index and name parsing, UTF-8 decoding, and the hash mark that
 * shows whether a target written out for review came back changed. Every error goes through Fail,
 * which always returns false so a reader can return its result directly.
 */
#include "quillkit/formats/format_support.h"

#include <cstdio>

#include "common/fingerprint.h"
#include "quillkit/formats/format.h"
#include "quillkit/text_forms.h"

namespace {
const char kHex[] = "0123456789abcdef";
}

// A lone surrogate is returned as soon as it is met, even after a U+0000; U+0000 is only
// remembered and named once the whole pass finds no lone surrogate.
const char* UncarriedByPlainText(std::u16string_view text) {
    // one pass, as every text of a table is asked; a lone surrogate is named first
    bool nul = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u == 0)
            nul = true;
        else if (u >= 0xD800 && u <= 0xDFFF && IsLoneSurrogate(text, i))
            return "対のないサロゲート (壊れた UTF-16)";
    }
    return nul ? "U+0000" : nullptr;
}

// A high surrogate is lone unless a low one follows it, and a low one unless a high one precedes
// it, so a high one at the last index or a low one at index 0 is lone; i must lie inside text.
bool IsLoneSurrogate(std::u16string_view text, size_t i) {
    char16_t u = text[i];
    if (u >= 0xD800 && u <= 0xDBFF)
        return !(i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF);
    if (u >= 0xDC00 && u <= 0xDFFF)
        return !(i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
    return false;
}

// Always four lowercase digits, most significant first: 0x1F becomes 001f.
void AppendHex4(char16_t unit, std::string& out) {
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only a CR directly before the LF is dropped; on a last line without LF, pos ends at data.size()
// + 1, so a caller's loop must test pos < size.
std::string_view TakeLine(std::string_view data, size_t& pos) {
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view text = data.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

size_t LineAt(std::string_view data, size_t offset) {
    size_t line = 1;
    for (size_t i = 0; i < offset && i < data.size(); ++i)
        if (data[i] == '\n') ++line;
    return line;
}

bool Fail(std::string& error, size_t line, const std::string& message) {
    error = std::to_string(line) + ": " + message;
    return false;
}

// Ten digits at most keeps the 64-bit sum from overflowing, and the check below rejects
// 4294967296; leading zeros pass, so "007" gives 7, while a sign or an empty field fails.
bool ParseIndex(std::string_view field, uint32_t* index) {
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

bool ParseIndexAndName(std::string_view indexField, std::string_view nameField, uint32_t* index, std::string& name,
                       std::string& message) {
    if (!ParseIndex(indexField, index)) {
        message = "番号 \"" + std::string(indexField) + "\" は 0 から 4294967295 までの数ではありません";
        return false;
    }
    if (!NameFromUtf8(nameField, name)) {
        message = "名前 \"" + std::string(nameField) + "\" にコードページ 932 で表せない文字があります";
        return false;
    }
    return true;
}

bool DecodeText(std::string_view bytes, std::u16string& text, std::string& message) {
    if (FromUtf8(bytes, text)) return true;
    message = "テキストが UTF-8 ではありません";
    return false;
}

std::string WrittenTargetMark(std::u16string_view target) {
    std::string utf8 = ToUtf8(target);
    FingerprintHasher hasher;
    hasher.Add(utf8.data(), utf8.size());
    // "#" first: a spreadsheet that opens a CSV takes no such cell for a number.
    char hex[18];
    snprintf(hex, sizeof hex, "#%016llx", static_cast<unsigned long long>(hasher.Finish().hash));
    return hex;
}

void SettleReturnedState(Unit& unit) {
    if (unit.written.empty() || unit.target.empty()) return;
    if (unit.state == ReviewState::Translated || WrittenTargetMark(unit.target) != unit.written)
        unit.state = ReviewState::Reviewed;
}
