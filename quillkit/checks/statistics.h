// How much of a table is translated, like pocount and msgfmt --statistics:
// entries, and the characters and words of their source texts, by state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct EntryCounts {
    long entries = 0;
    long characters = 0;  // of the source, as the limits count them (no line breaks)
    long words = 0;       // of the source: runs between blanks that hold a letter or a digit
};

struct TableStatistics {
    long entries = 0;  // every entry of the source
    long notWork = 0;  // a source that is empty, blank or a number only: nothing to translate
    EntryCounts work;  // the others, in exactly one of the four states below
    EntryCounts translated, fuzzy, untranslated;
    // The source itself where `unchanged` would name it: apart from the
    // untranslated (empty or missing), as pocount counts it translated.
    EntryCounts sameAsSource;
    EntryCounts withProblems;  // work entries with at least one problem, whatever their state

    // Counts one entry of the source. translation is null when the
    // translation has no such entry; an empty one is untranslated; fuzzy is
    // the review state's "needs review". keptAsIs: the source itself is the
    // translation on purpose (reviewed for this source, or `skip = unchanged`).
    void Add(std::u16string_view source, const std::u16string_view* translation, bool fuzzy, bool hasProblems,
             bool keptAsIs = false);
    // Counts another table's figures in with these (the total of a folder).
    void Add(const TableStatistics& other);
};

// Whether a translation equal to its source is left as it is still to be
// translated: the `unchanged` check's rule (a source with words to translate;
// "OK" is, "0012" and "{0}" are not), unless it is kept on purpose.
bool SameAsSourceToTranslate(std::u16string_view source, std::u16string_view translation, bool keptAsIs);

// Whether a source text is work for a translator: not empty or blank, not
// only digits with their marks ("1,000", "-5", "50%", "1/2", "3.14").
bool IsWork(std::u16string_view source);
long WordCount(std::u16string_view text);

// The figures as an aligned table with Japanese labels, and as JSON (one
// object; the keys in English).
std::string StatisticsTable(const TableStatistics& statistics, bool withTranslation);
std::string StatisticsJson(const TableStatistics& statistics);
// The figures of each table of a folder, a line each under a heading, then
// those of all of them ("合計"); and as JSON: {"tables": [{"table": NAME,
// ...StatisticsJson's keys}], "total": {...}}.
std::string StatisticsTables(const std::vector<std::string>& names, const std::vector<TableStatistics>& tables,
                             const TableStatistics& total, bool withTranslation);
std::string StatisticsTablesJson(const std::vector<std::string>& names, const std::vector<TableStatistics>& tables,
                                 const TableStatistics& total);
