// The pieces a translation keeps as they are: numbers, tags, URLs and
// e-mail addresses; and the text that was not translated at all.
#include <algorithm>

#include "quillkit/checks/characters.h"
#include "quillkit/checks/text_checks.h"

using namespace checks;

namespace {

// A piece of the scanned text as an offset and a length in UTF-16 code units; Pieces turns each
// one back into a substring of that same text.
struct Span {
    size_t start, length;
};

// Only the text side is lowered before comparing, so prefix must be written in lower case. Returns
// false when fewer than prefix.size() units remain after at.
bool StartsWithNoCase(std::u16string_view text, size_t at, std::u16string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiLower(text[at + i]) != prefix[i]) return false;
    return true;
}

bool IsUrlChar(char16_t c) {
    // A URL runs over printable ASCII minus the listed quote and bracket marks, so a space, a
    // control, a non-ASCII character or "<" ends it.
    return c > 0x20 && c < 0x7F && std::u16string_view(u"<>\"'`{}|\\^").find(c) == std::u16string_view::npos;
}
bool IsMailLocalChar(char16_t c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || std::u16string_view(u"._%+-").find(c) != std::u16string_view::npos;
}
bool IsDomainChar(char16_t c) { return IsAsciiLetter(c) || IsAsciiDigit(c) || c == u'.' || c == u'-'; }

// Where the URLs and e-mail addresses stand. A URL ends before a space, a
// non-ASCII character or a mark that ends the sentence around it.
std::vector<Span> FindUrls(std::u16string_view text) {
    std::vector<Span> spans;
    if (text.find(u'@') == std::u16string_view::npos && text.find(u':') == std::u16string_view::npos &&
        text.find(u'.') == std::u16string_view::npos)
        return spans;
    // scannedTo is the end of the last piece found; a mail address's local part never reaches back
    // before it.
    size_t scannedTo = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        bool wordStart = i == 0 || !(IsAsciiLetter(text[i - 1]) || IsAsciiDigit(text[i - 1]));
        // A URL starts only at a word start. Or-ing 0x20 folds ASCII case, and the range f..w
        // holds the first letter of all four prefixes, a cheap filter before the string
        // comparisons.
        if (wordStart && (c | 0x20) >= u'f' && (c | 0x20) <= u'w' &&
            (StartsWithNoCase(text, i, u"http://") || StartsWithNoCase(text, i, u"https://") ||
             StartsWithNoCase(text, i, u"ftp://") || StartsWithNoCase(text, i, u"www."))) {
            size_t end = i;
            while (end < text.size() && IsUrlChar(text[end])) ++end;
            while (end > i && std::u16string_view(u".,:;!?)]").find(text[end - 1]) != std::u16string_view::npos) --end;
            spans.push_back({i, end - i});
            i = scannedTo = end;
            if (i >= text.size()) break;
            continue;
        }
        if (c != u'@') continue;
        size_t start = i;
        while (start > scannedTo && IsMailLocalChar(text[start - 1])) --start;
        size_t end = i + 1;
        while (end < text.size() && IsDomainChar(text[end])) ++end;
        while (end > i + 1 && (text[end - 1] == u'.' || text[end - 1] == u'-')) --end;
        std::u16string_view domain = text.substr(i + 1, end - i - 1);
        size_t dot = domain.rfind(u'.');
        if (start == i || dot == std::u16string_view::npos || dot == 0 || domain.size() - dot < 3) continue;
        spans.push_back({start, end - start});
        // end - 1 because the loop's ++i then lands exactly on end.
        i = scannedTo = end - 1;
    }
    return spans;
}

std::vector<std::u16string> Pieces(std::u16string_view text, const std::vector<Span>& spans) {
    std::vector<std::u16string> pieces;
    for (const Span& span : spans) pieces.emplace_back(text.substr(span.start, span.length));
    return pieces;
}

std::u16string TagName(std::u16string_view tag) {
    // Skips '<' or '[' and a '/' after it, then takes the run of letters, digits, '_', '-' and
    // ':', lowered: "<B class=x>" gives "b", "[/Color]" gives "color".
    size_t i = tag[1] == u'/' ? 2 : 1;
    std::u16string name;
    while (i < tag.size() && (IsAsciiLetter(tag[i]) || IsAsciiDigit(tag[i]) || tag[i] == u'_' || tag[i] == u'-' ||
                              tag[i] == u':'))
        name += AsciiLower(tag[i++]);
    return name;
}

// The tags of a text, without "<br>" (a line break, the other checks' own)
// unless asked. A square-bracket word is a tag when it has a value
// ("[color=red]"), is a closing tag, or its closing tag is in the text:
// "[Enter]" alone is prose.
std::vector<Span> FindTags(std::u16string_view text, bool withBreaks = false) {
    std::vector<Span> spans;
    if (text.find(u'<') == std::u16string_view::npos && text.find(u'[') == std::u16string_view::npos) return spans;
    std::vector<Span> candidates;
    std::vector<std::u16string> closed;
    // First pass: every tag TagLength accepts becomes a candidate, and the names of all square
    // closing tags are gathered, so an opener can match a closer before or after it.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'<' && text[i] != u'[') continue;
        size_t length = TagLength(text, i);
        if (length == 0) continue;
        std::u16string_view tag = text.substr(i, length);
        if (!withBreaks && TagName(tag) == u"br") {
            // Jumping to the tag's last unit (the loop adds one) keeps a '<' or '[' inside a tag
            // from starting another candidate.
            i += length - 1;
            continue;
        }
        if (tag[0] == u'[' && tag[1] == u'/') closed.push_back(TagName(tag));
        candidates.push_back({i, length});
        i += length - 1;
    }
    // Second pass: a square opener without '=' stays only if its name is among the gathered
    // closers; angle tags and closers always stay.
    for (const Span& span : candidates) {
        std::u16string_view tag = text.substr(span.start, span.length);
        if (tag[0] == u'[' && tag[1] != u'/' && tag.find(u'=') == std::u16string_view::npos &&
            std::find(closed.begin(), closed.end(), TagName(tag)) == closed.end())
            continue;
        spans.push_back(span);
    }
    return spans;
}

// The first tag that does not close what is open (or stays open), or an
// empty view when the tags nest properly.
std::u16string_view UnbalancedTag(std::u16string_view text, const std::vector<Span>& tags) {
    // The stack of open tags; empty elements ("<x/>"), "img" and "hr" never go on it.
    std::vector<std::u16string_view> open;
    for (const Span& span : tags) {
        std::u16string_view tag = text.substr(span.start, span.length);
        bool closing = tag[1] == u'/';
        std::u16string name = TagName(tag);
        if (!closing) {
            bool empty = tag.size() > 2 && tag[tag.size() - 2] == u'/';
            if (!empty && name != u"img" && name != u"hr") open.push_back(tag);
            continue;
        }
        // A closer that differs from the innermost open tag is returned: "<b><i></b>" gives
        // "</b>". Otherwise the innermost tag left open is returned.
        if (open.empty() || TagName(open.back()) != name) return tag;
        open.pop_back();
    }
    return open.empty() ? std::u16string_view() : open.back();
}

}  // namespace

bool HasWordsToTranslate(std::u16string_view text) {
    std::vector<Span> skipped = FindUrls(text);
    std::vector<Span> tags = FindTags(text);
    skipped.insert(skipped.end(), tags.begin(), tags.end());
    int letters = 0;
    for (size_t i = 0; i < text.size();) {
        auto inside = std::find_if(skipped.begin(), skipped.end(),
                                   [&](const Span& s) { return i >= s.start && i < s.start + s.length; });
        if (inside != skipped.end()) {
            i = inside->start + inside->length;
            continue;
        }
        size_t placeholder = PlaceholderLength(text, i);
        if (placeholder > 0) {
            i += placeholder;
            continue;
        }
        size_t units;
        if (IsLetter(CodePointAt(text, i, &units)) && ++letters >= 2) return true;
        i += units;
    }
    return false;
}

namespace {

// Calls start(position) at each number and add(unit) for each of its units,
// normalised: ASCII digits, no thousands separators, "." for the decimal point.
template <typename Start, typename Add>
void ScanNumbers(std::u16string_view text, Start start, Add add) {
    auto digitsAt = [&](size_t at, size_t count) {
        for (size_t k = 0; k < count; ++k)
            if (at + k >= text.size() || !IsDigitChar(text[at + k])) return false;
        return true;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        uint16_t bits = ClassOf(text[i]);
        // Placeholders and tags are skipped whole, so digits inside them are no numbers.
        if (!(bits & (kDigit | kPlaceholderStart | kTagStart))) continue;
        size_t skip = PlaceholderLength(text, i);
        if (skip == 0 && (bits & kTagStart)) skip = TagLength(text, i);
        if (skip > 0) {
            i += skip - 1;
            continue;
        }
        if (!(bits & kDigit)) continue;
        start(i);
        bool point = false;
        while (i < text.size()) {
            if (IsDigitChar(text[i])) {
                add(static_cast<char16_t>(u'0' + DigitValue(text[i])));
                ++i;
            } else if ((text[i] == u',' || text[i] == 0xFF0C) && digitsAt(i + 1, 3) && !digitsAt(i + 4, 1)) {
                ++i;  // a thousands separator
            } else if ((text[i] == u'.' || text[i] == 0xFF0E) && digitsAt(i + 1, 1) && !point) {
                add(u'.');
                point = true;
                ++i;
            } else {
                break;
            }
        }
        // Steps back onto the last unit read so the loop's ++i looks at the unit that ended the
        // number.
        --i;
    }
}

// The numbers of a text as a multiset, in three words: equal multisets give
// equal fingerprints, so only a difference needs the numbers themselves.
struct Fingerprint {
    // sum and mixed fold in each number's hash by addition and by exclusive or, so the order of
    // the numbers does not matter.
    uint64_t count = 0, sum = 0, mixed = 0;
    bool operator==(const Fingerprint& o) const { return count == o.count && sum == o.sum && mixed == o.mixed; }
};

Fingerprint NumbersFingerprint(std::u16string_view text) {
    Fingerprint print;
    uint64_t hash = 0;
    // Folds the number just ended; before the first number count is 0, so nothing is folded.
    auto finish = [&] {
        if (print.count == 0) return;
        print.sum += hash;
        print.mixed ^= hash * 0x9E3779B97F4A7C15u;
    };
    // Each start finishes the previous number and resets the hash; the finish after the scan
    // covers the last one.
    ScanNumbers(text, [&](size_t) { finish(); ++print.count; hash = 0xCBF29CE484222325u; },
                [&](char16_t c) { hash = (hash ^ c) * 0x100000001B3u; });
    finish();
    return print;
}

}  // namespace

std::vector<std::u16string> NumbersIn(std::u16string_view text) {
    std::vector<std::u16string> numbers;
    ScanNumbers(text, [&](size_t) { numbers.emplace_back(); }, [&](char16_t c) { numbers.back() += c; });
    return numbers;
}

std::vector<std::u16string> UrlsIn(std::u16string_view text) { return Pieces(text, FindUrls(text)); }
std::vector<std::u16string> MarkupTagsIn(std::u16string_view text) { return Pieces(text, FindTags(text)); }

std::vector<std::pair<size_t, size_t>> MarkupTagSpans(std::u16string_view text) {
    std::vector<std::pair<size_t, size_t>> spans;
    for (const Span& span : FindTags(text, true)) spans.emplace_back(span.start, span.length);
    return spans;
}

bool CheckUnchanged(const TextPair& texts, std::string& detail) {
    // Identical texts count only with at least two letters outside URLs, tags and placeholders, so
    // codes and bare links copied across are not reported.
    if (texts.source != texts.translation || !HasWordsToTranslate(texts.source)) return false;
    detail = "訳が原文と同じです";
    return true;
}

bool CheckNumbers(const TextPair& texts, std::string& detail) {
    if (!texts.EitherHas(kDigit)) return false;
    // Only when the fingerprints differ are the number lists built to describe the difference.
    if (NumbersFingerprint(texts.source) == NumbersFingerprint(texts.translation)) return false;
    return DescribeDifference(NumbersIn(texts.source), NumbersIn(texts.translation), detail);
}

bool CheckUrls(const TextPair& texts, std::string& detail) {
    if (!texts.EitherHas(kUrlHint)) return false;
    return DescribeDifference(UrlsIn(texts.source), UrlsIn(texts.translation), detail);
}

bool CheckMarkup(const TextPair& texts, std::string& detail) {
    if (!texts.EitherHas(kTagStart)) return false;
    std::u16string_view source = texts.source, translation = texts.translation;
    std::vector<Span> sourceTags = FindTags(source), translationTags = FindTags(translation);
    if (sourceTags.empty() && translationTags.empty()) return false;
    if (DescribeDifference(Pieces(source, sourceTags), Pieces(translation, translationTags), detail)) return true;
    std::u16string_view unbalanced = UnbalancedTag(translation, translationTags);
    // A nesting fault counts only when DescribeDifference found none and the source's own tags
    // nest properly.
    if (unbalanced.empty() || !UnbalancedTag(source, sourceTags).empty()) return false;
    detail = "訳でタグの対が崩れています: ";
    AppendQuoted(unbalanced, detail);
    return true;
}
