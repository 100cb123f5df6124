// What the checks need to know about single characters and the small pieces
// of a text (marks, tags, placeholders): shared by the families of checks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsAsciiLetter(char32_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }
inline bool IsAsciiDigit(char32_t c) { return c >= u'0' && c <= u'9'; }
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 0x20 : c; }

// What a UTF-16 unit is to the checks, one bit each: a table of all units,
// so that one pass over a text tells which checks have anything to look at.
enum CharClass : uint16_t {
    kLetter = 1 << 0,     // Latin, Greek, Cyrillic, kana, kanji, Hangul and their full- and half-width forms
    kDigit = 1 << 1,      // 0-9 and the full-width digits
    kSpace = 1 << 2,      // space, TAB, ideographic space, CR, LF
    kAsciiSpace = 1 << 3,
    kTab = 1 << 4,
    kEndMark = 1 << 5,    // . ! ? and their full-width forms, … ‥ ・
    kBracket = 1 << 6,    // a bracket of a pair, half- or full-width
    kPlaceholderStart = 1 << 7,  // % {
    kTagStart = 1 << 8,          // < [
    kUrlHint = 1 << 9,           // @ : .
    kLineBreak = 1 << 10,        // CR LF
    kWide = 1 << 11,             // two columns on screen
    kZeroWidth = 1 << 12,        // CR, LF, the second half of a surrogate pair
    kNulUnit = 1 << 13,          // U+0000
    kOpening = 1 << 14,          // a quote or bracket that opens: " ' ( [ { 「 『 ...
    kClosing = 1 << 15,          // one that closes: " ' ) ] } 」 』 ...
};
extern const std::array<uint16_t, 0x10000> kCharClasses;
inline uint16_t ClassOf(char16_t c) { return kCharClasses[c]; }

// The classes found in a text and its width on a Japanese screen (1 column
// for ASCII and half-width katakana, 2 for the rest, as their bytes in code
// page 932; none for line breaks).
struct TextProfile {
    uint16_t has = 0;
    int width = 0;
};
TextProfile ProfileOf(std::u16string_view text);

// The code point at text[i] (a surrogate pair read as one) and its length.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t* units);

// Letters, digits and spaces as the table above has them; a code point past
// U+FFFF is a letter when it is a rare kanji.
bool IsLetter(char32_t c);
inline bool IsDigitChar(char32_t c) { return c < 0x10000 && (kCharClasses[c] & kDigit); }
int DigitValue(char16_t c);  // of a digit
inline bool IsSpaceChar(char32_t c) { return c < 0x10000 && (kCharClasses[c] & kSpace); }
inline int DisplayWidth(char32_t c) { return c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F) ? 1 : 2; }
// Brackets: the pair a bracket belongs to (half- and full-width alike), and
// whether it opens; -1 for no bracket.
int BracketPair(char16_t c, bool* opens);

// Sentence and clause marks, half- and full-width alike. A source's "." is
// kept by "。", "..." and "…" are the same mark.
enum class Mark { None, Period, Question, Exclamation, QuestionExclamation, Ellipsis, Colon, Semicolon, Comma, Dash };
const char* MarkName(Mark mark);  // in Japanese, for details: "句点", "疑問符" ...

// The mark that ends text (after trailing space, closing quotes or brackets
// and closing tags), and the one that starts it (after space, opening quotes
// and opening tags).
Mark EndMark(std::u16string_view text);
Mark StartMark(std::u16string_view text);

// Length of a markup tag starting at text[at] ("<b>", "</b>", "<color=#f00>",
// "[/color]", "[color=red]", "[b]"), 0 when none starts there. Square
// brackets are only candidates: see MarkupTags.
size_t TagLength(std::u16string_view text, size_t at);
// Length of a printf ("%1$s") or brace ("{0}", "{name}") placeholder at
// text[at], 0 when none.
size_t PlaceholderLength(std::u16string_view text, size_t at);

// Appends a text to a UTF-8 detail in quotes: “text”.
void AppendQuoted(std::u16string_view text, std::string& detail);

// Whether two lists of pieces differ as multisets (order aside); if so,
// detail names the ones the translation lost and the ones it added.
bool DescribeDifference(std::vector<std::u16string> source, std::vector<std::u16string> translation,
                        std::string& detail);

}  // namespace checks
