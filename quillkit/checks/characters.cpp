/*
 * Builds a class table for every UTF-16 unit once and answers the checks' per-character questions
 * from it: letter, digit, space, bracket pair, sentence mark and width. ProfileOf makes one pass
 * over a text with that table, so callers can skip the checks whose classes are absent. EndMark
 * and StartMark peel spaces, quotes and tags off a text's ends and read the mark there through
 * MarkOfRun. TagLength and PlaceholderLength measure the pieces that these and other checks step
 * over. DescribeDifference turns two lists of pieces into a Japanese detail.
 */
#include "quillkit/checks/characters.h"

#include <algorithm>
#include <iterator>

#include "quillkit/checks.h"
#include "quillkit/text_forms.h"

namespace checks {

namespace {

// A letter for the table: ASCII letters, then ranges of Latin, Greek, Cyrillic, kana, kanji,
// Hangul, full-width Latin and half-width katakana; only units up to U+FFFF come here.
bool IsLetterUnit(char32_t c) {
    if (c < 0x80) return IsAsciiLetter(c);
    return (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7) ||  // Latin
           (c >= 0x370 && c <= 0x52F) ||                            // Greek, Cyrillic
           (c >= 0x3041 && c <= 0x30FF && c != 0x30FB) ||           // kana (not the middle dot)
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xAC00 && c <= 0xD7A3) ||                          // Hangul
           (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A) ||
           (c >= 0xFF66 && c <= 0xFF9F);                            // half-width katakana
}

// The bracket pairs; a half-width opening may close with its full-width
// partner and the reverse.
const std::u16string_view kOpenBrackets = u"([{\uFF08\uFF3B\uFF5B\u300C\uFF62\u300E\u3010\u3014\u3008\u300A\u3016\u3018";
// Position i here closes what position i of kOpenBrackets opens; both strings hold 15 units and
// must keep that order, since BracketPair uses one index for both.
const std::u16string_view kCloseBrackets = u")]}\uFF09\uFF3D\uFF5D\u300D\uFF63\u300F\u3011\u3015\u3009\u300B\u3017\u3019";
// The quotes and brackets that may stand around a sentence's marks.
const std::u16string_view kOpenings = u"\"'([{\u201C\u2018\u300C\u300E\u3010\u3014\u3008\u300A\uFF08\uFF3B\uFF5B\uFF62\u00AB";
// The straight quotes stand in both lists, so a '"' or '\'' is skipped as opening at a text's
// start and as closing at its end.
const std::u16string_view kClosings = u"\"')]}\u201D\u2019\u300D\u300F\u3011\u3015\u3009\u300B\uFF09\uFF3D\uFF5D\uFF63\u00BB";
// Maps a position in kOpenBrackets or kCloseBrackets to a pair number: '(' at 0 and U+FF08 at 3
// both give 0, so a half-width bracket matches its full-width partner; its length must equal the
// strings'.
const int kBracketPairs[] = {0, 1, 2, 0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10};

// Fills all 65536 entries, one bit per CharClass, so each later lookup is one array read.
std::array<uint16_t, 0x10000> MakeClasses() {
    std::array<uint16_t, 0x10000> classes{};
    for (char32_t c = 0; c < 0x10000; ++c) {
        uint16_t bits = 0;
        if (IsLetterUnit(c)) bits |= kLetter;
        if (IsAsciiDigit(c) || (c >= 0xFF10 && c <= 0xFF19)) bits |= kDigit;
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000) bits |= kSpace;
        if (c == u' ') bits |= kAsciiSpace;
        if (c == u'\t') bits |= kTab;
        if (std::u16string_view(u".!?\u3002\uFF01\uFF1F\uFF0E\uFF61\u2026\u2025\u30FB").find(c) != std::u16string_view::npos)
            bits |= kEndMark;
        if (kOpenBrackets.find(c) != std::u16string_view::npos || kCloseBrackets.find(c) != std::u16string_view::npos)
            bits |= kBracket;
        if (c == u'%' || c == u'{') bits |= kPlaceholderStart;
        if (c == u'<' || c == u'[') bits |= kTagStart;
        if (c == u'@' || c == u':' || c == u'.') bits |= kUrlHint;
        // Set before the width test below, which gives no kWide to a zero-width unit.
        if (c == u'\r' || c == u'\n') bits |= kLineBreak | kZeroWidth;
        // The second unit of a surrogate pair adds no column; its first unit is wide, so the pair
        // adds two.
        if (c >= 0xDC00 && c <= 0xDFFF) bits |= kZeroWidth;
        if (c == 0) bits |= kNulUnit;
        if (kOpenings.find(c) != std::u16string_view::npos) bits |= kOpening;
        if (kClosings.find(c) != std::u16string_view::npos) bits |= kClosing;
        if (c >= 0xD840 && c <= 0xD8BF) bits |= kLetter;  // the first half of a rare kanji
        // Must come after the kZeroWidth bits, or CR, LF and low surrogates would count as two
        // columns.
        if (DisplayWidth(c) == 2 && !(bits & kZeroWidth)) bits |= kWide;
        classes[c] = bits;
    }
    return classes;
}

}  // namespace

// Every lookup in this file and the header's inline helpers read this table.
const std::array<uint16_t, 0x10000> kCharClasses = MakeClasses();

TextProfile ProfileOf(std::u16string_view text) {
    TextProfile profile;
    uint32_t has = 0;
    int width = 0;
    for (char16_t c : text) {
        uint16_t bits = kCharClasses[c];
        has |= bits;
        // Bit 11 is kWide and bit 12 kZeroWidth, so each unit adds 1, 2 or 0 columns: "あa\n" gives
        // 2 + 1 + 0 = 3.
        width += 1 + ((bits >> 11) & 1) - ((bits >> 12) & 1);
    }
    profile.has = static_cast<uint16_t>(has);
    profile.width = width;
    return profile;
}

// Requires i < text.size(). A lone surrogate, or a high one at the end, comes back as itself with
// *units 1.
char32_t CodePointAt(std::u16string_view text, size_t i, size_t* units) {
    char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
        *units = 2;
        // Example: U+D840 U+DC0B gives 0x10000 + (0x40 << 10) + 0x0B = 0x2000B.
        return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    }
    *units = 1;
    return c;
}

bool IsLetter(char32_t c) {
    // Past U+FFFF only code points from 0x20000 to 0x3FFFF count.
    return c < 0x10000 ? (kCharClasses[c] & kLetter) != 0 : c >= 0x20000 && c <= 0x3FFFF;
}

// Meaningful only for a unit that IsDigitChar accepts; full-width digits count from U+FF10, the
// others from '0'.
int DigitValue(char16_t c) { return c >= 0xFF10 ? c - 0xFF10 : c - u'0'; }

int BracketPair(char16_t c, bool* opens) {
    // The kBracket test makes one of the two finds succeed, so at is a valid index into
    // kBracketPairs.
    if (!(kCharClasses[c] & kBracket)) return -1;
    size_t at = kOpenBrackets.find(c);
    *opens = at != std::u16string_view::npos;
    if (!*opens) at = kCloseBrackets.find(c);
    return kBracketPairs[at];
}

namespace {

bool IsClosing(char16_t c) { return kCharClasses[c] & kClosing; }
bool IsOpening(char16_t c) { return kCharClasses[c] & kOpening; }

Mark MarkOf(char16_t c) {
    switch (c) {
    case u'.': case 0x3002: case 0xFF0E: case 0xFF61: return Mark::Period;
    case u'?': case 0xFF1F: return Mark::Question;
    case u'!': case 0xFF01: return Mark::Exclamation;
    case 0x2026: case 0x2025: return Mark::Ellipsis;
    case u':': case 0xFF1A: return Mark::Colon;
    case u';': case 0xFF1B: return Mark::Semicolon;
    case u',': case 0x3001: case 0xFF0C: case 0xFF64: return Mark::Comma;
    case u'-': case 0xFF0D: case 0x2013: case 0x2014: case 0x2015: return Mark::Dash;
    default: return Mark::None;
    }
}

// "..." (three periods or more) or "・・・" read as one ellipsis.
bool IsDotRun(std::u16string_view run) {
    // Two periods are no ellipsis but two middle dots are; any three or more of '.', U+30FB or
    // U+FF0E are.
    if (run.size() < 2) return false;
    for (char16_t c : run)
        if (c != u'.' && c != 0x30FB && c != 0xFF0E) return false;
    return run.size() >= 3 || run == u"\u30FB\u30FB";
}

// The mark of a run of marks: "?!" is one mark, so is "…。"'s last piece.
Mark MarkOfRun(std::u16string_view run) {
    if (run.empty()) return Mark::None;
    // A run holding an ellipsis still ends on its last mark when that is another one: "…?" gives
    // Question, "…。" Ellipsis.
    if (IsDotRun(run) || run.find(0x2026) != std::u16string_view::npos || run.find(0x2025) != std::u16string_view::npos) {
        Mark last = MarkOf(run.back());
        return last == Mark::Ellipsis || last == Mark::Period || run.back() == 0x30FB ? Mark::Ellipsis : last;
    }
    bool question = false, exclamation = false;
    for (char16_t c : run) {
        Mark m = MarkOf(c);
        question |= m == Mark::Question;
        exclamation |= m == Mark::Exclamation;
    }
    // "?!" and "!?" both give QuestionExclamation; otherwise the last unit decides, so ",." is a
    // Period.
    if (question && exclamation) return Mark::QuestionExclamation;
    return MarkOf(run.back());
}

// The middle dot has no Mark of its own but joins runs so that IsDotRun can see it.
bool IsMarkChar(char16_t c) { return MarkOf(c) != Mark::None || c == 0x30FB; }

}  // namespace

const char* MarkName(Mark mark) {
    switch (mark) {
    case Mark::None: return "なし";
    case Mark::Period: return "句点";
    case Mark::Question: return "疑問符";
    case Mark::Exclamation: return "感嘆符";
    case Mark::QuestionExclamation: return "疑問符と感嘆符";
    case Mark::Ellipsis: return "三点リーダー";
    case Mark::Colon: return "コロン";
    case Mark::Semicolon: return "セミコロン";
    case Mark::Comma: return "読点";
    case Mark::Dash: return "ダッシュ";
    }
    return "?";
}

Mark EndMark(std::u16string_view text) {
    size_t end = text.size();
    while (end > 0) {
        char16_t c = text[end - 1];
        // A trailing '>' or ']' is dropped as a closing tag only when TagLength from the last '<'
        // or '[' reaches exactly to it; a ']' that fails is still dropped below as a closing
        // bracket.
        if (c == u'>' || c == u']') {  // a closing tag
            size_t open = text.find_last_of(c == u'>' ? u'<' : u'[', end - 1);
            if (open != std::u16string_view::npos && open + 1 < end && text[open + 1] == u'/' &&
                TagLength(text, open) == end - open) {
                end = open;
                continue;
            }
        }
        if (!IsSpaceChar(c) && !IsClosing(c)) break;
        --end;
    }
    size_t start = end;
    while (start > 0 && IsMarkChar(text[start - 1])) --start;
    return MarkOfRun(text.substr(start, end - start));
}

Mark StartMark(std::u16string_view text) {
    size_t start = 0;
    while (start < text.size()) {
        char16_t c = text[start];
        // '[' and '{' wait for the tag test, so "[b]" is skipped whole instead of leaving "b]" as
        // text.
        if (IsSpaceChar(c) || (IsOpening(c) && c != u'[' && c != u'{')) {
            ++start;
            continue;
        }
        // Closing tags are not skipped here; a '<' that starts no tag ends the skipping.
        if ((c == u'<' || c == u'[') && start + 1 < text.size() && text[start + 1] != u'/') {
            size_t length = TagLength(text, start);
            if (length > 0) {
                start += length;
                continue;
            }
        }
        if (c == u'[' || c == u'{') {
            ++start;
            continue;
        }
        break;
    }
    size_t end = start;
    while (end < text.size() && IsMarkChar(text[end])) ++end;
    std::u16string_view run = text.substr(start, end - start);
    if (run.empty()) return Mark::None;
    if (IsDotRun(run) || MarkOf(run.front()) == Mark::Ellipsis) return Mark::Ellipsis;
    // Otherwise only the first unit counts: a text starting "?!" gives Question.
    return MarkOfRun(run.substr(0, 1));
}

size_t TagLength(std::u16string_view text, size_t at) {
    char16_t open = text[at];
    char16_t close = open == u'<' ? u'>' : open == u'[' ? u']' : 0;
    if (close == 0) return 0;
    size_t i = at + 1;
    if (i < text.size() && text[i] == u'/') ++i;
    // A tag name starts with an ASCII letter, so "<3" or "[0]" is no tag.
    if (i >= text.size() || !IsAsciiLetter(text[i])) return 0;
    while (i < text.size() && (IsAsciiLetter(text[i]) || IsAsciiDigit(text[i]) || text[i] == u'_' || text[i] == u'-' ||
                               text[i] == u':'))
        ++i;
    if (i < text.size() && text[i] != close) {
        // attributes: "<font size=2>", "[color=red]"; a bracket's value starts with '='
        if (open == u'[' ? text[i] != u'=' : text[i] != u' ' && text[i] != u'=' && text[i] != u'/') return 0;
        while (i < text.size() && text[i] != close && text[i] != open && text[i] != u'\r' && text[i] != u'\n') ++i;
    }
    // Example: "<font size=2>" at 0 gives 13; an unclosed tag gives 0.
    return i < text.size() && text[i] == close ? i + 1 - at : 0;
}

size_t PlaceholderLength(std::u16string_view text, size_t at) {
    // "%%" is an escaped percent, so its first '%' gives 0.
    if (text[at] == u'%') return at + 1 < text.size() && text[at + 1] == u'%' ? 0 : PrintfLength(text, at);
    if (text[at] == u'{') return BraceLength(text, at);
    return 0;
}

void AppendQuoted(std::u16string_view text, std::string& detail) {
    detail += "\u201C";
    AppendUtf8(text, detail);
    detail += "\u201D";
}

// Both lists come by value, so sorting them leaves the caller's lists as they were.
bool DescribeDifference(std::vector<std::u16string> source, std::vector<std::u16string> translation,
                        std::string& detail) {
    std::sort(source.begin(), source.end());
    std::sort(translation.begin(), translation.end());
    // On equal lists detail is left untouched.
    if (source == translation) return false;
    std::vector<std::u16string> lost, added;
    // set_difference on sorted lists keeps repeats: source {"%s","%s"} against {"%s"} loses one
    // "%s".
    std::set_difference(source.begin(), source.end(), translation.begin(), translation.end(), std::back_inserter(lost));
    std::set_difference(translation.begin(), translation.end(), source.begin(), source.end(), std::back_inserter(added));
    auto list = [&](const char* label, const std::vector<std::u16string>& pieces) {
        if (pieces.empty()) return;
        // detail is cleared before the two calls, so the separator only falls between the two
        // lists, as in: 訳にない “%s”、訳だけにある “%d”.
        if (!detail.empty()) detail += "、";
        detail += label;
        for (const std::u16string& piece : pieces) {
            detail += ' ';
            AppendQuoted(piece, detail);
        }
    };
    detail.clear();
    list("訳にない", lost);
    list("訳だけにある", added);
    return true;
}

}  // namespace checks
