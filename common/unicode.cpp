#include "common/unicode.h"

const char kUtf8Bom[] = "\xEF\xBB\xBF";

int EncodeUtf8(const uint16_t* src, int units, char* dst, bool* exact) {
    char* d = dst;
    for (int i = 0; i < units; ++i) {
        uint32_t cp = src[i];
        if (cp < 0x80) {
            *d++ = static_cast<char>(cp);
            continue;
        }
        if (cp >= 0xD800 && cp < 0xE000) {
            if (cp < 0xDC00 && i + 1 < units && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (src[i + 1] - 0xDC00u);
                ++i;
            } else {
                cp = 0xFFFD;
                if (exact)
                    *exact = false;
            }
        }
        if (cp < 0x800) {
            *d++ = static_cast<char>(0xC0 | cp >> 6);
        } else if (cp < 0x10000) {
            *d++ = static_cast<char>(0xE0 | cp >> 12);
            *d++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        } else {
            *d++ = static_cast<char>(0xF0 | cp >> 18);
            *d++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            *d++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        }
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return static_cast<int>(d - dst);
}

int DecodeUtf8(const char* src, int bytes, uint16_t* dst, bool* exact) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
    uint16_t* d = dst;
    for (int i = 0; i < bytes;) {
        unsigned b = s[i];
        if (b < 0x80) {
            *d++ = static_cast<uint16_t>(b);
            ++i;
            continue;
        }
        int length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        static const uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        uint32_t cp = b & (0x7F >> length);
        bool valid = length > 0 && i + length <= bytes;
        for (int k = 1; valid && k < length; ++k) {
            valid = (s[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if (valid && (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)))
            valid = false;
        if (!valid) {
            *d++ = 0xFFFD;
            if (exact)
                *exact = false;
            ++i;
        } else if (cp >= 0x10000) {
            *d++ = static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10));
            *d++ = static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
            i += length;
        } else {
            *d++ = static_cast<uint16_t>(cp);
            i += length;
        }
    }
    return static_cast<int>(d - dst);
}
