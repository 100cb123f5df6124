// Code page 932 (Shift-JIS as Windows defines it) without the operating
// system: byte for byte what MultiByteToWideChar / WideCharToMultiByte give
// for code page 932 with flags 0, best-fit and default characters included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// As MultiByteToWideChar / WideCharToMultiByte: a source length of -1 means up
// to and including the NUL; a destination size of 0 asks for the length
// needed; 0 on failure (bad arguments, empty source, destination too small).
int Cp932ToUtf16(const char* src, int srcBytes, uint16_t* dst, int dstUnits);
int Utf16ToCp932(const uint16_t* src, int srcUnits, char* dst, int dstBytes);
// The same bytes; *exact tells whether every unit converted exactly (no
// best-fit mapping, no default character), as WC_NO_BEST_FIT_CHARS with
// lpUsedDefaultChar reports it. Checked in the same pass.
int Utf16ToCp932Checked(const uint16_t* src, int srcUnits, char* dst, int dstBytes, bool* exact);

// UTF-16 <-> UTF-8 for the file system and the terminal. Surrogate pairs are
// combined; a lone surrogate or a malformed UTF-8 byte becomes U+FFFD.
std::string Utf16ToUtf8(const uint16_t* src, size_t units);
std::vector<uint16_t> Utf8ToUtf16(const char* src, size_t bytes);

// Code page 932 <-> UTF-8 of a NUL-terminated text.
std::string Cp932ToUtf8(const char* text);
std::string Utf8ToCp932(const char* text);
// The code page 932 name of a UTF-8 text, and whether it is exact: false for
// malformed UTF-8 and for any character the code page cannot name exactly,
// which then shows as the default character (never as a best fit, so that no
// other file is ever named).
bool Utf8ToCp932Exact(const char* text, std::string& out);
