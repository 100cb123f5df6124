// The checks of one translated text against its source that look past
// placeholders and line breaks: what a translator's eye misses and a player
// sees. Each one is a pure function over the two UTF-16 texts; it returns
// true and sets detail (UTF-8, one line, in Japanese) when it finds its
// problem. Each is a row of the table of kinds in quillkit/checks.h, which
// gives it no empty translation (the "empty" kind's).
//
// Japanese is the translation's language: a source's "." or "?" is kept by
// "。" or "？", "..." and "…" are one mark, full-width digits, brackets and
// marks count as their half-width forms.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillkit/checks/characters.h"

// The two texts of an entry, each with its profile: made once per entry for
// every check.
struct TextPair {
    TextPair(std::u16string_view source, std::u16string_view translation)
        : source(source), translation(translation), sourceProfile(checks::ProfileOf(source)),
          translationProfile(checks::ProfileOf(translation)) {}
    std::u16string_view source, translation;
    checks::TextProfile sourceProfile, translationProfile;
    // Whether either text holds a character of these classes.
    bool EitherHas(uint16_t classes) const { return ((sourceProfile.has | translationProfile.has) & classes) != 0; }
};

using TextCheckFunction = bool (*)(const TextPair& texts, std::string& detail);

// The translation is the source itself, and the source has words to
// translate (not only numbers, placeholders, tags, URLs or a single letter).
bool CheckUnchanged(const TextPair& texts, std::string& detail);
// Whether the text holds at least two letters outside its placeholders,
// tags and URLs: something a translator would translate.
bool HasWordsToTranslate(std::u16string_view text);
// The numbers differ (in any order; "1,000" is 1000, "１２" is 12, "0012" is not 12).
bool CheckNumbers(const TextPair& texts, std::string& detail);
// Tags ("<b>", "</b>", "[color=red]", "[/color]") lost, added or unbalanced.
bool CheckMarkup(const TextPair& texts, std::string& detail);
// URLs and e-mail addresses not kept exactly.
bool CheckUrls(const TextPair& texts, std::string& detail);

// Brackets unbalanced in the translation (half- and full-width alike) where
// the source's are balanced.
bool CheckBrackets(const TextPair& texts, std::string& detail);
// The last mark (after closing quotes and tags) is another: "." lost, "?"
// made "。" ...; the first mark: a leading "..." lost.
bool CheckEndPunctuation(const TextPair& texts, std::string& detail);
bool CheckStartPunctuation(const TextPair& texts, std::string& detail);
// A word twice in a row ("the the") that the source does not double.
bool CheckDoubledWord(const TextPair& texts, std::string& detail);
// A different number of TABs.
bool CheckTabs(const TextPair& texts, std::string& detail);
// Two spaces or more inside the translation where the source has fewer such runs.
bool CheckDoubleSpace(const TextPair& texts, std::string& detail);

// A different number of sentences (an end mark followed by more text; an
// English "." must be followed by a space and no lower-case letter).
bool CheckSentenceCount(const TextPair& texts, std::string& detail);
// A literal "<br>" where the source breaks lines with CR LF, or the reverse:
// the table holds the four characters, the game shows them. Also, where the
// source's line breaks are all of one form (CR LF, LF or a lone CR), a
// break of another form in the translation.
bool CheckLineBreakStyle(const TextPair& texts, std::string& detail);

// The forms of line break a text holds, as bits.
enum LineBreakForm { kBreakCrLf = 1, kBreakLf = 2, kBreakCr = 4 };
int LineBreakForms(std::u16string_view text);
// "CR LF", "LF", "CR" for the bits set, joined by "、".
std::string LineBreakFormNames(int forms);
// Much longer than the source on screen: wider than twice the source's
// width plus 10 columns (a full-width character is 2 columns). The slack
// lets a short word become a longer Japanese one ("No" -> "いいえ").
bool CheckLengthRatio(const TextPair& texts, std::string& detail);
const int kLengthRatioFactor = 2;
const int kLengthRatioSlack = 10;

// The pieces the checks compare, for the tests and for callers that show them.
int SentenceCount(std::u16string_view text);
int DisplayWidth(std::u16string_view text);
std::vector<std::u16string> NumbersIn(std::u16string_view text);   // normalised, in order
std::vector<std::u16string> UrlsIn(std::u16string_view text);      // URLs and e-mail addresses, in order
std::vector<std::u16string> MarkupTagsIn(std::u16string_view text);  // in order, without line breaks
// The same tags as (start, length) in order, "<br>" among them: the codes
// the XML formats protect.
std::vector<std::pair<size_t, size_t>> MarkupTagSpans(std::u16string_view text);
