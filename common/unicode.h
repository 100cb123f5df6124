// UTF-8 <-> UTF-16 without the operating system: the one codec of every
// program (the UTF-8 row files, quillkit's formats, the POSIX code page
// layer), the same on every platform and told apart from the ANSI code page.
#pragma once

#include <cstddef>
#include <cstdint>

// The three bytes that open a UTF-8 row file.
extern const char kUtf8Bom[];
const int kUtf8BomLength = 3;

// What becomes of a surrogate without its partner, which STF texts can hold
// and strict UTF-8 cannot.
enum class LoneSurrogates {
    Replace,  // U+FFFD, and an encoded surrogate is malformed
    Keep,     // the three bytes ED A0..BF xx that UTF-8 would give it, read back as that unit
};

// Writes the 1 to 4 bytes of a code point (up to U+10FFFF) at dst; their count.
int EncodeCodePoint(uint32_t codePoint, char* dst);

// UTF-16 units to UTF-8 at dst, which has room for 3 bytes a unit. The byte
// count. *exact (may be null) turns false when a lone surrogate had to become
// U+FFFD.
size_t EncodeUtf8(const uint16_t* src, size_t units, char* dst, bool* exact,
                  LoneSurrogates lone = LoneSurrogates::Replace);

// UTF-8 bytes to UTF-16 units at dst, which has room for a unit a byte. The
// unit count. A malformed sequence (overlong, cut short, past U+10FFFF, a
// byte that starts nothing, an encoded surrogate unless kept) becomes U+FFFD
// for its first byte, and *exact (may be null) turns false. With malformedAt
// given, decoding stops at the first malformed sequence instead and its
// offset goes there; it gets bytes when there is none.
size_t DecodeUtf8(const char* src, size_t bytes, uint16_t* dst, bool* exact,
                  LoneSurrogates lone = LoneSurrogates::Replace, size_t* malformedAt = nullptr);
