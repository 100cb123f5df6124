/*
 * Reads the hand-written project file into ordered sections, each a name pattern with limits and
 * skipped check kinds, and applies them to entries. ParseProjectFile fills a ProjectFile;
 * LimitsFor then merges every section whose pattern NameMatches accepts for one name. KindsFor
 * removes the merged skipped kinds from a set of check kinds, and CheckLimits measures a
 * translation with CharacterCount, CodePageBytes and LineCount, appending a problem for each limit
 * exceeded. DescribeLimits renders the same limits for display.
 */
#include "quillkit/checks/project_file.h"

#include <algorithm>

#include "common/sjis.h"
#include "quillkit/checks.h"
#include "quillkit/text_forms.h"

namespace {

std::string_view Trim(std::string_view text) {
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return {};
    // Trims blanks and tabs only; an all-blank text gives an empty view.
    return text.substr(start, text.find_last_not_of(" \t") + 1 - start);
}

std::string Quote(std::string_view text) { return "\u201C" + std::string(text) + "\u201D"; }

// A value without its trailing comment (" # ..." or " ; ...").
std::string_view WithoutComment(std::string_view value) {
    // Starts at 1 so a '#' or ';' must follow a blank or tab: " 8 # buttons" loses its comment,
    // "#8" stays whole.
    for (size_t i = 1; i < value.size(); ++i)
        if ((value[i] == '#' || value[i] == ';') && (value[i - 1] == ' ' || value[i - 1] == '\t'))
            return value.substr(0, i);
    return value;
}

bool ParseLimit(std::string_view value, long& limit) {
    // Nine digits at most keep the value within 0..999999999, so stol cannot overflow; signs,
    // blanks and an empty value are refused.
    if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    limit = std::stol(std::string(value));
    return true;
}

}  // namespace

bool NameLimits::Skips(std::string_view kind) const { return std::find(skip.begin(), skip.end(), kind) != skip.end(); }

NameLimits ProjectFile::LimitsFor(std::string_view name) const {
    NameLimits applied;
    // Sections apply in file order: a set limit replaces an earlier one, kNoLimit leaves it, and
    // skipped kinds are added without duplicates.
    for (const ProjectSection& section : sections) {
        if (!NameMatches(section.pattern, name)) continue;
        const NameLimits& limits = section.limits;
        if (limits.maxChars != kNoLimit) applied.maxChars = limits.maxChars;
        if (limits.maxBytes != kNoLimit) applied.maxBytes = limits.maxBytes;
        if (limits.maxLines != kNoLimit) applied.maxLines = limits.maxLines;
        for (const std::string& kind : limits.skip)
            if (!applied.Skips(kind)) applied.skip.push_back(kind);
    }
    return applied;
}

bool ParseProjectFile(std::string_view text, const std::function<bool(std::string_view)>& isKind,
                      ProjectFile& project, int& errorLine, std::string& error) {
    // Cleared first, so after a failure project holds the sections read before the bad line.
    project.sections.clear();
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int lineNumber = 0;
    auto fail = [&](std::string message) {
        errorLine = lineNumber;
        error = std::move(message);
        return false;
    };
    std::vector<std::string> keysSeen;  // of the current section
    // The lineNumber == 0 clause makes an empty text one empty line; a final '\n' adds no extra
    // line.
    for (size_t at = 0; at < text.size() || lineNumber == 0;) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(at, end - at);
        at = end + 1;
        ++lineNumber;
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        std::u16string units;
        // Every line, comments included, must be valid UTF-8; the converted units are not used
        // further.
        if (!FromUtf8(raw, units)) return fail("UTF-8 として読めない文字があります");
        std::string_view line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line.back() != ']') return fail("節の見出しは [名前のパターン] と書きます");
            std::string_view written = line.substr(1, line.size() - 2);
            ProjectSection section;
            section.line = lineNumber;
            size_t bad = 0;
            if (written.empty()) return fail("名前のパターンが空です");
            // Duplicates are compared as converted name bytes, so two spellings of the same
            // pattern clash, reported with the earlier section's line.
            if (!NameFromUtf8(written, section.pattern, &bad))
                return fail("名前のパターンにコード ページ 932 で書けない文字があります: " + Quote(written));
            for (const ProjectSection& other : project.sections)
                if (other.pattern == section.pattern)
                    return fail("同じパターンの節が " + std::to_string(other.line) + " 行目にもあります: " +
                                Quote(written));
            project.sections.push_back(std::move(section));
            keysSeen.clear();
            continue;
        }
        size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail("読めない行です (「[名前のパターン]」か「キー = 値」と書きます): " + Quote(line));
        std::string_view key = Trim(line.substr(0, equals));
        std::string_view value = Trim(WithoutComment(line.substr(equals + 1)));
        // A setting before any section is refused.
        if (project.sections.empty()) return fail("最初の [名前のパターン] より前に設定があります");
        if (std::find(keysSeen.begin(), keysSeen.end(), key) != keysSeen.end())
            return fail("この節に " + Quote(key) + " が 2 度あります");
        keysSeen.emplace_back(key);
        NameLimits& limits = project.sections.back().limits;
        // Points at the limit the key names, or nullptr for any other key.
        long* limit = key == "max-chars" ? &limits.maxChars
                    : key == "max-bytes" ? &limits.maxBytes
                    : key == "max-lines" ? &limits.maxLines : nullptr;
        if (limit) {
            if (!ParseLimit(value, *limit))
                return fail(std::string(key) + " には 0 から 999999999 までの整数を書きます: " + Quote(value));
        } else if (key == "skip") {
            // Splits on commas; <= makes an empty value or a trailing comma yield an empty kind,
            // which fails. "unchanged, inconsistent" gives two kinds; a repeated kind is kept
            // once.
            for (size_t from = 0; from <= value.size();) {
                size_t comma = std::min(value.find(',', from), value.size());
                std::string_view kind = Trim(value.substr(from, comma - from));
                from = comma + 1;
                if (kind.empty()) return fail("skip の検査の種類が空です (「skip = 種類, 種類」と書きます)");
                if (!isKind(kind)) return fail("知らない検査の種類です: " + Quote(kind));
                if (!limits.Skips(kind)) limits.skip.emplace_back(kind);
            }
        } else {
            return fail("知らないキーです: " + Quote(key) + " (max-chars、max-bytes、max-lines、skip が使えます)");
        }
    }
    return true;
}

bool NameMatches(std::string_view pattern, std::string_view name) {
    auto charLength = [](std::string_view text, size_t at) -> size_t {
        // Two bytes when a code page 932 lead byte has a byte after it, else one.
        return IsSjisLeadByte(static_cast<unsigned char>(text[at])) && at + 1 < text.size() ? 2 : 1;
    };
    // The character of the pattern at p (length bytes) is the name's at n;
    // byte by byte, as every entry's name passes here.
    auto sameCharacter = [&](size_t p, size_t n, size_t length) {
        // Requiring equal character lengths keeps an ASCII pattern byte from matching the second
        // byte of a double-byte name character.
        return charLength(name, n) == length && pattern[p] == name[n] && (length == 1 || pattern[p + 1] == name[n + 1]);
    };
    // the classic walk with one point to come back to after the last '*'
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            n += charLength(name, n);
        } else if (p < pattern.size() && sameCharacter(p, n, charLength(pattern, p))) {
            const size_t length = charLength(pattern, p);
            p += length;
            n += length;
        } else if (starP != std::string_view::npos) {
            p = starP;
            starN += charLength(name, starN);
            n = starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

long CharacterCount(std::u16string_view text) {
    long count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        // CR and LF count as nothing, and a low surrogate after a high one joins the character
        // already counted: "a\r\nb" is 2.
        if (c == u'\r' || c == u'\n' || (c >= 0xDC00 && c <= 0xDFFF && i > 0 && text[i - 1] >= 0xD800 &&
                                         text[i - 1] <= 0xDBFF))
            continue;
        ++count;
    }
    return count;
}

long CodePageBytes(std::u16string_view text) { return CodePageLength(text); }

long LineCount(std::u16string_view text) { return text.empty() ? 0 : CountLineBreaks(text) + 1; }

CheckKindSet KindsFor(const NameLimits& limits, CheckKindSet kinds) {
    // Names FindCheckKind does not know leave the set unchanged.
    for (const std::string& name : limits.skip)
        if (const CheckKindInfo* info = FindCheckKind(name)) kinds &= ~KindBit(info->kind);
    return kinds;
}

void CheckLimits(const NameLimits& limits, std::u16string_view translation, std::vector<CheckProblem>& problems,
                 CheckKindSet kinds) {
    // Each measure is at most a multiple of the units, plus some: a text
    // that short is within its limit without being measured.
    struct Measure {
        CheckKind kind;
        long limit;
        long (*measure)(std::u16string_view);
        const char* unit;
        uint64_t perUnit, plus;
    } measures[] = {
        {CheckKind::MaxChars, limits.maxChars, CharacterCount, "文字数", 1, 0},
        {CheckKind::MaxBytes, limits.maxBytes, CodePageBytes, "バイト数 (コード ページ 932)", 2, 0},
        {CheckKind::MaxLines, limits.maxLines, LineCount, "行数", 1, 1},
    };
    for (const Measure& m : measures) {
        if (m.limit == kNoLimit || !(kinds & KindBit(m.kind))) continue;
        // A cheap bound first: with max-bytes 16, 8 UTF-16 units give 2 × 8 = 16 ≤ 16 and are not
        // measured, 9 units give 18 and are. uint64_t keeps the product from overflowing; limit is
        // not kNoLimit here.
        if (m.perUnit * translation.size() + m.plus <= static_cast<uint64_t>(m.limit)) continue;
        long value = m.measure(translation);
        if (value > m.limit)
            problems.push_back({m.kind, std::string(m.unit) + " " + std::to_string(value) + " (上限 " +
                                            std::to_string(m.limit) + ")"});
    }
}

std::string DescribeLimits(const NameLimits& limits) {
    std::string out;
    auto add = [&](long limit, const char* unit) {
        if (limit == kNoLimit) return;
        // The first limit opens the line with its prefix; later ones follow after "、".
        out += out.empty() ? "上限: " : "、";
        out += std::to_string(limit) + " " + unit;
    };
    add(limits.maxChars, "文字");
    add(limits.maxBytes, "バイト");
    add(limits.maxLines, "行");
    return out;
}
