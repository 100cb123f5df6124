/*
 * Converts texts between UTF-16 and UTF-8 with lone surrogates kept as they are. Converts entry
 * names between the platform's ANSI code page and a UTF-8 form in which a backslash is doubled and
 * any byte that cannot be carried faithfully becomes \xHH, so NameFromUtf8 undoes NameToUtf8.
 * RoundTrips is the test of faithfulness throughout: units converted to ANSI and back must come
 * out the same. CodePageLength and CharactersOutsideCodePage measure texts against the code page,
 * using per-unit answers kept in an atomic table shared by all threads.
 */
#include "quillkit/text_forms.h"

#include <atomic>
#include <cstdint>

#include "common/unicode.h"
#include "platform/platform.h"

namespace {

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

const char kHex[] = "0123456789ABCDEF";

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Whether the units come back as themselves through the ANSI code page;
// the bytes they become go to ansi.
bool RoundTrips(const char16_t* units, int count, std::string* ansi = nullptr) {
    char bytes[8];
    int n = PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(units), count, bytes, sizeof bytes);
    // A failed or empty conversion counts as not coming back.
    if (n <= 0)
        return false;
    uint16_t back[8];
    int m = PlatformAnsiToWide(bytes, n, back, 8);
    // A unit whose bytes decode into a different number of units cannot come back as itself.
    if (m != count)
        return false;
    for (int i = 0; i < count; ++i)
        if (back[i] != units[i])
            return false;
    if (ansi)
        ansi->assign(bytes, static_cast<size_t>(n));
    return true;
}

// A byte in these ranges is taken as the first of a two-byte character, so NameToUtf8 converts it
// together with the next byte.
bool IsLeadByte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace

void AppendCodePoint(uint32_t c, std::string& out) {
    char bytes[4];
    out.append(bytes, static_cast<size_t>(EncodeCodePoint(c, bytes)));
}

void AppendUtf8(std::u16string_view units, std::string& out) {
    // Room for the longest form, written in place and cut to what was
    // written: the texts of a million entries go through here.
    const size_t start = out.size();
    // Three bytes per unit is always enough. A BMP unit or a kept lone surrogate needs at most
    // three, and a pair of two units needs four of its six.
    out.resize(start + 3 * units.size());
    size_t written = EncodeUtf8(reinterpret_cast<const uint16_t*>(units.data()), units.size(), &out[0] + start,
                                nullptr, LoneSurrogates::Keep);
    out.resize(start + written);
}

bool HasLoneSurrogate(std::u16string_view units) {
    // Most texts hold no surrogate at all: one quick look, then the pairs.
    bool any = false;
    for (char16_t u : units) any |= u >= 0xD800 && u <= 0xDFFF;
    if (!any) return false;
    // Steps over each high unit followed by a low one; any other surrogate unit is lone. D83D DE00
    // passes, while D83D followed by 'a' is reported.
    for (size_t i = 0; i < units.size(); ++i) {
        if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1]))
            ++i;
        else if (IsHigh(units[i]) || IsLow(units[i]))
            return true;
    }
    return false;
}

std::string ToUtf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    AppendUtf8(units, out);
    return out;
}

bool FromUtf8(std::string_view bytes, std::u16string& out, size_t* badOffset) {
    // Each byte yields at most one UTF-16 unit (four bytes give at most two), so the buffer never
    // needs to grow.
    out.resize(bytes.size());
    size_t malformedAt = 0;
    size_t units = DecodeUtf8(bytes.data(), bytes.size(), reinterpret_cast<uint16_t*>(&out[0]), nullptr,
                              LoneSurrogates::Keep, &malformedAt);
    out.resize(units);
    // Success is judged by malformedAt reaching the end of the input; the units decoded before a
    // bad byte stay in out either way.
    if (malformedAt < bytes.size()) {
        if (badOffset)
            *badOffset = malformedAt;
        return false;
    }
    return true;
}

std::string NameToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        if (b >= 0x80) {
            size_t width = IsLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
            uint16_t units[4];
            int count = PlatformAnsiToWide(bytes.data() + i, static_cast<int>(width), units, 4);
            std::string back;
            // The bytes the character converts back to must be exactly the bytes read. A sequence
            // that decodes to a character whose own encoding is different bytes is escaped
            // instead, so the name is restored byte for byte. A lead byte at the very end is tried
            // alone.
            if (count == 1 && RoundTrips(reinterpret_cast<const char16_t*>(units), 1, &back) &&
                back == bytes.substr(i, width)) {
                AppendCodePoint(units[0], out);
                i += width;
                continue;
            }
        }
        // Control bytes, and any byte the code page cannot carry, become \x and two upper-case hex
        // digits: byte 0x01 becomes "\x01".
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
        ++i;
    }
    return out;
}

bool NameFromUtf8(std::string_view text, std::string& bytes, size_t* badOffset) {
    bytes.clear();
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        // A doubled backslash is read before escapes, so "\\x41" gives a backslash and "x41". A
        // lone backslash without a valid escape after it is copied as it stands.
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            bytes += '\\';
            i += 2;
            continue;
        }
        if (c == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexValue(text[i + 2]) >= 0 &&
            HexValue(text[i + 3]) >= 0) {
            bytes += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
            i += 4;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80) {
            bytes += c;
            ++i;
            continue;
        }
        // A non-ASCII character runs from its lead byte through the continuation bytes after it.
        // It must decode and come back through the code page, else badOffset points at its lead
        // byte.
        size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        std::u16string units;
        std::string ansi;
        if (!FromUtf8(text.substr(i, end - i), units) ||
            !RoundTrips(units.data(), static_cast<int>(units.size()), &ansi)) {
            if (badOffset)
                *badOffset = i;
            return false;
        }
        bytes += ansi;
        i = end;
    }
    return true;
}

namespace {

// What a unit alone becomes in the code page (never a surrogate: a pair goes
// whole): whether it comes back as itself, and its bytes. Asked of the code
// page once per unit and kept, as the texts of a table use a few thousand
// characters between them. Threads may ask at once; each finds the same.
struct UnitInCodePage {
    bool roundTrips;
    int bytes;
};

// 0: not asked yet; else 1, plus 2 for two bytes, plus 4 when it comes back
std::atomic<uint8_t> g_unitStates[0x10000];

// A unit that does not come back is still sized by asking the conversion for its length without a
// buffer. Stores are relaxed, since racing threads compute and store the same value.
uint8_t AskCodePage(char16_t unit) {
    std::string ansi;
    bool back = RoundTrips(&unit, 1, &ansi);
    int bytes = back ? static_cast<int>(ansi.size())
                     : PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(&unit), 1, nullptr, 0);
    // For example, a unit that comes back as two bytes is 1 + 2 + 4 = 7, and one that comes back
    // as a single byte is 5.
    const uint8_t state = static_cast<uint8_t>(1 + (bytes > 1 ? 2 : 0) + (back ? 4 : 0));
    g_unitStates[unit].store(state, std::memory_order_relaxed);
    return state;
}

inline UnitInCodePage CodePageUnit(char16_t unit) {
    uint8_t state = g_unitStates[unit].load(std::memory_order_relaxed);
    if (state == 0) state = AskCodePage(unit);
    // Byte counts collapse to 1 or 2 in the kept state.
    return {(state & 4) != 0, (state & 2) ? 2 : 1};
}

}  // namespace

long CodePageLength(std::u16string_view text) {
    long bytes = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // ASCII counts one byte without asking the code page.
        if (text[i] < 0x80) {
            ++bytes;
        } else if (IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1])) {
            // A surrogate pair is asked of the code page whole every time, as the table holds
            // single units only.
            bytes += PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(text.data() + i), 2, nullptr, 0);
            ++i;
        } else {
            bytes += CodePageUnit(text[i]).bytes;
        }
    }
    return bytes;
}

std::u16string CharactersOutsideCodePage(std::u16string_view text) {
    std::u16string outside;
    for (size_t i = 0; i < text.size(); ++i) {
        // ASCII and units that come back alone are never listed.
        if (text[i] < 0x80 || CodePageUnit(text[i]).roundTrips)
            continue;
        int count = IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
        // A pair is listed whole unless it comes back as a pair; a lone surrogate or other failing
        // unit is listed alone. The step below skips the pair's low half.
        if (count == 1 || !RoundTrips(text.data() + i, count))
            outside.append(text.substr(i, count));
        i += count - 1;
    }
    return outside;
}
