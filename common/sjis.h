// Scanning of Shift-JIS byte strings: a byte 0x81-0x9F or 0xE0-0xFC starts a
// two-byte character whose second byte may look like '\\' or any ASCII byte.
#pragma once

#include "platform/platform.h"

// Stands for either path separator, '\\' or '/', as a delimiter argument.
const int kAnySeparator = -1;

// Inline: names and rows are walked a byte at a time.
inline int IsSjisLeadByte(int c) {
    const int b = c & 0xFF;
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
int CountDelimiters(const char* text, char delimiter);
int FindDelimiter(const char* text, int delimiter, int fromBack, int n);
int ReplaceAllInString(char* text, int textLength, int limit, const char* find, int findLength,
                       const char* replacement, int replacementLength);
void SplitModulePath(ModuleHandle module, char* directory, char* fileName);

// Length of a text up to its NUL, as an int; 0 for none.
int TextLength(const char* text);

// The decimal number at the start of a text, read as atoi reads it (leading
// white space, a sign, digits up to the first other byte; 0 when none), kept
// as its 32-bit two's-complement value: "4294967295" and "-1" both give -1.
// *fits (may be null) tells whether the number names a 32-bit value, from
// -2147483648 to 4294967295; a longer one wraps round onto another.
int ParseDecimal(const char* text, bool* fits = nullptr);
