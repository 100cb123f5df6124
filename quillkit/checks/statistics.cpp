/*
 * Counts the entries of a table by translation state, with the characters and words of each source
 * text, and formats the figures as aligned text or JSON. TableStatistics::Add takes one entry at a
 * time. IsWork sets aside the sources with nothing to translate. Every other entry goes into work
 * and into exactly one of translated, fuzzy, untranslated or sameAsSource, and also into
 * withProblems when it is flagged. The second Add sums whole tables into a folder's total.
 * StatisticsTable and StatisticsJson render one TableStatistics; StatisticsTables and
 * StatisticsTablesJson render a line or object per table and then the total, and the text form
 * ends with the total's full table.
 */
#include "quillkit/checks/statistics.h"

#include <algorithm>
#include <cstdio>

#include "quillkit/checks/characters.h"
#include "quillkit/checks/project_file.h"
#include "quillkit/checks/text_checks.h"
#include "quillkit/serve/page_text.h"

using namespace checks;

namespace {

// Adds one entry to a bucket with its source's figures; every bucket an entry goes into gets the
// same characters and words.
void Count(EntryCounts& counts, long characters, long words) {
    ++counts.entries;
    counts.characters += characters;
    counts.words += words;
}

// One row of figures: entries, characters and words right-aligned in 10, 12 and 10 columns, so
// they line up under StatisticsTable's heading.
std::string Figures(const EntryCounts& counts) {
    char line[80];
    std::snprintf(line, sizeof line, "%10ld %12ld %10ld\n", counts.entries, counts.characters, counts.words);
    return line;
}

// A label padded to 14 columns (a Japanese character takes two).
std::string Label(const char* label) {
    std::string out = label;
    // Columns are counted per UTF-8 lead byte: a continuation byte (10xxxxxx) adds nothing, an
    // ASCII byte adds 1 and any other lead byte adds 2. "要確認" is 3 leads and 6 columns, so 8
    // spaces follow it; a label of 14 columns or more still gets one space.
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(label); *p; ++p)
        if ((*p & 0xC0) != 0x80) width += *p < 0x80 ? 1 : 2;
    out.append(width < 14 ? 14 - width : 1, ' ');
    return out;
}

// One member of a JSON object, the key with its three counts on one line; the key is inserted as
// it is, so it must need no escaping.
std::string JsonCounts(const char* key, const EntryCounts& counts) {
    return std::string("\"") + key + "\": {\"entries\": " + std::to_string(counts.entries) +
           ", \"characters\": " + std::to_string(counts.characters) + ", \"words\": " + std::to_string(counts.words) +
           "}";
}

}  // namespace

// Scans for the first unit that is neither a digit, a space nor one of the listed number marks
// (full-width forms among them). An empty source, or one made only of such units, is not work:
// "-5" and "1,000" give false, while "5 km" gives true at its k.
bool IsWork(std::u16string_view source) {
    for (char16_t c : source) {
        if (IsDigitChar(c) || IsSpaceChar(c) || std::u16string_view(u".,:+-%/\u2212\uFF0C\uFF0E\uFF05").find(c) !=
                                                       std::u16string_view::npos)
            continue;
        return true;
    }
    return false;
}

// A word is counted at the first letter or digit of each run between spaces, so "Hello, world 42"
// gives 3, and "- -" gives 0 because its runs hold neither.
long WordCount(std::u16string_view text) {
    // A unit at a time: the first half of a pair has the class of its code
    // point (a rare kanji is a letter), the second none that counts.
    long words = 0;
    bool counted = false;  // the current run between blanks
    for (char16_t c : text) {
        const uint16_t classes = ClassOf(c);
        if (classes & kSpace) {
            counted = false;
        } else if (!counted && (classes & (kLetter | kDigit))) {
            ++words;
            counted = true;
        }
    }
    return words;
}

void TableStatistics::Add(std::u16string_view source, const std::u16string_view* translation, bool isFuzzy,
                          bool hasProblems, bool keptAsIs) {
    // Every call counts the entry, whether it is work or not.
    ++entries;
    // A source with nothing to translate goes only into notWork, never into work or a state
    // bucket.
    if (!IsWork(source)) {
        ++notWork;
        return;
    }
    long characters = CharacterCount(source), words = WordCount(source);
    Count(work, characters, words);
    // The state is chosen in this order: fuzzy, but only when a translation exists; then missing
    // or empty as untranslated; then the source kept where it is still to be translated; otherwise
    // translated. An empty translation marked fuzzy therefore counts as fuzzy.
    EntryCounts* state = &translated;
    if (isFuzzy && translation)
        state = &fuzzy;
    else if (!translation || translation->empty())
        state = &untranslated;
    else if (SameAsSourceToTranslate(source, *translation, keptAsIs))
        state = &sameAsSource;
    Count(*state, characters, words);
    // withProblems is counted besides the state, so it overlaps the four-way split instead of
    // being part of it.
    if (hasProblems) Count(withProblems, characters, words);
}

// All three must hold: not kept on purpose, the same text, and a source with words. A "0012" equal
// to its source therefore counts as translated, not as sameAsSource.
bool SameAsSourceToTranslate(std::u16string_view source, std::u16string_view translation, bool keptAsIs) {
    // (CheckUnchanged's rule, without the profiles it would make of both texts)
    return !keptAsIs && translation == source && HasWordsToTranslate(source);
}

// Sums every field of another table's figures into these; the state buckets stay disjoint because
// each table's buckets are.
void TableStatistics::Add(const TableStatistics& other) {
    auto add = [](EntryCounts& to, const EntryCounts& from) {
        to.entries += from.entries;
        to.characters += from.characters;
        to.words += from.words;
    };
    entries += other.entries;
    notWork += other.notWork;
    add(work, other.work);
    add(translated, other.translated);
    add(fuzzy, other.fuzzy);
    add(untranslated, other.untranslated);
    add(sameAsSource, other.sameAsSource);
    add(withProblems, other.withProblems);
}

// The rows come in a fixed order: the four states (only withTranslation), the work total, the
// entries with problems (only withTranslation), then the entries that are not work, then all
// entries.
std::string StatisticsTable(const TableStatistics& s, bool withTranslation) {
    std::string out = Label("") + "      項目         文字         語\n";
    if (withTranslation) {
        out += Label("翻訳済み") + Figures(s.translated);
        out += Label("要確認") + Figures(s.fuzzy);
        out += Label("原文のまま") + Figures(s.sameAsSource);
        out += Label("未翻訳") + Figures(s.untranslated);
    }
    out += Label("作業の合計") + Figures(s.work);
    if (withTranslation) out += Label("問題あり") + Figures(s.withProblems);
    // notWork and entries have no characters or words, so they fill only the entries column.
    char line[80];
    std::snprintf(line, sizeof line, "%10ld\n", s.notWork);
    out += Label("作業でない") + line;
    std::snprintf(line, sizeof line, "%10ld\n", s.entries);
    out += Label("全項目") + line;
    return out;
}

namespace {

// The figures as the lines of a JSON object's members, each after indent.
std::string JsonMembers(const TableStatistics& s, const std::string& indent) {
    // Joins the members with ",\n" plus indent and leaves the last one without a comma or newline,
    // so the caller closes the object.
    return indent + "\"entries\": " + std::to_string(s.entries) + ",\n" + indent + "\"not_work\": " +
           std::to_string(s.notWork) + ",\n" + indent + JsonCounts("work", s.work) + ",\n" + indent +
           JsonCounts("translated", s.translated) + ",\n" + indent +
           JsonCounts("fuzzy", s.fuzzy) + ",\n" + indent +
           JsonCounts("untranslated", s.untranslated) + ",\n" + indent +
           JsonCounts("same_as_source", s.sameAsSource) + ",\n" + indent +
           JsonCounts("with_problems", s.withProblems);
}

}  // namespace

std::string StatisticsJson(const TableStatistics& s) { return "{\n" + JsonMembers(s, "  ") + "\n}\n"; }

namespace {

// A name padded to width columns (a character beyond ASCII takes two).
std::string Padded(const std::string& name, size_t width) {
    // The same column count as Label, then one space more than the gap, so a name exactly width
    // columns wide still has one space before its figures.
    size_t columns = 0;
    for (unsigned char c : name)
        if ((c & 0xC0) != 0x80) columns += c < 0x80 ? 1 : 2;
    return name + std::string(columns < width ? width - columns + 1 : 1, ' ');
}

}  // namespace

std::string StatisticsTables(const std::vector<std::string>& names, const std::vector<TableStatistics>& tables,
                             const TableStatistics& total, bool withTranslation) {
    size_t width = 8;  // "テーブル"
    // Padded(name, 0) always appends exactly one space, so this takes the longest name's length in
    // bytes, and width is at least 8.
    for (const std::string& name : names) width = std::max(width, Padded(name, 0).size() - 1);
    // With withTranslation, a line shows each state's entry count and the untranslated words;
    // without it, the entries, the work entries and the work's characters and words.
    auto line = [&](const std::string& name, const TableStatistics& s) {
        char figures[160];
        if (withTranslation)
            std::snprintf(figures, sizeof figures, "%8ld %8ld %8ld %8ld %10ld %8ld %8ld %10ld\n", s.entries,
                          s.work.entries, s.translated.entries, s.fuzzy.entries, s.sameAsSource.entries,
                          s.untranslated.entries, s.withProblems.entries,
                          s.untranslated.words);
        else
            std::snprintf(figures, sizeof figures, "%8ld %8ld %10ld %10ld\n", s.entries, s.work.entries,
                          s.work.characters, s.work.words);
        return Padded(name, width) + figures;
    };
    std::string out = Padded("テーブル", width) +
                      (withTranslation ? "  全項目     作業 翻訳済み   要確認 原文のまま   未翻訳 問題あり 未翻訳の語\n"
                                       : "  全項目     作業       文字         語\n");
    // names and tables are paired by position, so names needs at least as many items as tables.
    for (size_t t = 0; t < tables.size(); ++t) out += line(names[t], tables[t]);
    out += line("合計", total) + "\n";
    // The total's line closes the list, followed by a blank line and the total's full
    // StatisticsTable.
    return out + StatisticsTable(total, withTranslation);
}

std::string StatisticsTablesJson(const std::vector<std::string>& names, const std::vector<TableStatistics>& tables,
                                 const TableStatistics& total) {
    std::string out = "{\n  \"tables\": [";
    for (size_t t = 0; t < tables.size(); ++t) {
        // The first object opens on a new line without a comma; each later one is preceded by a
        // comma.
        out += t ? ",\n    {\n      \"table\": " : "\n    {\n      \"table\": ";
        AppendJsonUtf8(out, names[t]);
        out += ",\n" + JsonMembers(tables[t], "      ") + "\n    }";
    }
    // With no tables, the array closes as "[]" on the same line.
    out += tables.empty() ? "],\n" : "\n  ],\n";
    return out + "  \"total\": {\n" + JsonMembers(total, "    ") + "\n  }\n}\n";
}
