#include "editor/entry_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/tests/stf_fixture.h"

namespace {

TEST(SjisTextSearch, MatchesWholeCharactersAsciiLettersWithoutCase) {
    struct Case {
        const char* what;
        std::string text;
        std::string pattern;
        int found;
    } cases[] = {
        {"letters without case", "Hello World", "wORLD", 6},
        {"at the very end", "ab", "b", 1},
        {"digits and spaces", "12 name value", "2 n", 1},
        {"longer than the text", "ab", "abc", -1},
        {"empty pattern", "ab", "", -1},
        // 亜亜: the second byte of one and the first of the next form 0x9F88.
        {"never across two characters", "\x88\x9F\x88\x9F", "\x9F\x88", -1},
        {"the same character", "x\x88\x9F\x88\x9F", "\x88\x9F", 1},
        // ア is 0x83 0x41: its second byte is no letter A.
        {"a second byte is no letter", "\x83\x41", "a", -1},
        {"nor the same letter", "\x83\x41", "A", -1},
        {"double-byte characters exactly, second bytes too", "\x83\x41", "\x83\x61", -1},
        {"after a double-byte character", "\x83\x41x", "X", 2},
        {"full width is not half width", "\x82\x60\x82\x61", "ab", -1},
        {"half-width katakana exactly", "\xB1\xB2", "\xB2", 1},
        {"a lead byte at the end is a character", "ab\x88", "\x88", 2},
        {"half a character is not matched", "\x88\x9F", "\x88", -1},
        {"a pattern ending in a lone lead byte", "x\x88\x9F", "x\x88", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindInSjisText(c.text.data(), static_cast<int>(c.text.size()), c.pattern.data(),
                                 static_cast<int>(c.pattern.size())),
                  c.found);
    }
}

class EntrySearch : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTable();
        AddEntry(1, "greeting", "Hello");
        AddEntry(2, "farewell", "Good<br>bye");
        AddEntry(12, "\x96\xBC\x91\x4F", "\x93\xFA\x96\x7B\x8C\xEA");  // 名前, 日本語
        AddEntry(30, "hello", "");
    }
    void TearDown() override { ResetTable(); }
};

TEST_F(EntrySearch, GoesRoundTheListFromTheSelectedLine) {
    struct Case {
        const char* pattern;
        int from;
        SearchDirection direction;
        int found;
    } cases[] = {
        {"hello", -1, SearchDirection::Next, 0},
        {"hello", 0, SearchDirection::Next, 3},      // the text of 0, the name of 3
        {"hello", 3, SearchDirection::Next, 0},      // round from the end
        {"hello", -1, SearchDirection::Previous, 3},
        {"hello", 3, SearchDirection::Previous, 0},
        {"hello", 0, SearchDirection::Previous, 3},  // round from the start
        {"bye", 1, SearchDirection::Next, 1},        // only the selected line holds it
        {"12 ", -1, SearchDirection::Next, 2},       // the index
        {"greeting hello", 2, SearchDirection::Next, 0},  // across the fields of a line
        {"<BR>", -1, SearchDirection::Next, 1},
        {"\x96\x7B", -1, SearchDirection::Next, 2},  // 本
        {"missing", 1, SearchDirection::Next, -1},
        {"", -1, SearchDirection::Next, -1},
        {"hello", 7, SearchDirection::Next, 0},      // a selection past the list counts as none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " from " + std::to_string(c.from));
        EXPECT_EQ(FindEntryLine(c.pattern, c.from, 4, c.direction), c.found);
    }
}

TEST_F(EntrySearch, LooksOnlyAtTheLinesOfTheList) {
    // After a failed load the list is empty whatever the table holds.
    EXPECT_EQ(FindEntryLine("hello", -1, 0, SearchDirection::Next), -1);
    EXPECT_EQ(FindEntryLine("hello", -1, 3, SearchDirection::Previous), 0);
}

}  // namespace
