// Marks, brackets and spacing: the checks that look at the text's shape
// character by character.
#include <algorithm>
#include <utility>

#include "quillkit/checks/characters.h"
#include "quillkit/checks/text_checks.h"

using namespace checks;

namespace {

// The bracket pairs; a half-width opening may close with its full-width
// partner and the reverse. Index of the pair in *pair, whether it opens.
bool BracketOf(char16_t c, int* pair, bool* opens) {
    static const std::u16string_view kOpen =
        u"([{\uFF08\uFF3B\uFF5B\u300C\uFF62\u300E\u3010\u3014\u3008\u300A\u3016\u3018";
    static const std::u16string_view kClose =
        u")]}\uFF09\uFF3D\uFF5D\u300D\uFF63\u300F\u3011\u3015\u3009\u300B\u3017\u3019";
    // the pair each position belongs to: full-width and half-width alike
    static const int kPair[] = {0, 1, 2, 0, 1, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10};
    size_t at = kOpen.find(c);
    *opens = at != std::u16string_view::npos;
    if (!*opens) at = kClose.find(c);
    if (at == std::u16string_view::npos) return false;
    *pair = kPair[at];
    return true;
}

// The first bracket that closes nothing open, or that stays open; 0 when balanced.
char16_t UnbalancedBracket(std::u16string_view text) {
    std::vector<std::pair<int, char16_t>> open;
    for (char16_t c : text) {
        int pair;
        bool opens;
        if (c < 0x80 && c != u'(' && c != u')' && c != u'[' && c != u']' && c != u'{' && c != u'}') continue;
        if (!BracketOf(c, &pair, &opens)) continue;
        if (opens) {
            open.push_back({pair, c});
        } else if (open.empty() || open.back().first != pair) {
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
    size_t first = text.find_first_not_of(u' '), last = text.find_last_not_of(u' ');
    if (first == std::u16string_view::npos) return 0;
    int runs = 0;
    for (size_t i = text.find(u"  ", first); i != std::u16string_view::npos && i < last; i = text.find(u"  ", i)) {
        ++runs;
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
            if (!IsBlank(text[i])) previous = {};
            i += units;
            continue;
        }
        size_t start = i;
        while (i < text.size() && IsLetter(CodePointAt(text, i, &units))) i += units;
        std::u16string_view word = text.substr(start, i - start);
        bool same = previous.size() == word.size();
        for (size_t k = 0; same && k < word.size(); ++k) same = AsciiLower(previous[k]) == AsciiLower(word[k]);
        if (same) return word;
        previous = word;
    }
    return {};
}

}  // namespace

bool CheckBrackets(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    char16_t bracket = UnbalancedBracket(translation);
    if (bracket == 0 || UnbalancedBracket(source) != 0) return false;
    detail = "訳の括弧が対になっていません: ";
    AppendQuoted(std::u16string_view(&bracket, 1), detail);
    return true;
}

bool CheckEndPunctuation(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    return CompareMarks(EndMark(source), EndMark(translation), "末尾", detail);
}

bool CheckStartPunctuation(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    return CompareMarks(StartMark(source), StartMark(translation), "先頭", detail);
}

bool CheckDoubledWord(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    if (translation.find(u' ') == std::u16string_view::npos && translation.find(u'\t') == std::u16string_view::npos &&
        translation.find(u'\x3000') == std::u16string_view::npos)
        return false;
    std::u16string_view word = DoubledWord(translation);
    if (word.empty() || !DoubledWord(source).empty()) return false;
    detail = "同じ語が続いています: ";
    AppendQuoted(word, detail);
    return true;
}

bool CheckTabs(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    auto tabs = [](std::u16string_view text) { return std::count(text.begin(), text.end(), u'\t'); };
    long s = tabs(source), t = tabs(translation);
    if (s == t) return false;
    detail = "TAB の数: 原文 " + std::to_string(s) + "、訳 " + std::to_string(t);
    return true;
}

bool CheckDoubleSpace(std::u16string_view source, std::u16string_view translation, std::string& detail) {
    int t = InnerDoubleSpaces(translation);
    if (t == 0 || t <= InnerDoubleSpaces(source)) return false;
    detail = "訳の中に連続した空白が " + std::to_string(t) + " 箇所あります";
    return true;
}
