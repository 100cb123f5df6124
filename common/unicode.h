// UTF-8 <-> UTF-16 without the operating system, for the UTF-8 row files:
// the same on every platform, and told apart from the ANSI code page.
#pragma once

#include <cstdint>

// The three bytes that open a UTF-8 row file.
extern const char kUtf8Bom[];
const int kUtf8BomLength = 3;

// UTF-16 units to UTF-8 at dst, which has room for 3 bytes a unit. The byte
// count. *exact (may be null) turns false when a lone surrogate, which UTF-8
// cannot carry, had to become U+FFFD.
int EncodeUtf8(const uint16_t* src, int units, char* dst, bool* exact);

// UTF-8 bytes to UTF-16 units at dst, which has room for a unit a byte. The
// unit count. *exact (may be null) turns false when a malformed sequence
// (overlong, a surrogate, cut short, past U+10FFFF) had to become U+FFFD.
int DecodeUtf8(const char* src, int bytes, uint16_t* dst, bool* exact);
