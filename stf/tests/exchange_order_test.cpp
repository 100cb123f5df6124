#include "stf/exchange_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"

namespace {

// The sort itself, on positions: order[p] is where the entry at p came from.
std::vector<uint32_t> ExchangeSorted(std::vector<uint32_t> keys) {
    std::vector<uint32_t> order(keys.size());
    std::iota(order.begin(), order.end(), 0u);
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i] > keys[j]) {
                std::swap(keys[i], keys[j]);
                std::swap(order[i], order[j]);
            }
    return order;
}

std::vector<uint32_t> Computed(const std::vector<uint32_t>& keys) {
    std::vector<uint32_t> order(keys.size(), 0xDEADBEEF);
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
        for (;;) {
            ASSERT_EQ(ExchangeSorted(keys), Computed(keys)) << Show(keys);
            int digit = 0;
            while (digit < length && ++keys[digit] == 4)
                keys[digit++] = 0;
            if (digit == length)
                break;
        }
    }
}

TEST(ExchangeSortOrder, MatchesTheSortOnLargerSequences) {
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
        for (int n : {9, 31, 200, 1000}) {
            for (int round = 0; round < 5; ++round) {
                std::vector<uint32_t> keys = shape.make(random, n);
                ASSERT_EQ(ExchangeSorted(keys), Computed(keys)) << shape.name << ", " << n << " keys";
            }
        }
    }
}

TEST(ExchangeSortOrder, ReportsEveryAllocationFailureAndThenSucceeds) {
    const std::vector<uint32_t> keys = {3, 1, 3, 1, 2, 2};
    std::vector<uint32_t> order(keys.size());
    for (long n = 1;; ++n) {
        MemFailAt(n);
        int result = ExchangeSortOrder(keys.data(), static_cast<int>(keys.size()), order.data());
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        if (!reached) {
            EXPECT_EQ(1, result);
            EXPECT_EQ(ExchangeSorted(keys), order);
            break;
        }
        EXPECT_EQ(0, result) << "allocation " << n;
    }
    EXPECT_EQ(1, ExchangeSortOrder(keys.data(), 0, order.data()));
}

}  // namespace
