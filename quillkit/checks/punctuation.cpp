// Marks, brackets and spacing: the checks that look at the text's shape
// character by character.
#include <algorithm>
#include <utility>

#include "quillkit/checks/characters.h"
#include "quillkit/checks/text_checks.h"

using namespace checks;

namespace {

// The first bracket that closes nothing open, or that stays open; 0 when balanced.
char16_t UnbalancedBracket(std::u16string_view text) {
    // A stack of open brackets by pair number; each closer must match the innermost one.
    std::vector<std::pair<int, char16_t>> open;
    for (char16_t c : text) {
        bool opens;
        int pair = BracketPair(c, &opens);
        if (pair < 0) continue;
        if (opens) {
            open.push_back({pair, c});
        } else if (open.empty() || open.back().first != pair) {
            // A closer with nothing open, or of another pair, is returned: "(a]" gives ']'.
            // Otherwise the innermost bracket left open, such as '(' for "((a)".
            return c;
        } else {
            open.pop_back();
        }
    }
    return open.empty() ? 0 : open.back().second;
}

bool CompareMarks(Mark source, Mark translation, const char* where, std::string& detail) {
    if (source == translation) return false;
    detail = std::string("原文の") + where + "は" + MarkName(source) + "、訳は" + MarkName(translation);
    return true;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000; }

// Runs of two spaces or more between other characters.
int InnerDoubleSpaces(std::u16string_view text) {
    // Runs before the first and after the last non-space never count; only ASCII spaces are seen.
    size_t first = text.find_first_not_of(u' '), last = text.find_last_not_of(u' ');
    if (first == std::u16string_view::npos) return 0;
    int runs = 0;
    for (size_t i = text.find(u"  ", first); i != std::u16string_view::npos && i < last; i = text.find(u"  ", i)) {
        ++runs;
        // Jumping past the run counts it once however long: "a  b   c " gives 2.
        i = text.find_first_not_of(u' ', i);
    }
    return runs;
}

// The first word that follows itself with only blanks between ("the the"),
// compared without regard to case; empty when none.
std::u16string_view DoubledWord(std::u16string_view text) {
    std::u16string_view previous;  // the last word while only blanks follow it
    for (size_t i = 0; i < text.size();) {
        size_t units;
        if (!IsLetter(CodePointAt(text, i, &units))) {
            // Any non-blank non-letter, such as a comma, breaks the pair: "the, the" is not
            // doubled.
            if (!IsBlank(text[i])) previous = {};
            i += units;
            continue;
        }
        size_t start = i;
        while (i < text.size() && IsLetter(CodePointAt(text, i, &units))) i += units;
        std::u16string_view word = text.substr(start, i - start);
        bool same = previous.size() == word.size();
        // Only ASCII case is folded.
        for (size_t k = 0; same && k < word.size(); ++k) same = AsciiLower(previous[k]) == AsciiLower(word[k]);
        if (same) return word;
        previous = word;
    }
    return {};
}

}  // namespace

bool CheckBrackets(const TextPair& texts, std::string& detail) {
    if (!(texts.translationProfile.has & kBracket)) return false;
    char16_t bracket = UnbalancedBracket(texts.translation);
    // Reported only when the source itself is balanced.
    if (bracket == 0 || UnbalancedBracket(texts.source) != 0) return false;
    detail = "訳の括弧が対になっていません: ";
    AppendQuoted(std::u16string_view(&bracket, 1), detail);
    return true;
}

bool CheckEndPunctuation(const TextPair& texts, std::string& detail) {
    return CompareMarks(EndMark(texts.source), EndMark(texts.translation), "末尾", detail);
}

bool CheckStartPunctuation(const TextPair& texts, std::string& detail) {
    return CompareMarks(StartMark(texts.source), StartMark(texts.translation), "先頭", detail);
}

bool CheckDoubledWord(const TextPair& texts, std::string& detail) {
    if (!(texts.translationProfile.has & kSpace)) return false;
    std::u16string_view word = DoubledWord(texts.translation);
    if (word.empty() || !DoubledWord(texts.source).empty()) return false;
    detail = "同じ語が続いています: ";
    AppendQuoted(word, detail);
    return true;
}

bool CheckTabs(const TextPair& texts, std::string& detail) {
    if (!texts.EitherHas(kTab)) return false;
    auto tabs = [](std::u16string_view text) { return std::count(text.begin(), text.end(), u'\t'); };
    long s = tabs(texts.source), t = tabs(texts.translation);
    if (s == t) return false;
    detail = "TAB の数: 原文 " + std::to_string(s) + "、訳 " + std::to_string(t);
    return true;
}

bool CheckDoubleSpace(const TextPair& texts, std::string& detail) {
    if (!(texts.translationProfile.has & kAsciiSpace)) return false;
    int t = InnerDoubleSpaces(texts.translation);
    // Only more inner runs than the source is a problem.
    if (t == 0 || t <= InnerDoubleSpaces(texts.source)) return false;
    detail = "訳の中に連続した空白が " + std::to_string(t) + " 箇所あります";
    return true;
}
