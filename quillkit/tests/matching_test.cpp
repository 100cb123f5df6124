/*
 * Checks PairTables, which pairs the entries of two UnicodeTables into a TablePairing, and
 * RepeatNumbers, which numbers entries that repeat a name and text. In the pairing, inB holds the
 * partner's position in the second table for each position of the first, or -1, and inA holds the
 * reverse. Small hand-made tables fix the rules by example. A large random case is compared with a
 * reference built from std::map. Two degenerate NameHash functions must give exactly what the
 * default hash gives.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "quillkit/matching.h"

namespace {

// Builds a table from (index, name) pairs with every text empty; a refused Append is recorded as a
// failure, but the table is still returned.
UnicodeTable TableOf(std::vector<std::pair<uint32_t, std::string>> entries) {
    UnicodeTable table;
    for (auto& e : entries) EXPECT_TRUE(table.Append(e.first, e.second, u""));
    return table;
}

// Each name here occurs once on each side, so it pairs even though the indices differ: A's "x"
// (index 1) meets B's "x" at position 1 (index 8), and a name found on one side only stays at -1.
TEST(MatchingTest, UniqueNamesPairWhateverTheirIndices) {
    UnicodeTable a = TableOf({{1, "x"}, {2, "y"}, {3, "only-a"}});
    UnicodeTable b = TableOf({{9, "y"}, {8, "x"}, {7, "only-b"}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{1, 0, -1}), p.inB);
    EXPECT_EQ((std::vector<int32_t>{1, 0, -1}), p.inA);
}

// A name repeated on either side pairs only where the index agrees too, the n-th A entry of that
// name and index with the n-th B one. Traced: A's (1,d) at 0 meets B's at 2; A's first (5,d) at 1
// meets B's at 0, while its second at 2 has no twin and gets -1; (2,d) has no twin at all. "u" is
// once in A but twice in B, so it pairs by index: A's at 4 with B's first at 3, and B's second at
// 4 stays -1.
TEST(MatchingTest, RepeatedNamesPairByIndexTheNthWithTheNth) {
    UnicodeTable a = TableOf({{1, "d"}, {5, "d"}, {5, "d"}, {2, "d"}, {4, "u"}});
    UnicodeTable b = TableOf({{5, "d"}, {3, "d"}, {1, "d"}, {4, "u"}, {4, "u"}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{2, 0, -1, -1, 3}), p.inB);
    EXPECT_EQ((std::vector<int32_t>{1, -1, 0, 4, -1}), p.inA);
}

// Names are compared as whole byte strings: one with an embedded zero byte differs from its prefix
// "a", and the empty name is a name like any other and pairs.
TEST(MatchingTest, NamesDifferInAnyByte) {
    UnicodeTable a = TableOf({{1, std::string("a\0b", 3)}, {2, "a"}, {3, ""}});
    UnicodeTable b = TableOf({{1, "a"}, {2, std::string("a\0b", 3)}, {3, ""}});
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));
    EXPECT_EQ((std::vector<int32_t>{1, 0, 2}), p.inB);
    UnicodeTable empty;
    // Reusing p shows that a second call replaces the earlier result: with nothing in A, inA holds
    // one -1 for each of B's three entries.
    ASSERT_TRUE(PairTables(empty, b, p));
    EXPECT_EQ((std::vector<int32_t>{-1, -1, -1}), p.inA);
}

// Thousands of names, many sharing a slot's neighbourhood, unique and
// repeated, on both sides in different orders: the pairing is the one that
// plain maps give.
TEST(MatchingTest, LargeTablesPairAsMapsWould) {
    // A fixed seed keeps the data, and so any failure, the same on every run.
    std::mt19937 random(932);
    UnicodeTable a, b;
    std::vector<std::pair<uint32_t, std::string>> entriesB;
    // 20000 names drawn from 15000 values repeat often, with indices 0 to 6; about nine in ten of
    // them also go to B, and 500 names that only B has are added before B is shuffled.
    for (uint32_t i = 0; i < 20000; ++i) {
        std::string name = "n" + std::to_string(random() % 15000);
        ASSERT_TRUE(a.Append(i % 7, name, u""));
        if (random() % 10 != 0) entriesB.emplace_back(i % 7, name);
    }
    for (uint32_t i = 0; i < 500; ++i) entriesB.emplace_back(i, "b" + std::to_string(i));
    std::shuffle(entriesB.begin(), entriesB.end(), random);
    for (auto& e : entriesB) ASSERT_TRUE(b.Append(e.first, e.second, u""));
    TablePairing p;
    ASSERT_TRUE(PairTables(a, b, p));

    // The n-th entry of a name and index on one side with the n-th on the other.
    std::map<std::pair<std::string_view, uint32_t>, std::vector<int32_t>> inA, inB;
    for (size_t i = 0; i < a.Count(); ++i) inA[{a.Name(i), a.Index(i)}].push_back(static_cast<int32_t>(i));
    for (size_t i = 0; i < b.Count(); ++i) inB[{b.Name(i), b.Index(i)}].push_back(static_cast<int32_t>(i));
    // Counts per name decide which rule applies: a name found once on each side pairs by name
    // alone, whatever its index.
    std::map<std::string_view, int> countA, countB;
    std::map<std::string_view, int32_t> anyB;
    for (size_t i = 0; i < a.Count(); ++i) ++countA[a.Name(i)];
    for (size_t i = 0; i < b.Count(); ++i) ++countB[b.Name(i)], anyB[b.Name(i)] = static_cast<int32_t>(i);
    std::vector<int32_t> wantB(a.Count(), -1), wantA(b.Count(), -1);
    for (auto& [key, positions] : inA) {
        auto other = inB.find(key);
        if (countA[key.first] == 1 && countB[key.first] == 1) {
            // For such a name, anyB holds B's only position of it.
            int32_t j = anyB[key.first];
            wantB[positions[0]] = j;
            wantA[j] = positions[0];
            continue;
        }
        // Otherwise a partner needs the same name and index, and the n-th pairs with the n-th up
        // to the end of the shorter list.
        if (other == inB.end()) continue;
        for (size_t k = 0; k < positions.size() && k < other->second.size(); ++k) {
            wantB[positions[k]] = other->second[k];
            wantA[other->second[k]] = positions[k];
        }
    }
    EXPECT_EQ(wantB, p.inB);
    EXPECT_EQ(wantA, p.inA);
    // Guards against data that pairs little: more than half of A's 20000 entries must find a
    // partner.
    EXPECT_GT(std::count_if(p.inB.begin(), p.inB.end(), [](int32_t x) { return x >= 0; }), 10000);
}

// The first entry of a name and text gets 0, and each later one gets the count so far. So (a,x) at
// 0, 2 and 4 gives 0, 2 and 3, while (a,y), (b,x) and (c,"") are each the first of their kind and
// get 0.
TEST(MatchingTest, RepeatNumbersCountEntriesOfOneNameAndText) {
    UnicodeTable table;
    for (auto [name, text] : {std::pair{"a", u"x"}, {"b", u"x"}, {"a", u"x"}, {"a", u"y"}, {"a", u"x"}, {"c", u""}})
        ASSERT_TRUE(table.Append(1, name, text));
    EXPECT_EQ((std::vector<int32_t>{0, 0, 2, 0, 3, 0}), RepeatNumbers(table));
}

// Names whose hashes collide, wholly or only in the tag a slot keeps: the
// names themselves decide, and the pairing is the one of the real hash.
TEST(MatchingTest, CollidingHashesPairAsTheRealHashDoes) {
    // The second hash puts name size plus last byte in both halves: "d" (1 + 100) and "a\0b" (3 +
    // 98) both come to 101, so two different names share a slot and a tag.
    const NameHash hashes[] = {
        [](std::string_view) -> size_t { return 7; },  // one slot, one tag for all
        // Every tag the same (high and low halves equal), slots apart.
        [](std::string_view name) -> size_t {
            uint64_t v = name.size() + (name.empty() ? 0 : static_cast<unsigned char>(name.back()));
            return static_cast<size_t>(v << 32 | v);
        },
    };
    UnicodeTable a = TableOf({{1, "d"}, {5, "d"}, {5, "d"}, {2, "d"}, {4, "u"}, {1, std::string("a\0b", 3)},
                              {2, "a"}, {3, ""}, {6, "ab"}, {7, "ba"}});
    UnicodeTable b = TableOf({{5, "d"}, {3, "d"}, {1, "d"}, {4, "u"}, {4, "u"}, {1, "a"}, {2, std::string("a\0b", 3)},
                              {3, ""}, {9, "ba"}, {8, "ab"}});
    TablePairing want;
    // The default hash gives the reference pairing, checked once against a literal so that both
    // degenerate hashes are compared with a known result.
    ASSERT_TRUE(PairTables(a, b, want));
    EXPECT_EQ((std::vector<int32_t>{2, 0, -1, -1, 3, 6, 5, 7, 9, 8}), want.inB);
    UnicodeTable repeats;
    for (auto [name, text] : {std::pair{"a", u"x"}, {"b", u"x"}, {"a", u"x"}, {"a", u"y"}, {"ab", u"x"}, {"a", u"x"}})
        ASSERT_TRUE(repeats.Append(1, name, text));
    // Under each hash, the pairing and the repeat numbers must equal those of the default; "ab"
    // with text x is counted apart from "a".
    for (NameHash hash : hashes) {
        TablePairing p;
        ASSERT_TRUE(PairTables(a, b, p, hash));
        EXPECT_EQ(want.inB, p.inB);
        EXPECT_EQ(want.inA, p.inA);
        EXPECT_EQ((std::vector<int32_t>{0, 0, 2, 0, 0, 3}), RepeatNumbers(repeats, hash));
    }
}

}  // namespace
