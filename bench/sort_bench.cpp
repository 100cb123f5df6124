// The reader's sort on the index orders tables come in: the exchange sort's
// order found by ExchangeSortOrder, the whole LoadStfTable of such a table,
// and, for scale, the exchange sort itself run as stated on small inputs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "stf/exchange_order.h"
#include "stf/stf_table.h"

namespace {

// Each order is built from the same seed, so every benchmark with one order and one n sees the
// same keys.
enum Order { kAscending, kShuffled, kTwice, kTwiceShuffled, kTwiceDescending };
// Indexed by Order, so this list must stay in the enum's order.
const char* const kOrderNames[] = {"distinct, ascending", "distinct, shuffled", "each twice, ascending",
                                   "each twice, shuffled", "each twice, descending"};

// In the "each twice" orders the key is i / 2: n = 6 gives 0 0 1 1 2 2, and descending reverses
// that to 2 2 1 1 0 0.
std::vector<uint32_t> Keys(int order, int n) {
    std::vector<uint32_t> keys(n);
    std::mt19937 random(932);
    for (int i = 0; i < n; ++i)
        keys[i] = order == kAscending || order == kShuffled ? i : i / 2;
    if (order == kShuffled || order == kTwiceShuffled)
        std::shuffle(keys.begin(), keys.end(), random);
    if (order == kTwiceDescending)
        std::reverse(keys.begin(), keys.end());
    return keys;
}

void BM_ExchangeSortOrder(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    // The keys are built once, outside the timed loop; only ExchangeSortOrder is timed.
    std::vector<uint32_t> keys = Keys(order, n), result(n);
    for (auto _ : state) {
        ExchangeSortOrder(keys.data(), n, result.data());
        // Keeps the computed order from being optimised away.
        benchmark::DoNotOptimize(result.data());
    }
    state.SetLabel(kOrderNames[order]);
    // Counting keys per iteration lets the rates be compared between n = 100,000 and 1,000,000.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ExchangeSortOrder)
    ->ArgsProduct({{kAscending, kShuffled, kTwice, kTwiceShuffled, kTwiceDescending}, {100000, 1000000}})
    ->Unit(benchmark::kMillisecond);

// The exchange sort as stated, for the growth of n^2/2 comparisons.
void BM_ExchangeSortAsStated(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    std::vector<uint32_t> keys = Keys(order, n);
    for (auto _ : state) {
        // Copies the keys on every iteration so each pass sorts the same unsorted input; the copy
        // falls inside the timing.
        std::vector<uint32_t> k = keys;
        // Every pair i < j is compared, n(n-1)/2 times whatever the order: 199,990,000 comparisons
        // for n = 20,000. Only the number of swaps differs between orders, which is why only small
        // n are run.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (k[i] > k[j])
                    std::swap(k[i], k[j]);
        benchmark::DoNotOptimize(k.data());
    }
    state.SetLabel(kOrderNames[order]);
}
BENCHMARK(BM_ExchangeSortAsStated)
    ->ArgsProduct({{kShuffled, kTwiceDescending}, {5000, 20000}})
    ->Unit(benchmark::kMillisecond);

// Little-endian, four bytes, as in the other table writers.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A table whose texts and names list the keys in the same order, as the
// writer saves them; its path.
std::string WriteTable(int order, int n) {
    // The texts and the names repeat the keys in the order Keys gives, so duplicates and
    // descending keys reach the loader as they are.
    std::vector<uint32_t> keys = Keys(order, n);
    std::string file("\xCD\xAB\x00\x00\x01", 5);
    PutU32(file, n + 1);
    PutU32(file, n);
    for (uint32_t key : keys) {
        PutU32(file, key);
        PutU32(file, 0xFFFFFFFF);
        // The length is 12 UTF-16 units, not bytes; each unit below is the low byte 0x42 + c with
        // the high byte 0x30.
        PutU32(file, 12);
        for (int c = 0; c < 12; ++c) {
            file += static_cast<char>(0x42 + c);  // U+3042 ...: hiragana
            file += static_cast<char>(0x30);
        }
    }
    for (uint32_t key : keys) {
        std::string name = "str_" + std::to_string(key);
        PutU32(file, key);
        PutU32(file, static_cast<uint32_t>(name.size()));
        file += name;
    }
    // The order and n are in the name, so each argument pair writes its own file.
    std::string path = (std::filesystem::temp_directory_path() /
                        ("quill_sort_bench_" + std::to_string(order) + "_" + std::to_string(n) + ".stf"))
                           .string();
    FILE* out = fopen(path.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), out);
    fclose(out);
    return path;
}

void BM_LoadStfTable(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    const int n = static_cast<int>(state.range(1));
    // The table is written once before timing and removed afterwards; each iteration loads the
    // whole file again.
    std::string path = WriteTable(order, n);
    for (auto _ : state) {
        if (LoadStfTable(path.c_str()) != 0)
            state.SkipWithError("the table does not load");
    }
    remove(path.c_str());
    state.SetLabel(kOrderNames[order]);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoadStfTable)
    ->ArgsProduct({{kAscending, kShuffled, kTwice, kTwiceShuffled, kTwiceDescending}, {200000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Supplies main, which runs every registered benchmark with Google Benchmark's command-line
// options.
BENCHMARK_MAIN();
