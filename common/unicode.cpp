/*
 * Converts between UTF-16 units and UTF-8 bytes by hand, and the encoder uses EncodeCodePoint for
 * every non-ASCII character. Both converters write into a buffer the caller has sized and return
 * the count they wrote. LoneSurrogates decides whether an unpaired surrogate becomes U+FFFD or
 * passes through in its three-byte form.
 */
#include "common/unicode.h"

const char kUtf8Bom[] = "\xEF\xBB\xBF";

namespace {

// Surrogates occupy 0xD800 to 0xDFFF. The high range comes first in a pair and the low range
// second.
bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit < 0xE000; }
bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

}  // namespace

int EncodeCodePoint(uint32_t cp, char* d) {
    if (cp < 0x80) {
        d[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        d[0] = static_cast<char>(0xC0 | cp >> 6);
        d[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        d[0] = static_cast<char>(0xE0 | cp >> 12);
        d[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        d[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    d[0] = static_cast<char>(0xF0 | cp >> 18);
    d[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    d[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    d[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

size_t EncodeUtf8(const uint16_t* src, size_t units, char* dst, bool* exact, LoneSurrogates lone) {
    char* d = dst;
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = src[i];
        if (cp < 0x80) {  // most texts are mostly ASCII
            *d++ = static_cast<char>(cp);
            continue;
        }
        if (IsSurrogate(cp)) {
            if (IsHigh(cp) && i + 1 < units && IsLow(src[i + 1])) {
                // A high unit followed by a low unit becomes one code point, and the low unit is
                // skipped. For example, D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
                ++i;
            } else if (lone == LoneSurrogates::Replace) {
                cp = 0xFFFD;
                if (exact)
                    *exact = false;
            }
        }
        d += EncodeCodePoint(cp, d);
    }
    return static_cast<size_t>(d - dst);
}

size_t DecodeUtf8(const char* src, size_t bytes, uint16_t* dst, bool* exact, LoneSurrogates lone,
                  size_t* malformedAt) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    uint16_t* d = dst;
    size_t i = 0;
    while (i < bytes) {
        unsigned b = s[i];
        if (b < 0x80) {
            *d++ = static_cast<uint16_t>(b);
            ++i;
            continue;
        }
        // The lead byte fixes the length, which is 0 for a continuation byte or any byte above F7.
        // Then 0x7F >> length keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for
        // three and 0x07 for four.
        size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        uint32_t cp = b & (0x7F >> length);
        // Comparing with bytes - i rejects a sequence cut off by the end of input before any byte
        // past the end is read.
        bool valid = length > 0 && length <= bytes - i;
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // kSmallest rejects overlong forms. For example, C0 80 decodes to 0, which is below the
        // 0x80 that a two-byte form needs.
        if (valid && (cp < kSmallest[length] || cp > 0x10FFFF || (IsSurrogate(cp) && lone == LoneSurrogates::Replace)))
            valid = false;
        if (!valid) {
            if (malformedAt) {
                *malformedAt = i;
                return static_cast<size_t>(d - dst);
            }
            *d++ = 0xFFFD;
            if (exact)
                *exact = false;
            // Only the lead byte is consumed, so each stray continuation byte that follows gets
            // its own U+FFFD. For example, without malformedAt, a trailing E2 82 yields two.
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            *d++ = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *d++ = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            *d++ = static_cast<uint16_t>(cp);
        }
        i += length;
    }
    if (malformedAt)
        *malformedAt = bytes;
    return static_cast<size_t>(d - dst);
}
