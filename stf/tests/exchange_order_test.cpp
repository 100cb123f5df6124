/*
 * Holds ExchangeSortOrder to a plain quadratic exchange sort that swaps keys and their starting
 * positions together: on every short sequence of few keys, on larger sequences of set shapes, and
 * under a failure of each allocation in turn. A last test loads STF files whose text and name
 * sections list the same indices in the same order, and checks that both loaded lists follow the
 * reference order. Each text and name carries its position in the file, so the loaded lists show
 * where every entry went.
 */
#include "stf/exchange_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "stf/stf_table.h"
#include "stf/tests/stf_fixtures.h"

namespace {

// The sort itself, on positions: order[p] is where the entry at p came from.
std::vector<uint32_t> ExchangeSorted(std::vector<uint32_t> keys) {
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    // Swapping order with keys keeps order[p] naming the starting position of the key now at p.
    // The sort is not stable: keys {1,1,0} give order {2,1,0}, because i=0 swaps with j=2 and the
    // two 1s change places.
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] > keys[j]) {
                std::swap(keys[i], keys[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

std::vector<uint32_t> Computed(const std::vector<uint32_t>& keys) {
    // The filler is no valid position for these lengths, so a slot the function leaves unwritten
    // cannot match the reference.
    std::vector<uint32_t> order(keys.size(), 0xDEADBEEF);
    // 1 is success; the order is compared even if this check fails.
    EXPECT_EQ(1, ExchangeSortOrder(keys.data(), static_cast<int>(keys.size()), order.data()));
    return order;
}

std::string Show(const std::vector<uint32_t>& keys) {
    std::string text;
    for (uint32_t key : keys)
        text += std::to_string(key) + " ";
    return text;
}

TEST(ExchangeSortOrder, MatchesTheSortOnEveryShortSequenceOfFewKeys) {
    // Every sequence of up to 8 keys from 0..3: all the ways equal keys can
    // stand among smaller and larger ones.
    for (int length = 1; length <= 8; ++length) {
        std::vector<uint32_t> keys(length, 0);
        // Counts through all 4^length sequences in base 4, digit 0 lowest; 65536 of them at length
        // 8.
        for (;;) {
            ASSERT_EQ(ExchangeSorted(keys), Computed(keys)) << Show(keys);
            int digit = 0;
            // A digit reaching 4 resets to 0 and carries; a carry past the last digit means every
            // sequence was tried.
            while (digit < length && ++keys[digit] == 4)
                keys[digit++] = 0;
            if (digit == length)
                break;
        }
    }
}

TEST(ExchangeSortOrder, MatchesTheSortOnLargerSequences) {
    // A fixed seed makes every failure repeat with the same keys.
    std::mt19937 random(932);
    struct Shape {
        const char* name;
        std::vector<uint32_t> (*make)(std::mt19937&, int);
    };
    const Shape shapes[] = {
        {"few keys", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (auto& x : k) x = r() % 3;
             return k;
         }},
        {"many keys, some twice", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (auto& x : k) x = r() % (n / 2 + 1);
             return k;
         }},
        {"each key twice, shuffled", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (int i = 0; i < n; ++i) k[i] = i / 2;
             std::shuffle(k.begin(), k.end(), r);
             return k;
         }},
        {"each key twice, descending", [](std::mt19937&, int n) {
             std::vector<uint32_t> k(n);
             for (int i = 0; i < n; ++i) k[i] = (n - 1 - i) / 2;
             return k;
         }},
        {"descending runs of equal keys", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (int i = 0; i < n; ++i) k[i] = n - i - (i % 5);
             if (r() % 2) std::reverse(k.begin(), k.end());
             return k;
         }},
        {"one key many times among others", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (auto& x : k) x = r() % 2 ? 7 : r() % 15;
             return k;
         }},
        {"unsigned extremes", [](std::mt19937& r, int n) {
             const uint32_t pool[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
             std::vector<uint32_t> k(n);
             for (auto& x : k) x = pool[r() % 5];
             return k;
         }},
        {"ascending but for the last", [](std::mt19937& r, int n) {
             std::vector<uint32_t> k(n);
             for (int i = 0; i < n; ++i) k[i] = i / 3 + 1;
             k.back() = r() % 4;
             return k;
         }},
    };
    for (const Shape& shape : shapes) {
        // 9 and 31 are small sizes; 200 and 1000 give longer runs of equal and out-of-order keys.
        for (int n : {9, 31, 200, 1000}) {
            for (int round = 0; round < 5; ++round) {
                std::vector<uint32_t> keys = shape.make(random, n);
                ASSERT_EQ(ExchangeSorted(keys), Computed(keys)) << shape.name << ", " << n << " keys";
            }
        }
    }
}

TEST(ExchangeSortOrder, UnderAnyAllocationFailureReportsItOrStillGetsTheOrder) {
    const std::vector<uint32_t> keys = {3, 1, 3, 1, 2, 2, 0x80000000, 0};
    std::vector<uint32_t> order(keys.size());
    bool reported = false;
    // The n-th allocation is made to fail, for n = 1, 2, ... until a run makes fewer than n
    // allocations.
    for (long n = 1;; ++n) {
        MemFailAt(n);
        int result = ExchangeSortOrder(keys.data(), static_cast<int>(keys.size()), order.data());
        // Read before MemFailAt(0), which may reset what the counter holds.
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        reported = reported || result == 0;
        // Every run either reports failure with 0 or still gives the whole order.
        if (result == 1)
            EXPECT_EQ(ExchangeSorted(keys), order) << "allocation " << n;
        else
            EXPECT_EQ(0, result) << "allocation " << n;
        // No allocation failed in this run, so it must succeed, and larger n cannot fail any
        // either.
        if (!reached) {
            EXPECT_EQ(1, result);
            break;
        }
    }
    // At least one failed allocation must be reported, or the failure injection never took effect.
    EXPECT_TRUE(reported);
    // Zero keys succeeds.
    EXPECT_EQ(1, ExchangeSortOrder(keys.data(), 0, order.data()));
}

class SortedLoadTest : public stf_test::StfTest {};

// Both sections listing the same indices in the same order, as the writer
// saves them: one order is found and serves both lists.
TEST_F(SortedLoadTest, SectionsInTheSameOrderLoadInTheSortsOrder) {
    using namespace stf_test;
    std::mt19937 random(7);
    for (int round = 0; round < 6; ++round) {
        std::vector<uint32_t> keys(400);
        for (auto& key : keys)
            key = random() % (round < 3 ? 40 : 400);
        Bytes texts, names;
        for (size_t i = 0; i < keys.size(); ++i) {
            std::string tag = std::to_string(i);
            texts += TextRecord(keys[i], std::u16string(tag.begin(), tag.end()));
            names += NameRecord(keys[i], "n" + tag);
        }
        // The header's count matches the number of records in each section.
        ASSERT_EQ(0, LoadStfTable(Put(StfHeader(static_cast<int32_t>(keys.size())) + texts + names).c_str()));
        std::vector<uint32_t> expected = ExchangeSorted(keys);
        std::vector<LoadedText> loadedTexts = LoadedTexts();
        std::vector<LoadedName> loadedNames = LoadedNames();
        ASSERT_EQ(keys.size(), loadedTexts.size());
        ASSERT_EQ(keys.size(), loadedNames.size());
        for (size_t p = 0; p < keys.size(); ++p) {
            // Text and name at p must both belong to the entry that the reference sort puts there,
            // so one order serves both sections.
            ASSERT_EQ(std::to_string(expected[p]), loadedTexts[p].text) << "round " << round << ", position " << p;
            ASSERT_EQ("n" + std::to_string(expected[p]), loadedNames[p].name) << "round " << round << ", position " << p;
        }
    }
}

}  // namespace
