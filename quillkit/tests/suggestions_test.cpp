#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "quillkit/suggestions.h"

namespace {

// The textbook dynamic programme, for comparison.
size_t NaiveCommon(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j)
            next[j + 1] = fold(a[i]) == fold(b[j]) ? row[j] + 1 : std::max(row[j + 1], next[j]);
        std::swap(row, next);
    }
    return row[b.size()];
}

TEST(SuggestionsTest, SimilarityOfKnownPairs) {
    struct Case {
        std::u16string a, b;
        double expected;
    } cases[] = {
        {u"abc", u"abc", 1.0},
        {u"abc", u"xyz", 0.0},
        {u"abc", u"abd", 4.0 / 6},
        {u"Close The Door", u"close the door", 1.0},  // ASCII case does not count
        {u"扉を開ける", u"扉を閉める", 6.0 / 10},
        {u"", u"", 1.0},
        {u"", u"a", 0.0},
        {u"a", u"", 0.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.expected, TextSimilarity(c.a, c.b));
}

// The word-at-a-time method must agree with the textbook one at every
// length, above all around the ends of machine words (63, 64, 65, 128).
TEST(SuggestionsTest, SimilarityEqualsTheTextbookLongestCommonSubsequence) {
    std::mt19937 random(7);
    const size_t lengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 300};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            std::u16string a, b;
            for (size_t i = 0; i < la; ++i) a += static_cast<char16_t>(u'a' + random() % 4);
            for (size_t i = 0; i < lb; ++i) b += static_cast<char16_t>(random() % 3 ? u'a' + random() % 4 : u'あ');
            double expected = 2.0 * NaiveCommon(a, b) / (la + lb);
            EXPECT_DOUBLE_EQ(expected, TextSimilarity(a, b)) << la << " x " << lb;
            EXPECT_DOUBLE_EQ(expected, TextSimilarity(b, a)) << lb << " x " << la;
        }
    }
}

TEST(SuggestionsTest, SameTextUnderAnotherNameComesBeforeASimilarOne) {
    SuggestionIndex index;
    ASSERT_TRUE(index.Add(u"Open the door", u"扉を開ける", 10));
    ASSERT_TRUE(index.Add(u"Close the door", u"", 11));          // untranslated: no suggestion
    ASSERT_TRUE(index.Add(u"Close the doors", u"扉をすべて閉める", 12));
    ASSERT_TRUE(index.Add(u"Close the door", u"扉を閉める", 13));
    ASSERT_TRUE(index.Add(u"Close the door", u"閉める", 14));    // the first one stands
    ASSERT_TRUE(index.Build());
    Suggestion s;
    ASSERT_TRUE(index.Suggest(u"Close the door", s));
    EXPECT_EQ(13u, s.origin);
    EXPECT_EQ(1.0, s.score);
    ASSERT_TRUE(index.Suggest(u"Close the door!", s));
    EXPECT_EQ(13u, s.origin);  // 28/29 beats "doors" (28/30)
    EXPECT_DOUBLE_EQ(28.0 / 29, s.score);
}

TEST(SuggestionsTest, TheThresholdAndItsEdges) {
    SuggestionIndex index;
    ASSERT_TRUE(index.Add(u"扉を開ける", u"open", 1));
    ASSERT_TRUE(index.Add(u"a", u"A", 2));
    ASSERT_TRUE(index.Add(u"abcde", u"E", 3));
    ASSERT_TRUE(index.Add(u"abcdx", u"X", 4));
    ASSERT_TRUE(index.Build());
    Suggestion s;
    ASSERT_TRUE(index.Suggest(u"扉を閉める", s));  // exactly 0.6: offered
    EXPECT_EQ(1u, s.origin);
    EXPECT_DOUBLE_EQ(0.6, s.score);
    EXPECT_FALSE(index.Suggest(u"窓を閉める", s));  // 0.4
    ASSERT_TRUE(index.Suggest(u"A", s));              // one character, found by itself
    EXPECT_EQ(2u, s.origin);
    ASSERT_TRUE(index.Suggest(u"abcdy", s));          // two alike (0.8): the first added
    EXPECT_EQ(3u, s.origin);
    EXPECT_FALSE(index.Suggest(u"", s));
    EXPECT_FALSE(index.Suggest(u"zzzzz", s));
}

// The index only narrows the search: on sentences of a small vocabulary,
// which share many pairs of characters, its best score is the best score
// of comparing the text with every text of the memory.
TEST(SuggestionsTest, TheIndexFindsWhatComparingWithEveryTextFinds) {
    const char16_t* words[] = {u"open", u"close", u"the", u"door", u"window", u"gate", u"red", u"blue",
                               u"key", u"of", u"a", u"to", u"扉", u"を", u"開ける", u"鍵"};
    std::mt19937 random(11);
    auto sentence = [&] {
        std::u16string s;
        size_t n = 1 + random() % 8;
        for (size_t i = 0; i < n; ++i) {
            if (i) s += u' ';
            s += words[random() % 16];
        }
        return s;
    };
    std::vector<std::u16string> memory(400), queries(200);
    for (auto& s : memory) s = sentence();
    for (auto& s : queries) s = sentence();
    SuggestionIndex index;
    for (uint32_t i = 0; i < memory.size(); ++i) ASSERT_TRUE(index.Add(memory[i], u"x", i));
    ASSERT_TRUE(index.Build());
    int offered = 0;
    for (const auto& q : queries) {
        double best = 0;
        for (const auto& m : memory) best = std::max(best, TextSimilarity(q, m));
        Suggestion s;
        bool found = index.Suggest(q, s);
        ASSERT_EQ(best >= kMinSimilarity, found) << std::string(q.begin(), q.end());
        if (!found) continue;
        ++offered;
        EXPECT_DOUBLE_EQ(best, s.score);
        EXPECT_DOUBLE_EQ(best, TextSimilarity(q, memory[s.origin]));
    }
    EXPECT_GT(offered, 50);
}

}  // namespace
