#include "platform/posix/cp932.h"

#include <array>
#include <cstring>

#include "common/unicode.h"

namespace {

struct Cp932Exception {
    uint16_t unit;
    uint16_t code;
};

#include "platform/posix/cp932_tables.inc"

const uint16_t kDefaultChar = 0x3F;

// Offset of a lead byte's row in kDoubleByte, -1 for a byte that stands alone.
constexpr std::array<int16_t, 256> MakeLeadRows() {
    std::array<int16_t, 256> rows{};
    int16_t next = 0;
    for (int b = 0; b < 256; ++b) {
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        rows[b] = lead ? static_cast<int16_t>(256 * next++) : static_cast<int16_t>(-1);
    }
    return rows;
}
constexpr std::array<int16_t, 256> kLeadRow = MakeLeadRows();

// UTF-16 unit -> ANSI code (one byte below 0x100, else lead and trail byte).
// Built once by inverting the decoding tables: the highest code that decodes
// to a unit wins, then the exceptions put the best-fit mappings and Windows'
// preferred duplicates in place. A unit converts exactly when its code
// decodes back to it: what WC_NO_BEST_FIT_CHARS lets through without the
// default character.
struct EncodeTables {
    uint16_t code[0x10000];
    uint32_t exact[0x10000 / 32];
    bool IsExact(uint16_t unit) const { return exact[unit >> 5] >> (unit & 31) & 1; }
};

uint16_t Decode(uint16_t code) {
    return code < 0x100 ? kSingleByte[code] : kDoubleByte[kLeadRow[code >> 8] + (code & 0xFF)];
}

const EncodeTables& Encoding() {
    static const struct Table : EncodeTables {
        Table() {
            for (uint16_t& c : code) c = kDefaultChar;
            code[0] = 0;
            for (int b = 1; b < 256; ++b)
                if (kLeadRow[b] < 0) code[kSingleByte[b]] = static_cast<uint16_t>(b);
            for (int b = 0; b < 256; ++b) {
                if (kLeadRow[b] < 0) continue;
                for (int trail = 1; trail < 256; ++trail)
                    code[kDoubleByte[kLeadRow[b] + trail]] = static_cast<uint16_t>(b << 8 | trail);
            }
            for (const Cp932Exception& e : kEncodeExceptions) code[e.unit] = e.code;
            for (int unit = 0xD800; unit < 0xE000; ++unit) code[unit] = kDefaultChar;
            for (uint32_t& bits : exact) bits = 0;
            for (int unit = 0; unit < 0x10000; ++unit)
                if ((unit < 0xD800 || unit >= 0xE000) && Decode(code[unit]) == unit)
                    exact[unit >> 5] |= 1u << (unit & 31);
        }
    } table;
    return table;
}

}  // namespace

int Cp932ToUtf16(const char* src, int srcBytes, uint16_t* dst, int dstUnits) {
    if (!src || srcBytes == 0 || srcBytes < -1 || dstUnits < 0 || (dstUnits > 0 && !dst)) return 0;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    size_t n = srcBytes == -1 ? strlen(src) + 1 : static_cast<size_t>(srcBytes);
    if (static_cast<size_t>(dstUnits) >= n) {
        // Room for a unit per byte, the most there can be: no check per unit.
        uint16_t* d = dst;
        for (size_t i = 0; i < n;) {
            int row = kLeadRow[s[i]];
            if (row >= 0 && i + 1 < n && s[i + 1] != 0) {
                *d++ = kDoubleByte[row + s[i + 1]];
                i += 2;
            } else {
                *d++ = kSingleByte[s[i]];
                i += 1;
            }
        }
        return static_cast<int>(d - dst);
    }
    int out = 0;
    for (size_t i = 0; i < n;) {
        int row = kLeadRow[s[i]];
        uint16_t unit;
        // A lead byte pairs with the next byte unless the input ends or a NUL follows.
        if (row >= 0 && i + 1 < n && s[i + 1] != 0) {
            unit = kDoubleByte[row + s[i + 1]];
            i += 2;
        } else {
            unit = kSingleByte[s[i]];
            i += 1;
        }
        if (dstUnits) {
            if (out == dstUnits) return 0;
            dst[out] = unit;
        }
        ++out;
    }
    return out;
}

int Utf16ToCp932(const uint16_t* src, int srcUnits, char* dst, int dstBytes) {
    return Utf16ToCp932Checked(src, srcUnits, dst, dstBytes, nullptr);
}

int Utf16ToCp932Checked(const uint16_t* src, int srcUnits, char* dst, int dstBytes, bool* exact) {
    if (exact) *exact = false;
    if (!src || srcUnits == 0 || srcUnits < -1 || dstBytes < 0 || (dstBytes > 0 && !dst)) return 0;
    size_t n = static_cast<size_t>(srcUnits);
    if (srcUnits == -1) {
        n = 0;
        while (src[n]) ++n;
        ++n;
    }
    const EncodeTables& tables = Encoding();
    const uint16_t* table = tables.code;
    // Exactness is gathered in the same pass as the bytes, a bit per unit.
    uint32_t allExact = 1;
    if (static_cast<size_t>(dstBytes) >= 2 * n) {
        // Room for two bytes a unit, the most there can be: no check per unit.
        char* d = dst;
        for (size_t i = 0; i < n; ++i) {
            uint16_t code = table[src[i]];
            allExact &= tables.exact[src[i] >> 5] >> (src[i] & 31);
            if (code >= 0x100) *d++ = static_cast<char>(code >> 8);
            *d++ = static_cast<char>(code & 0xFF);
        }
        if (exact) *exact = allExact & 1;
        return static_cast<int>(d - dst);
    }
    int out = 0;
    for (size_t i = 0; i < n; ++i) {
        uint16_t code = table[src[i]];
        allExact &= tables.exact[src[i] >> 5] >> (src[i] & 31);
        int length = code < 0x100 ? 1 : 2;
        if (dstBytes) {
            if (dstBytes - out < length) return 0;
            if (length == 2) dst[out++] = static_cast<char>(code >> 8);
            dst[out++] = static_cast<char>(code & 0xFF);
        } else {
            out += length;
        }
    }
    if (exact) *exact = allExact & 1;
    return out;
}

std::string Utf16ToUtf8(const uint16_t* src, size_t units) {
    std::string out(units * 3, '\0');
    out.resize(units > 0 ? EncodeUtf8(src, units, &out[0], nullptr) : 0);
    return out;
}

std::vector<uint16_t> Utf8ToUtf16(const char* src, size_t bytes) {
    std::vector<uint16_t> out(bytes);
    out.resize(bytes > 0 ? DecodeUtf8(src, bytes, out.data(), nullptr) : 0);
    return out;
}

std::string Cp932ToUtf8(const char* text) {
    int length = text ? static_cast<int>(strlen(text)) : 0;
    if (length == 0) return std::string();
    std::vector<uint16_t> wide(length);
    int units = Cp932ToUtf16(text, length, wide.data(), length);
    return Utf16ToUtf8(wide.data(), units);
}

std::string Utf8ToCp932(const char* text) {
    std::vector<uint16_t> wide = Utf8ToUtf16(text, text ? strlen(text) : 0);
    if (wide.empty()) return std::string();
    std::string out(wide.size() * 2, '\0');
    out.resize(Utf16ToCp932(wide.data(), static_cast<int>(wide.size()), &out[0], static_cast<int>(out.size())));
    return out;
}

bool Utf8ToCp932Exact(const char* text, std::string& out) {
    out.clear();
    size_t bytes = text ? strlen(text) : 0;
    std::vector<uint16_t> wide = Utf8ToUtf16(text, bytes);
    if (wide.empty()) return true;
    // Malformed UTF-8 names nothing that a character could stand for.
    bool exact = Utf16ToUtf8(wide.data(), wide.size()) == std::string(text, bytes);
    std::string converted(wide.size() * 2, '\0');
    char* d = &converted[0];
    const EncodeTables& tables = Encoding();
    for (uint16_t unit : wide) {
        // What could not be named exactly shows as the default character.
        uint16_t code = tables.IsExact(unit) ? tables.code[unit] : kDefaultChar;
        exact = exact && tables.IsExact(unit);
        if (code >= 0x100) *d++ = static_cast<char>(code >> 8);
        *d++ = static_cast<char>(code & 0xFF);
    }
    converted.resize(static_cast<size_t>(d - converted.data()));
    out = converted;
    return exact;
}
