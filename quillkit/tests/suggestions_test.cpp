#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "quillkit/suggestions.h"

namespace {

// The textbook dynamic programme, for comparison.
template <typename Sequence>
size_t NaiveCommon(const Sequence& a, const Sequence& b) {
    std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
    for (size_t i = 0; i < a.size(); ++i) {
        for (size_t j = 0; j < b.size(); ++j) next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
        std::swap(row, next);
    }
    return row[b.size()];
}

std::u16string Folded(std::u16string_view text) {
    std::u16string folded(text);
    for (char16_t& c : folded)
        if (c >= u'A' && c <= u'Z') c += 32;
    return folded;
}

// Sentences of a small vocabulary, which share many runs of characters.
class Sentences {
public:
    explicit Sentences(unsigned seed) : random_(seed) {}
    std::u16string Next() {
        static const char16_t* words[] = {u"open", u"close", u"the", u"door", u"window", u"gate", u"red", u"blue",
                                          u"key", u"of", u"a", u"to", u"扉", u"を", u"開ける", u"鍵"};
        std::u16string s;
        size_t n = 1 + random_() % 8;
        for (size_t i = 0; i < n; ++i) {
            if (i) s += u' ';
            s += words[random_() % 16];
        }
        return s;
    }

private:
    std::mt19937 random_;
};

TEST(SuggestionsTest, SimilarityOfKnownPairs) {
    struct Case {
        std::u16string a, b;
        double characters, tokens;
    } cases[] = {
        {u"abc", u"abc", 1.0, 1.0},
        {u"abc", u"xyz", 0.0, 0.0},
        {u"abc", u"abd", 4.0 / 6, 0.0},                   // one word each, not the same
        {u"Close The Door", u"close the door", 1.0, 1.0},  // ASCII case does not count
        {u"扉を開ける", u"扉を閉める", 6.0 / 10, 3.0 / 5},  // Japanese: a token per character
        // Spaces part words and are no tokens; other signs are a token each.
        {u"Attack next end light.", u"Old next end light.", 32.0 / 41, 4.0 / 5},
        {u"Attack next end light.", u"Attack no shield light.", 36.0 / 45, 3.0 / 5},
        // Tokens count the share of the longer text kept: a word replaced costs
        // what a word removed costs (by characters the replaced one is closer).
        {u"Yes blue defend cannot.", u"The blue defend cannot.", 42.0 / 46, 4.0 / 5},
        {u"Yes blue defend cannot.", u"Blue defend cannot.", 38.0 / 42, 4.0 / 5},
        {u"don't", u"don t", 8.0 / 10, 2.0 / 3},  // don ' t against don t
        {u"Größe 10", u"Grösse 10", 14.0 / 17, 1.0 / 2},  // accented letters belong to the word
        {u"ＨＰ　回復", u"HP 回復", 4.0 / 10, 2.0 / 3},      // a full-width word; the ideographic space parts
        {u"", u"", 1.0, 1.0},
        {u"", u"a", 0.0, 0.0},
        {u"a", u"", 0.0, 0.0},
        {u"  ", u" ", 2.0 / 3, 1.0},  // no tokens on either side
        {u"  ", u"a", 0.0, 0.0},
    };
    for (const Case& c : cases) {
        Similarity similarity = MeasureSimilarity(c.a, c.b);
        std::string label(c.a.begin(), c.a.end());
        EXPECT_DOUBLE_EQ(c.characters, similarity.characters) << label;
        EXPECT_DOUBLE_EQ(c.tokens, similarity.tokens) << label;
        EXPECT_DOUBLE_EQ((c.characters + c.tokens) / 2, similarity.Score()) << label;
        EXPECT_DOUBLE_EQ(c.characters, TextSimilarity(c.a, c.b)) << label;
    }
}

// The word-at-a-time method must agree with the textbook one at every
// length, above all around the ends of machine words (63, 64, 65, 128), for
// characters and for tokens.
TEST(SuggestionsTest, SimilarityEqualsTheTextbookLongestCommonSubsequence) {
    std::mt19937 random(7);
    const size_t lengths[] = {1, 2, 63, 64, 65, 127, 128, 129, 300};
    for (size_t la : lengths) {
        for (size_t lb : lengths) {
            std::u16string a, b;
            for (size_t i = 0; i < la; ++i) a += static_cast<char16_t>(u'a' + random() % 4);
            for (size_t i = 0; i < lb; ++i) b += static_cast<char16_t>(random() % 3 ? u'A' + random() % 4 : u'あ');
            double expected = 2.0 * NaiveCommon(a, Folded(b)) / (la + lb);
            EXPECT_DOUBLE_EQ(expected, TextSimilarity(a, b)) << la << " x " << lb;
            EXPECT_DOUBLE_EQ(expected, TextSimilarity(b, a)) << lb << " x " << la;
            // As many words, of four kinds, and a sign between some.
            const std::u16string words[] = {u"ab", u"Cd", u"x", u"!"};
            std::vector<std::u16string> wa, wb;
            std::u16string ta, tb;
            for (size_t i = 0; i < la; ++i) wa.push_back(words[random() % 4]);
            for (size_t i = 0; i < lb; ++i) wb.push_back(words[random() % 4]);
            for (const auto& w : wa) ta += w + u" ";
            for (const auto& w : wb) tb += w + u" ";
            for (auto* w : {&wa, &wb})
                for (auto& word : *w) word = Folded(word);
            double tokens = static_cast<double>(NaiveCommon(wa, wb)) / std::max(la, lb);
            EXPECT_DOUBLE_EQ(tokens, MeasureSimilarity(ta, tb).tokens) << la << " x " << lb << " words";
            EXPECT_DOUBLE_EQ(tokens, MeasureSimilarity(tb, ta).tokens) << lb << " x " << la << " words";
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
    EXPECT_EQ(13u, s.origin);  // 28/29 and 3/4 beat "doors" (28/30 and 2/4)
    EXPECT_DOUBLE_EQ((28.0 / 29 + 3.0 / 4) / 2, s.score);
}

// Characters alone would offer the text that kept most letters; the words
// kept count too. Japanese, a token per character, ranks as by characters.
TEST(SuggestionsTest, TheTextThatKeptMostWordsRanksFirst) {
    SuggestionIndex index;
    ASSERT_TRUE(index.Add(u"Attack no shield light.", u"訳1", 1));  // characters 0.80, words 0.6
    ASSERT_TRUE(index.Add(u"Old next end light.", u"訳2", 2));      // characters 0.78, words 0.8
    ASSERT_TRUE(index.Add(u"Blue defend cannot.", u"訳3", 5));      // a word removed: 0.905, 0.8
    ASSERT_TRUE(index.Add(u"The blue defend cannot.", u"訳4", 6));  // a word replaced: 0.913, 0.8
    ASSERT_TRUE(index.Add(u"窓の扉を閉める", u"close", 3));
    ASSERT_TRUE(index.Add(u"扉の鍵を閉じる", u"shut", 4));
    ASSERT_TRUE(index.Build());
    Suggestion s;
    ASSERT_TRUE(index.Suggest(u"Attack next end light.", s));
    EXPECT_EQ(2u, s.origin);
    EXPECT_DOUBLE_EQ((32.0 / 41 + 4.0 / 5) / 2, s.score);
    ASSERT_TRUE(index.Suggest(u"Yes blue defend cannot.", s));  // the words alike, the characters decide
    EXPECT_EQ(6u, s.origin);
    EXPECT_DOUBLE_EQ((42.0 / 46 + 4.0 / 5) / 2, s.score);
    ASSERT_TRUE(index.Suggest(u"扉の鍵を閉める", s));  // 12/14 against 10/14
    EXPECT_EQ(4u, s.origin);
    EXPECT_DOUBLE_EQ((12.0 / 14 + 6.0 / 7) / 2, s.score);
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
// which share many pairs of characters, its suggestion is the one of
// comparing the text with every text of the memory (the highest score with
// characters at the threshold, the first added among equals). Alone, the
// sentences fill most of the memory's run lists a query reads; among many
// texts of digits, which share nothing with them, few: both ways of counting.
TEST(SuggestionsTest, TheIndexFindsWhatComparingWithEveryTextFinds) {
    for (size_t fillers : {0, 30000}) {
        SCOPED_TRACE(fillers);
        Sentences sentences(11);
        std::mt19937 random(3);
        std::vector<std::u16string> memory(400), queries(200), digits(fillers);
        for (auto& s : memory) s = sentences.Next();
        for (auto& s : queries) s = sentences.Next();
        for (auto& s : digits)
            for (size_t i = 0; i < 12; ++i) s += static_cast<char16_t>(u'0' + random() % 10);
        SuggestionIndex index;
        for (uint32_t i = 0; i < memory.size(); ++i) ASSERT_TRUE(index.Add(memory[i], u"x", i));
        for (uint32_t i = 0; i < digits.size(); ++i) ASSERT_TRUE(index.Add(digits[i], u"x", 1000 + i));
        ASSERT_TRUE(index.Build());
        int offered = 0, notByCharacters = 0;
        for (const auto& q : queries) {
            double best = -1, bestCharacters = 0;
            uint32_t bestOrigin = 0;
            for (uint32_t i = 0; i < memory.size(); ++i) {
                Similarity similarity = MeasureSimilarity(q, memory[i]);
                if (similarity.characters >= kMinSimilarity && similarity.Score() > best) {
                    best = similarity.Score();
                    bestOrigin = i;
                }
                bestCharacters = std::max(bestCharacters, similarity.characters);
            }
            Suggestion s;
            bool found = index.Suggest(q, s);
            ASSERT_EQ(best >= 0, found) << std::string(q.begin(), q.end());
            if (!found) continue;
            ++offered;
            EXPECT_EQ(bestOrigin, s.origin) << std::string(q.begin(), q.end());
            EXPECT_DOUBLE_EQ(best, s.score);
            if (TextSimilarity(q, memory[s.origin]) < bestCharacters) ++notByCharacters;
        }
        EXPECT_GT(offered, 50);
        EXPECT_GT(notByCharacters, 0);  // the tokens did change some choices
    }
}

// Several suggestions are the best few of comparing with every text, one per
// translation, without the pairs whose translation is empty; the first of
// them is what Suggest finds.
TEST(SuggestionsTest, SeveralSuggestionsAreTheBestFewOfComparingWithEveryText) {
    for (size_t fillers : {0, 30000}) {
        SCOPED_TRACE(fillers);
        Sentences sentences(5);
        std::mt19937 random(7);
        std::vector<std::u16string> memory(400), queries(200), digits(fillers), translations(400);
        for (auto& s : memory) s = sentences.Next();
        for (auto& s : queries) s = sentences.Next();
        for (auto& s : digits)
            for (size_t i = 0; i < 12; ++i) s += static_cast<char16_t>(u'0' + random() % 10);
        // Some translations shared, some none (an entry not translated yet).
        for (size_t i = 0; i < translations.size(); ++i)
            translations[i] = i % 7 == 0 ? u"" : u"t" + std::u16string(1, static_cast<char16_t>(u'A' + i % 40));
        SuggestionIndex index, distinct;
        for (uint32_t i = 0; i < memory.size(); ++i) {
            ASSERT_TRUE(index.Add(memory[i], u"x", i));
            ASSERT_TRUE(distinct.Add(memory[i], u"x", i));
        }
        for (uint32_t i = 0; i < digits.size(); ++i) ASSERT_TRUE(index.Add(digits[i], u"x", 1000 + i));
        ASSERT_TRUE(index.Build());
        ASSERT_TRUE(distinct.Build());
        auto translationOf = [&](uint32_t origin) -> std::u16string_view {
            return origin < translations.size() ? std::u16string_view(translations[origin]) : u"";
        };
        SuggestionScratch scratch;
        size_t full = 0, clearBeyondFirst = 0;
        for (const auto& q : queries) {
            std::vector<std::pair<double, uint32_t>> all;
            for (uint32_t i = 0; i < memory.size(); ++i) {
                Similarity similarity = MeasureSimilarity(q, memory[i]);
                if (similarity.characters >= kMinSimilarity && !translations[i].empty())
                    all.push_back({-similarity.Score(), i});
            }
            std::sort(all.begin(), all.end());
            std::vector<std::pair<double, uint32_t>> expected;
            for (const auto& [score, i] : all) {
                bool twin = false;
                for (const auto& e : expected) twin = twin || translations[e.second] == translations[i];
                if (!twin && expected.size() < 3) expected.push_back({-score, i});
            }
            // The index looks only at texts that share a quarter of the
            // query's runs: what it offers is measured exactly and in order,
            // and it misses none of the clearly similar ones.
            std::vector<Suggestion> found;
            index.SuggestSeveral(q, 3, translationOf, found, scratch);
            ASSERT_LE(found.size(), expected.size());
            for (size_t k = 0; k < found.size(); ++k) {
                ASSERT_LT(found[k].origin, memory.size());
                Similarity similarity = MeasureSimilarity(q, memory[found[k].origin]);
                EXPECT_GE(similarity.characters, kMinSimilarity);
                EXPECT_DOUBLE_EQ(similarity.Score(), found[k].score);
                EXPECT_FALSE(translations[found[k].origin].empty());
                for (size_t j = 0; j < k; ++j) {
                    EXPECT_GE(found[j].score, found[k].score);
                    EXPECT_NE(translations[found[j].origin], translations[found[k].origin]);
                }
            }
            for (size_t k = 0; k < expected.size() && expected[k].first >= 0.75; ++k) {
                ASSERT_LT(k, found.size()) << std::string(q.begin(), q.end());
                EXPECT_EQ(expected[k].second, found[k].origin);
                EXPECT_DOUBLE_EQ(expected[k].first, found[k].score);
                clearBeyondFirst += k > 0;
            }
            if (!expected.empty()) {
                ASSERT_FALSE(found.empty());
                EXPECT_EQ(expected[0].second, found[0].origin);
            }
            full += found.size() == 3;
            // With every translation its own, one suggestion is Suggest's.
            std::vector<Suggestion> one;
            Suggestion alone;
            bool foundAlone = distinct.Suggest(q, alone);
            ASSERT_EQ(foundAlone, distinct.SuggestSeveral(q, 1, [&](uint32_t origin) {
                return std::u16string_view(memory[origin]);
            }, one, scratch));
            if (!foundAlone) continue;
            EXPECT_EQ(alone.origin, one[0].origin);
            EXPECT_DOUBLE_EQ(alone.score, one[0].score);
        }
        EXPECT_GT(full, 20u);  // the queries did fill every place
        EXPECT_GT(clearBeyondFirst, 10u);
    }
}

// Many queries on several threads give what one query at a time gives,
// whatever the number of threads and the order of the queries.
TEST(SuggestionsTest, SuggestingOnThreadsGivesTheSameSuggestions) {
    Sentences sentences(23);
    std::vector<std::u16string> memory(300), queries(203);  // not a whole number of the threads' shares
    for (auto& s : memory) s = sentences.Next();
    for (auto& s : queries) s = sentences.Next();
    SuggestionIndex index;
    for (uint32_t i = 0; i < memory.size(); ++i) ASSERT_TRUE(index.Add(memory[i], u"x", i));
    ASSERT_TRUE(index.Build());
    std::vector<std::u16string_view> texts(queries.begin(), queries.end());
    std::vector<Suggestion> alone(texts.size());
    std::vector<char> foundAlone(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) foundAlone[i] = index.Suggest(texts[i], alone[i]);
    ASSERT_GT(std::count(foundAlone.begin(), foundAlone.end(), 1), 50);
    for (bool reversed : {false, true}) {
        std::vector<std::u16string_view> asked = texts;
        if (reversed) std::reverse(asked.begin(), asked.end());
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
            std::vector<Suggestion> suggestions;
            std::vector<char> found;
            ASSERT_TRUE(index.SuggestEach(asked, suggestions, found, threads));
            ASSERT_EQ(asked.size(), found.size());
            for (size_t i = 0; i < asked.size(); ++i) {
                size_t at = reversed ? asked.size() - 1 - i : i;
                ASSERT_EQ(foundAlone[at], found[i]) << threads << " threads, query " << at;
                if (!found[i]) continue;
                EXPECT_EQ(alone[at].origin, suggestions[i].origin) << threads << " threads, query " << at;
                EXPECT_EQ(alone[at].score, suggestions[i].score);
            }
        }
    }
    std::vector<Suggestion> none;
    std::vector<char> noneFound;
    ASSERT_TRUE(index.SuggestEach({}, none, noneFound, 2));
    EXPECT_TRUE(none.empty());
}

}  // namespace
