// The text as a whole: its sentences, its kind of line break, its width on
// screen.
#include <algorithm>

#include "quillkit/checks/characters.h"
#include "quillkit/checks/text_checks.h"

using namespace checks;

namespace {

bool IsSentenceEnd(char16_t c) {
    return (ClassOf(c) & kEndMark) && !(c == 0x2026 || c == 0x2025 || c == 0x30FB);
}
bool IsEllipsisPart(char16_t c) { return c == 0x2026 || c == 0x2025 || c == 0x30FB; }
bool IsCloser(char16_t c) {
    return std::u16string_view(u"\"')]\u201D\u2019\u300D\u300F\u3011\uFF09\uFF63").find(c) != std::u16string_view::npos;
}

// "<br>", "<BR>", "<br/>", "<br />": a line break written out.
int LiteralBreaks(std::u16string_view text) {
    int count = 0;
    for (size_t i = text.find(u'<'); i != std::u16string_view::npos; i = text.find(u'<', i + 1)) {
        if (i + 3 >= text.size() || AsciiLower(text[i + 1]) != u'b' || AsciiLower(text[i + 2]) != u'r') continue;
        size_t j = i + 3;
        while (j < text.size() && text[j] == u' ') ++j;
        if (j < text.size() && text[j] == u'/') ++j;
        if (j < text.size() && text[j] == u'>') ++count;
    }
    return count;
}

int ControlBreaks(std::u16string_view text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++count;
    }
    return count;
}

// Markup at text[i] and its length, 0 when none: a tag in angle brackets,
// or one in square brackets that has a value ("[color=red]"), closes, or is
// closed later on ("[b]" ... "[/b]"); "[Enter]" alone is prose.
size_t MarkupLength(std::u16string_view text, size_t i) {
    if (text[i] != u'<' && text[i] != u'[') return 0;
    size_t length = TagLength(text, i);
    if (length == 0 || text[i] == u'<' || text[i + 1] == u'/') return length;
    std::u16string_view tag = text.substr(i, length);
    if (tag.find(u'=') != std::u16string_view::npos) return length;
    std::u16string_view name = tag.substr(1, tag.size() - 2);
    for (size_t at = text.find(u"[/", i + length); at != std::u16string_view::npos; at = text.find(u"[/", at + 2)) {
        std::u16string_view closing = text.substr(at + 2, name.size() + 1);
        if (closing.size() != name.size() + 1 || closing.back() != u']') continue;
        size_t k = 0;
        while (k < name.size() && AsciiLower(closing[k]) == AsciiLower(name[k])) ++k;
        if (k == name.size()) return length;
    }
    return 0;
}

bool IsClosingTag(std::u16string_view text, size_t i, size_t length) {
    return length > 0 && text[i + 1] == u'/';
}

// "<br>", "<BR>", "<br/>", "<br />" at text[i], as a tag of the given length.
bool IsBreakTag(std::u16string_view text, size_t i, size_t length) {
    return length >= 4 && text[i] == u'<' && AsciiLower(text[i + 1]) == u'b' && AsciiLower(text[i + 2]) == u'r' &&
           (text[i + 3] == u'>' || text[i + 3] == u' ' || text[i + 3] == u'/');
}

}  // namespace

// A mark ends a sentence when words came before it and it is full-width, or
// it is followed (after closing quotes and closing tags) by the end of the
// text, a line break (a control or "<br>"), or what follows a closing tag
// directly, or spaces or opening tags and then no lower-case letter. An
// ellipsis ends none. Tags are no words; placeholders are.
int SentenceCount(std::u16string_view text) {
    bool seenWords = false, boundary = false;
    int sentences = 0;
    auto word = [&] {
        if (!seenWords) sentences = 1;
        if (boundary) ++sentences;
        seenWords = true;
        boundary = false;
    };
    for (size_t i = 0; i < text.size();) {
        char16_t c = text[i];
        if (IsSentenceEnd(c) || IsEllipsisPart(c)) {
            size_t end = i;
            bool fullWidth = false, ellipsis = false;
            while (end < text.size() && (IsSentenceEnd(text[end]) || IsEllipsisPart(text[end]))) {
                fullWidth |= text[end] >= 0x80;
                ellipsis |= IsEllipsisPart(text[end]);
                ++end;
            }
            // "...", "…" and "・・・" trail off inside a sentence
            ellipsis |= end - i >= 2 && text.substr(i, end - i).find_first_not_of(u'.') == std::u16string_view::npos;
            // what closes with the sentence: quotes, brackets and tags
            bool closedTag = false, lineBreak = false;
            for (;;) {
                while (end < text.size() && IsCloser(text[end])) ++end;
                size_t length = end < text.size() ? MarkupLength(text, end) : 0;
                if (!IsClosingTag(text, end, length)) {
                    lineBreak = IsBreakTag(text, end, length);
                    break;
                }
                closedTag = true;
                end += length;
            }
            if (!ellipsis && seenWords) {
                if (fullWidth || lineBreak || end == text.size() || text[end] == u'\r' || text[end] == u'\n') {
                    boundary = true;
                } else {
                    // spaces and opening tags: "Hi. Bye", "Got it![color=red]Cursed!"
                    size_t next = end;
                    while (next < text.size()) {
                        size_t length = MarkupLength(text, next);
                        if (length == 0 && !IsSpaceChar(text[next])) break;
                        lineBreak |= IsBreakTag(text, next, length) || text[next] == u'\r' || text[next] == u'\n';
                        next += std::max<size_t>(length, 1);
                    }
                    if (next == end)  // "Level up![/color]Next", not "1.5"
                        boundary = closedTag;
                    else  // "e.g. this": a lower-case word goes on with the sentence
                        boundary = lineBreak || next == text.size() || !(text[next] >= u'a' && text[next] <= u'z');
                }
            }
            i = end;
            continue;
        }
        if (ClassOf(c) & (kTagStart | kPlaceholderStart)) {
            if (size_t length = MarkupLength(text, i)) {
                i += length;
                continue;
            }
            if (size_t length = PlaceholderLength(text, i)) {
                word();
                i += length;
                continue;
            }
        }
        size_t units;
        char32_t point = CodePointAt(text, i, &units);
        if (IsLetter(point) || IsDigitChar(point)) word();
        i += units;
    }
    return sentences;
}

int DisplayWidth(std::u16string_view text) { return ProfileOf(text).width; }

bool CheckSentenceCount(const TextPair& texts, std::string& detail) {
    // A side without words has no sentences to merge or lose (a lone U+0000
    // or a mark for a word is other kinds' business); without a final mark
    // on either side, both are one sentence.
    if (!(texts.sourceProfile.has & (kLetter | kDigit)) || !(texts.translationProfile.has & (kLetter | kDigit)))
        return false;
    if (!texts.EitherHas(kEndMark)) return false;
    int s = SentenceCount(texts.source), t = SentenceCount(texts.translation);
    if (s == t) return false;
    detail = "文の数: 原文 " + std::to_string(s) + "、訳 " + std::to_string(t);
    return true;
}

int LineBreakForms(std::u16string_view text) {
    int forms = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            forms |= kBreakLf;
        } else if (text[i] == u'\r') {
            bool pair = i + 1 < text.size() && text[i + 1] == u'\n';
            forms |= pair ? kBreakCrLf : kBreakCr;
            i += pair;
        }
    }
    return forms;
}

std::string LineBreakFormNames(int forms) {
    std::string names;
    for (auto [form, name] : {std::pair<int, const char*>{kBreakCrLf, "CR LF"}, {kBreakLf, "LF"}, {kBreakCr, "CR"}}) {
        if (!(forms & form)) continue;
        if (!names.empty()) names += "、";
        names += name;
    }
    return names;
}

bool CheckLineBreakStyle(const TextPair& texts, std::string& detail) {
    std::u16string_view source = texts.source, translation = texts.translation;
    if (texts.EitherHas(kTagStart)) {
        int sourceLiteral = LiteralBreaks(source), translationLiteral = LiteralBreaks(translation);
        if (translationLiteral > 0 && sourceLiteral == 0 && ControlBreaks(source) > 0) {
            detail = "原文は改行、訳は文字どおりの <br> です (ゲームには <br> と表示されます)";
            return true;
        }
        if (sourceLiteral > 0 && ControlBreaks(source) == 0 && translationLiteral == 0 &&
            ControlBreaks(translation) > 0) {
            detail = "原文は <br>、訳は改行です";
            return true;
        }
    }
    // The control breaks: where the source breaks lines one way, a break of
    // another form in the translation (a spreadsheet saves CR LF as LF).
    if (!(texts.sourceProfile.has & texts.translationProfile.has & kLineBreak)) return false;
    int sourceForms = LineBreakForms(source);
    if (sourceForms != kBreakCrLf && sourceForms != kBreakLf && sourceForms != kBreakCr) return false;
    int other = LineBreakForms(translation) & ~sourceForms;
    if (other == 0) return false;
    detail = "原文の改行は " + LineBreakFormNames(sourceForms) + "、訳には " + LineBreakFormNames(other) + " があります";
    return true;
}

bool CheckLengthRatio(const TextPair& texts, std::string& detail) {
    int s = texts.sourceProfile.width, t = texts.translationProfile.width;
    if (texts.source.empty() || t <= s * kLengthRatioFactor + kLengthRatioSlack) return false;
    detail = "訳が長すぎます: 幅 原文 " + std::to_string(s) + "、訳 " + std::to_string(t) + " (" +
             std::to_string(kLengthRatioFactor) + " 倍 + " + std::to_string(kLengthRatioSlack) + " まで)";
    return true;
}
