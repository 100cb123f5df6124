#include <gtest/gtest.h>

#include <string>

#include "quillkit/checks/statistics.h"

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
    s.Add(u"Open the door", &same, false, false);        // the source itself: untranslated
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
    EXPECT_EQ(3, s.untranslated.entries);
    EXPECT_EQ(9, s.untranslated.words);
    EXPECT_EQ(2, s.withProblems.entries);
    EXPECT_EQ(s.work.entries, s.translated.entries + s.fuzzy.entries + s.untranslated.entries);

    EXPECT_EQ(
        "{\n  \"entries\": 7,\n  \"not_work\": 2,\n"
        "  \"work\": {\"entries\": 5, \"characters\": 65, \"words\": 15},\n"
        "  \"translated\": {\"entries\": 1, \"characters\": 13, \"words\": 3},\n"
        "  \"fuzzy\": {\"entries\": 1, \"characters\": 13, \"words\": 3},\n"
        "  \"untranslated\": {\"entries\": 3, \"characters\": 39, \"words\": 9},\n"
        "  \"with_problems\": {\"entries\": 2, \"characters\": 26, \"words\": 6}\n}\n",
        StatisticsJson(s));
    std::string table = StatisticsTable(s, true);
    EXPECT_NE(std::string::npos, table.find("翻訳済み               1           13          3\n")) << table;
    EXPECT_EQ(std::string::npos, StatisticsTable(s, false).find("翻訳済み"));
}

}  // namespace
