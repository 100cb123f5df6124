#include <gtest/gtest.h>

#include <vector>

#include "quillkit/matching.h"

namespace {

UnicodeTable TableOf(std::vector<std::pair<uint32_t, std::string>> entries) {
    UnicodeTable table;
    for (auto& e : entries) EXPECT_TRUE(table.Append(e.first, e.second, u""));
    return table;
}

TEST(MatchingTest, UniqueNamesPairWhateverTheirIndices) {
    UnicodeTable a = TableOf({{1, "x"}, {2, "y"}, {3, "only-a"}});
    UnicodeTable b = TableOf({{9, "y"}, {8, "x"}, {7, "only-b"}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{1, 0, -1}), p.inB);
    EXPECT_EQ((std::vector<int32_t>{1, 0, -1}), p.inA);
}

TEST(MatchingTest, RepeatedNamesPairByIndexTheNthWithTheNth) {
    UnicodeTable a = TableOf({{1, "d"}, {5, "d"}, {5, "d"}, {2, "d"}, {4, "u"}});
    UnicodeTable b = TableOf({{5, "d"}, {3, "d"}, {1, "d"}, {4, "u"}, {4, "u"}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{2, 0, -1, -1, 3}), p.inB);
    EXPECT_EQ((std::vector<int32_t>{1, -1, 0, 4, -1}), p.inA);
}

TEST(MatchingTest, NamesDifferInAnyByte) {
    UnicodeTable a = TableOf({{1, std::string("a\0b", 3)}, {2, "a"}, {3, ""}});
    UnicodeTable b = TableOf({{1, "a"}, {2, std::string("a\0b", 3)}, {3, ""}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 2}), p.inB);
    UnicodeTable empty;
    ASSERT_TRUE(PairTables(empty, b, p));
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), p.inA);
}

TEST(MatchingTest, RepeatNumbersCountEntriesOfOneNameAndText) {
    UnicodeTable table;
    for (auto [name, text] : {std::pair{"a", u"x"}, {"b", u"x"}, {"a", u"x"}, {"a", u"y"}, {"a", u"x"}, {"c", u""}})
        ASSERT_TRUE(table.Append(1, name, text));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 2, 0, 3, 0}), RepeatNumbers(table));
}

}  // namespace
