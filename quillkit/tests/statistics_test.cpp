#include <gtest/gtest.h>

#include <string>

#include "quillkit/checks/statistics.h"
#include "quillkit/text_forms.h"

namespace {

TEST(StatisticsTest, WorkAndWords) {
    struct Case {
        std::u16string source;
        bool work;
        long words;
    } cases[] = {
        {u"Open the door", true, 3},
        {u"  Open  the\r\ndoor. ", true, 3},
        {u"HP: %d / 100", true, 3},           // "/" holds no letter: no word
        {u"扉を開ける", true, 1},              // a run between blanks
        {u"", false, 0},
        {u" \r\n", false, 0},
        {u"100", false, 1},
        {u"1,000.5 -5 50% 1/2", false, 4},
        {u"１２３", false, 1},
        {u"Lv 5", true, 2},
        {u"---", false, 0},
        {u"\U00020B9F \U0001F600 a\U0001F600", true, 2},  // a rare kanji is a word, a face alone is none
        {std::u16string(u"\xDC00 \xD842", 3), true, 1},    // halves alone: only a rare kanji's first half is one
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.work, IsWork(c.source)) << c.source.size();
        EXPECT_EQ(c.words, WordCount(c.source)) << c.source.size();
    }
}

TEST(StatisticsTest, EveryEntryInOneState) {
    TableStatistics s;
    std::u16string_view translated = u"扉を開ける", same = u"Open the door", empty = u"";
    s.Add(u"Open the door", &translated, false, false);  // translated
    s.Add(u"Open the door", &translated, true, true);    // fuzzy, with a problem
    s.Add(u"Open the door", &same, false, false);        // the source itself: apart
    s.Add(u"Open the door", &empty, false, false);       // untranslated
    s.Add(u"Open the door", nullptr, false, true);       // not in the translation
    s.Add(u"100", &translated, false, true);             // not work: counted nowhere else
    s.Add(u"", nullptr, false, false);
    EXPECT_EQ(7, s.entries);
    EXPECT_EQ(2, s.notWork);
    EXPECT_EQ(5, s.work.entries);
    EXPECT_EQ(65, s.work.characters);
    EXPECT_EQ(15, s.work.words);
    EXPECT_EQ(1, s.translated.entries);
    EXPECT_EQ(1, s.fuzzy.entries);
    EXPECT_EQ(1, s.sameAsSource.entries);
    EXPECT_EQ(2, s.untranslated.entries);
    EXPECT_EQ(6, s.untranslated.words);
    EXPECT_EQ(2, s.withProblems.entries);
    EXPECT_EQ(s.work.entries,
              s.translated.entries + s.fuzzy.entries + s.sameAsSource.entries + s.untranslated.entries);

    EXPECT_EQ(
        "{\n  \"entries\": 7,\n  \"not_work\": 2,\n"
        "  \"work\": {\"entries\": 5, \"characters\": 65, \"words\": 15},\n"
        "  \"translated\": {\"entries\": 1, \"characters\": 13, \"words\": 3},\n"
        "  \"fuzzy\": {\"entries\": 1, \"characters\": 13, \"words\": 3},\n"
        "  \"untranslated\": {\"entries\": 2, \"characters\": 26, \"words\": 6},\n"
        "  \"same_as_source\": {\"entries\": 1, \"characters\": 13, \"words\": 3},\n"
        "  \"with_problems\": {\"entries\": 2, \"characters\": 26, \"words\": 6}\n}\n",
        StatisticsJson(s));
    std::string table = StatisticsTable(s, true);
    EXPECT_NE(std::string::npos, table.find("翻訳済み               1           13          3\n")) << table;
    EXPECT_NE(std::string::npos, table.find("原文のまま             1           13          3\n")) << table;
    EXPECT_EQ(std::string::npos, StatisticsTable(s, false).find("翻訳済み"));
}

// A translation equal to its source: still to translate where `unchanged`
// would name it, translated where it is kept so on purpose or where the
// source has nothing to translate.
TEST(StatisticsTest, TheSourceItselfIsApartUnlessKeptOrNothingToTranslate) {
    struct Case {
        std::u16string source;
        bool keptAsIs;
        bool apart;  // counted as the source itself, not as translated
    } cases[] = {
        {u"HP", false, true},
        {u"HP", true, false},          // reviewed, or skip = unchanged
        {u"OK", false, true},
        {u"=1+1", false, false},       // no words to translate
        {u"{0}", false, false},
        {u"<b>%s</b>", false, false},
    };
    for (const Case& c : cases) {
        TableStatistics s;
        std::u16string_view same = c.source;
        s.Add(c.source, &same, false, false, c.keptAsIs);
        EXPECT_EQ(c.apart ? 1 : 0, s.sameAsSource.entries) << ToUtf8(c.source);
        EXPECT_EQ(c.apart ? 0 : 1, s.translated.entries) << ToUtf8(c.source);
        EXPECT_EQ(0, s.untranslated.entries);
    }
    // kept as is means nothing for a text that is not the source
    TableStatistics s;
    std::u16string_view empty = u"";
    s.Add(u"HP", &empty, false, false, true);
    EXPECT_EQ(1, s.untranslated.entries);
}

}  // namespace
