// What the checks need to know about single characters and the small pieces
// of a text (marks, tags, placeholders): shared by the families of checks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

inline bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsAsciiLetter(char32_t c) { return (c | 0x20) >= u'a' && (c | 0x20) <= u'z'; }
inline bool IsAsciiDigit(char32_t c) { return c >= u'0' && c <= u'9'; }
inline char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + 0x20 : c; }

// The code point at text[i] (a surrogate pair read as one) and its length.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t* units);

// A letter of a script a game is written in: Latin, Greek, Cyrillic, kana,
// kanji, Hangul, their full- and half-width forms.
bool IsLetter(char32_t c);
// 0-9 or their full-width forms; the value in *digit.
bool IsDigitChar(char32_t c, int* digit = nullptr);
// Space, TAB, ideographic space, CR and LF.
bool IsSpaceChar(char32_t c);
// How many columns a character takes on a Japanese screen: 1 for ASCII and
// half-width katakana, 2 for the rest (as its bytes in code page 932).
int DisplayWidth(char32_t c);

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
