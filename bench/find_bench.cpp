// The editor's find on a table of 200,000 entries: searches that run
// through the whole list (the text is on no line, or only on the line
// before the start), ASCII and Japanese. Prints the median and the best of
// several runs of each and exits 1 when a median is over 0.2 s (unless
// --report-only).
//
//   find_bench [--report-only] [--entries N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/entry_search.h"
#include "stf/stf_table.h"

namespace {

// The median above which a case counts as over time; the exit code reflects it only without
// --report-only.
const double kTargetSeconds = 0.2;
// An odd count, so the median at index size / 2 of the sorted times is one measured run (index 3
// of 7).
const int kRuns = 7;

// Little-endian: 0x12345678 is appended as the bytes 78 56 34 12.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// Two bytes per UTF-16 unit, low byte first, with no terminator; the length in units is written
// before it.
void PutUtf16(std::string& out, const std::u16string& text) {
    for (char16_t c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
}

// Each digit is ASCII, so widening it char by char gives the same code point in UTF-16.
std::u16string Digits(int n) {
    std::string ascii = std::to_string(n);
    return std::u16string(ascii.begin(), ascii.end());
}

// Entries 1..n in order, each with a name str_N and a Japanese text of
// about 20 characters (テキスト番号 N の本文です。これは見本).
std::string WriteTable(int n) {
    std::string file("\xCD\xAB\x00\x00\x01", 5);
    PutU32(file, n + 1);
    PutU32(file, n);
    // Each text entry is the key i, the word 0xFFFFFFFF, the length in units, then the units; the
    // names follow in a second run with the same keys in the same order.
    for (int i = 1; i <= n; ++i) {
        // Six characters, a space, the number, a space and eleven characters: for i = 1 that is 6
        // + 1 + 1 + 1 + 11 = 20 units.
        std::u16string text = u"\u30C6\u30AD\u30B9\u30C8\u756A\u53F7 " + Digits(i) +
                              u" \u306E\u672C\u6587\u3067\u3059\u3002\u3053\u308C\u306F\u898B\u672C";
        PutU32(file, i);
        PutU32(file, 0xFFFFFFFF);
        PutU32(file, static_cast<uint32_t>(text.size()));
        PutUtf16(file, text);
    }
    // The names are plain bytes, so their length is counted in bytes.
    for (int i = 1; i <= n; ++i) {
        std::string name = "str_" + std::to_string(i);
        PutU32(file, i);
        PutU32(file, static_cast<uint32_t>(name.size()));
        file += name;
    }
    std::string path = (std::filesystem::temp_directory_path() / "quill_find_bench.stf").string();
    FILE* out = fopen(path.c_str(), "wb");
    // A failed open or a short write ends the program with 2, the same code as a usage error.
    if (!out || fwrite(file.data(), 1, file.size(), out) != file.size()) {
        fprintf(stderr, "cannot write %s\n", path.c_str());
        exit(2);
    }
    fclose(out);
    return path;
}

// One search: its label, the pattern bytes given to FindEntryLine, the starting line, the
// direction, and the line it must return (-1 for none).
struct Case {
    const char* what;
    std::string pattern;
    int from;
    SearchDirection direction;
    int expected;
};

}  // namespace

int main(int argc, char** argv) {
    bool reportOnly = false;
    int entries = 200000;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--report-only"))
            reportOnly = true;
        else if (!strcmp(argv[i], "--entries") && i + 1 < argc)
            entries = atoi(argv[++i]);
        else {
            fprintf(stderr, "usage: find_bench [--report-only] [--entries N]\n");
            return 2;
        }
    }
    std::string path = WriteTable(entries);
    int loaded = LoadStfTable(path.c_str());
    // The file is removed as soon as it has been loaded, before any search runs.
    std::filesystem::remove(path);
    if (loaded != 0) {
        fprintf(stderr, "the table does not load (%d)\n", loaded);
        return 2;
    }
    const std::string last = "STR_" + std::to_string(entries) + " ";
    const Case cases[] = {
        {"ASCII, on no line", "no such name", -1, SearchDirection::Next, -1},
        {"Japanese, on no line", "\x91\xB6\x8D\xDD\x82\xB5\x82\xC8\x82\xA2", -1, SearchDirection::Next, -1},  // 存在しない
        {"ASCII without case, only the line before the start", last, entries - 1, SearchDirection::Next,
         entries - 1},
        {"Japanese, backwards to the line after the start", "\x94\xD4\x8D\x86 1 ", 0, SearchDirection::Previous,
         0},  // 番号 1
    };
    printf("find over %d entries, %d runs each (seconds):\n", entries, kRuns);
    bool missed = false;
    for (const Case& c : cases) {
        std::vector<double> times;
        int found = 0;
        // found keeps only the last run's result; every run must give the same line for the check
        // below to mean anything.
        for (int run = 0; run < kRuns; ++run) {
            auto start = std::chrono::steady_clock::now();
            found = FindEntryLine(c.pattern.c_str(), c.from, entries, c.direction);
            times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // After sorting, times[0] is the best run and the middle element is the median.
        std::sort(times.begin(), times.end());
        double median = times[times.size() / 2];
        bool over = median > kTargetSeconds;
        missed = missed || over || found != c.expected;
        printf("  %-55s median %.3f  best %.3f%s%s\n", c.what, median, times[0], over ? "  OVER 0.2 s" : "",
               found != c.expected ? "  WRONG LINE" : "");
    }
    // With --report-only the program returns 0 even after a miss, and the OVER and WRONG LINE
    // marks are still printed.
    return missed && !reportOnly ? 1 : 0;
}
