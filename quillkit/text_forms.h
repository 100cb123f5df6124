// How quillkit shows the parts of an entry in UTF-8 and takes them back,
// without losing a code unit or a byte.
//
// Texts: UTF-16 <-> UTF-8. A surrogate that has no partner (a broken text,
// which STF files can hold) is written as the three bytes UTF-8 would give
// it (ED A0..BF xx), and read back as that lone unit, so that even such a
// text comes back unchanged; the formats with escapes (TSV, JSON) escape it
// instead.
//
// Names: STF names are bytes, which the ANSI programs show in code page 932.
// A name is shown as its characters in that code page where each one comes
// back to the same bytes; a byte that does not (and every control byte) is
// written \xHH, and a backslash \\ so that the escape stays unambiguous.
#pragma once

#include <cstddef>
#include <string>

// Appends the UTF-8 form of units to out.
void AppendUtf8(std::u16string_view units, std::string& out);
std::string ToUtf8(std::u16string_view units);

// Decodes UTF-8 (with the lone-surrogate form above) into out. False at the
// first malformed byte, whose offset goes to *badOffset when given.
bool FromUtf8(std::string_view bytes, std::u16string& out, size_t* badOffset = nullptr);

// Whether the text holds a surrogate without its partner: a broken text that
// no strict UTF-8 file can carry (TSV and JSON escape it; CSV and PO cannot).
bool HasLoneSurrogate(std::u16string_view units);

// Appends one code point (U+0000 to U+10FFFF) as UTF-8.
void AppendCodePoint(uint32_t codePoint, std::string& out);

// The UTF-8 form of a name's bytes, and back. NameFromUtf8 takes "\\" for a
// backslash, "\xHH" for a byte, a backslash before anything else as itself;
// false (with the offending character's offset) when a character has no
// form in the code page or the UTF-8 is malformed.
std::string NameToUtf8(std::string_view bytes);
bool NameFromUtf8(std::string_view text, std::string& bytes, size_t* badOffset = nullptr);

// The characters of text that code page 932 cannot hold: each one that does
// not come back as itself from the ANSI programs' conversion. Empty when all
// can. U+0000 to U+007F always can.
std::u16string CharactersOutsideCodePage(std::u16string_view text);
// The bytes text takes in code page 932, as the ANSI programs convert it
// whole (a character it cannot hold takes what stands in for it).
long CodePageLength(std::u16string_view text);
