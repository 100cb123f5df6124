#include "quillkit/checks.h"

#include <algorithm>

#include "quillkit/text_forms.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\x3000'; }

}  // namespace

// A space flag is not taken: "100% sure" is prose, not "% s".
size_t PrintfLength(std::u16string_view text, size_t at) {
    size_t i = at + 1;
    auto digits = [&] {
        while (i < text.size() && IsDigit(text[i])) ++i;
    };
    size_t start = i;
    digits();
    if (i > start && i < text.size() && text[i] == u'$')
        ++i;
    else
        i = start;
    while (i < text.size() && std::u16string_view(u"-+#0'").find(text[i]) != std::u16string_view::npos) ++i;
    if (i < text.size() && text[i] == u'*') ++i; else digits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (i < text.size() && text[i] == u'*') ++i; else digits();
    }
    for (std::u16string_view length : {u"hh", u"ll", u"I64", u"I32", u"h", u"l", u"L", u"q", u"j", u"z", u"t"}) {
        if (text.substr(i, length.size()) == length) {
            i += length.size();
            break;
        }
    }
    if (i < text.size() && std::u16string_view(u"diouxXeEfFgGaAcCsSpn").find(text[i]) != std::u16string_view::npos)
        return i + 1 - at;
    return 0;
}

size_t BraceLength(std::u16string_view text, size_t at) {
    size_t j = at + 1;
    while (j < text.size() && IsWordChar(text[j])) ++j;
    if (j == at + 1) return 0;
    if (j < text.size() && (text[j] == u':' || text[j] == u','))
        while (j < text.size() && text[j] != u'}' && text[j] != u'{') ++j;
    return j < text.size() && text[j] == u'}' ? j + 1 - at : 0;
}

namespace {

std::string Join(const std::vector<std::u16string>& items) {
    std::string out;
    for (const std::u16string& item : items) {
        if (!out.empty()) out += ' ';
        AppendUtf8(item, out);
    }
    return out.empty() ? "(なし)" : out;
}

std::string Quoted(std::u16string_view chars) {
    std::string out = "\"";
    AppendUtf8(chars, out);
    return out + "\"";
}

}  // namespace

const char* CheckKindName(CheckKind kind) {
    switch (kind) {
    case CheckKind::LineBreaks: return "line-breaks";
    case CheckKind::PrintfPlaceholders: return "printf";
    case CheckKind::BracePlaceholders: return "placeholders";
    case CheckKind::EmptyTranslation: return "empty";
    case CheckKind::LeadingSpace: return "leading-space";
    case CheckKind::TrailingSpace: return "trailing-space";
    case CheckKind::OutsideCodePage: return "code-page";
    case CheckKind::MissingInTranslation: return "missing-translation";
    case CheckKind::MissingInSource: return "missing-source";
    }
    return "?";
}

int CountLineBreaks(std::u16string_view text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r') {
            ++count;
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            ++count;
        } else if (c == u'<' && (text.substr(i, 4) == u"<br>" || text.substr(i, 4) == u"<BR>")) {
            ++count;  // what the writer turns into CR LF
            i += 3;
        }
    }
    return count;
}

std::vector<std::u16string> PrintfPlaceholders(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (size_t i = text.find(u'%'); i != std::u16string_view::npos; i = text.find(u'%', i)) {
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        size_t length = PrintfLength(text, i);
        if (length > 0) found.emplace_back(text.substr(i, length));
        i += std::max<size_t>(length, 1);
    }
    return found;
}

std::vector<std::u16string> BracePlaceholders(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'{') continue;
        if (i + 1 < text.size() && text[i + 1] == u'{') {
            ++i;
            continue;
        }
        size_t length = BraceLength(text, i);
        if (length > 0) {
            found.emplace_back(text.substr(i, length));
            i += length - 1;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

int CheckTranslation(std::u16string_view source, std::u16string_view translation,
                     std::vector<CheckProblem>& problems) {
    const size_t before = problems.size();
    if (!source.empty() && translation.empty()) {
        problems.push_back({CheckKind::EmptyTranslation, "訳が空です"});
        return 1;
    }
    int sourceBreaks = CountLineBreaks(source), translationBreaks = CountLineBreaks(translation);
    if (sourceBreaks != translationBreaks)
        problems.push_back({CheckKind::LineBreaks, "原文 " + std::to_string(sourceBreaks) + "、訳 " +
                                                       std::to_string(translationBreaks)});

    if (source.find(u'%') != std::u16string_view::npos || translation.find(u'%') != std::u16string_view::npos) {
        // Numbered ones may move and repeat; the others take their arguments in order.
        auto split = [](std::vector<std::u16string> all, std::vector<std::u16string>& numbered) {
            std::vector<std::u16string> plain;
            for (std::u16string& p : all)
                (p.find(u'$') != std::u16string::npos ? numbered : plain).push_back(std::move(p));
            std::sort(numbered.begin(), numbered.end());
            numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
            return plain;
        };
        std::vector<std::u16string> sourceNumbered, translationNumbered;
        std::vector<std::u16string> sourcePlain = split(PrintfPlaceholders(source), sourceNumbered);
        std::vector<std::u16string> translationPlain = split(PrintfPlaceholders(translation), translationNumbered);
        if (sourcePlain != translationPlain || sourceNumbered != translationNumbered) {
            std::vector<std::u16string> s = PrintfPlaceholders(source), t = PrintfPlaceholders(translation);
            problems.push_back({CheckKind::PrintfPlaceholders, "原文 " + Join(s) + "、訳 " + Join(t)});
        }
    }
    if (source.find(u'{') != std::u16string_view::npos || translation.find(u'{') != std::u16string_view::npos) {
        std::vector<std::u16string> s = BracePlaceholders(source), t = BracePlaceholders(translation);
        if (s != t)
            problems.push_back({CheckKind::BracePlaceholders, "原文 " + Join(s) + "、訳 " + Join(t)});
    }
    if (!translation.empty()) {
        bool sourceLeading = !source.empty() && IsBlank(source.front());
        bool translationLeading = IsBlank(translation.front());
        if (sourceLeading != translationLeading)
            problems.push_back({CheckKind::LeadingSpace, translationLeading ? "訳で増えています" : "訳でなくなっています"});
        bool sourceTrailing = !source.empty() && IsBlank(source.back());
        bool translationTrailing = IsBlank(translation.back());
        if (sourceTrailing != translationTrailing)
            problems.push_back({CheckKind::TrailingSpace, translationTrailing ? "訳で増えています" : "訳でなくなっています"});
    }
    std::u16string outside = CharactersOutsideCodePage(translation);
    if (!outside.empty())
        problems.push_back({CheckKind::OutsideCodePage, Quoted(outside)});
    return static_cast<int>(problems.size() - before);
}
