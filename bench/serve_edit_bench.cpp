// The workbench's edits without HTTP, on a table as translation starts: N
// entries (1,000,000) with their source, one in 20 translations empty and
// 1,000 entries of one source. Side by side, the median time of Workbench::Edit
//   - typing into an empty entry of that large group (and emptying it again),
//   - typing into an entry of a source of its own (and back);
// then the resident memory after loading and after 5,000 edits of texts of
// 8 KB, the session's Save between them (as the page saves now and then).
// Exits 1 when an empty entry's edit takes more than twice a unique one's, or
// the memory ends above 1.5 times what it was after loading, unless --report-only.
//
// Usage: serve_edit_bench [--entries N (a multiple of 20,000)] [--edits N] [--pairs N (of each, 500)]
//                         [--worked N (the long edits go to N entries in turn; 0: each to its own)]
//                         [--report-only]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quillkit/serve/workbench.h"
#include "stf/unicode_table.h"

namespace {

size_t ResidentBytes() {
    FILE* status = fopen("/proc/self/status", "r");
    size_t kib = 0;
    char line[256];
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0) kib = strtoull(line + 6, nullptr, 10);
    if (status) fclose(status);
    return kib * 1024;
}

std::u16string Kana(std::mt19937& random, size_t length) {
    std::u16string text;
    for (size_t c = 0; c < length; ++c) text += static_cast<char16_t>((random() % 2 ? 0x3042 : 0x30A2) + random() % 80);
    return text;
}

std::u16string Ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times.empty() ? 0 : times[times.size() / 2];
}

double Mb(size_t bytes) { return bytes / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    size_t entries = 1000000, edits = 5000, pairs = 500, worked = 0;
    bool reportOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--entries") && i + 1 < argc)
            entries = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--edits") && i + 1 < argc)
            edits = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--worked") && i + 1 < argc)
            worked = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--pairs") && i + 1 < argc)
            pairs = std::min<size_t>(500, strtoull(argv[++i], nullptr, 10));
        else if (!strcmp(argv[i], "--report-only"))
            reportOnly = true;
        else {
            fprintf(stderr, "usage: %s [--entries N] [--edits N] [--worked N] [--pairs N] [--report-only]\n", argv[0]);
            return 2;
        }
    }
    if (entries < 40000 || entries % 20000) {
        fprintf(stderr, "entries: a multiple of 20000, at least 40000\n");
        return 2;
    }
    KeepNoLargeFreedBlocks();  // as the server does
    const char* dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    const std::string stem = std::string(dir) + "/serve_edit_bench_" + std::to_string(getpid());
    WorkbenchFiles files;
    files.table = stem + "_ja.stf";
    files.source = stem + "_en.stf";
    std::mt19937 random(932);
    // the large group: every (entries / 1000)th entry from 7; one in 20 empty, the group's every other one
    const size_t step = entries / 1000;
    auto inGroup = [&](size_t i) { return i % step == 7 && i / step < 1000; };
    auto empty = [&](size_t i) { return i % 20 == 0 || (inGroup(i) && (i / step) % 2 == 0); };
    // entries of a source of their own, and their texts to put back
    auto uniqueAt = [&](size_t k) { return 21 + 2 * k * step; };
    std::vector<std::u16string> originals;
    {
        UnicodeTable en, ja;
        for (size_t i = 0; i < entries; ++i) {
            const std::string name = "str_" + std::to_string(i);
            const std::u16string text = empty(i) ? u"" : inGroup(i) ? u"保存" : Kana(random, 8 + random() % 33);
            if (originals.size() < 500 && i == uniqueAt(originals.size())) originals.push_back(text);
            if (!en.Append(static_cast<uint32_t>(i), name, inGroup(i) ? u"Save" : Ascii("Source text " + std::to_string(i))) ||
                !ja.Append(static_cast<uint32_t>(i), name, text))
                return 2;
        }
        if (WriteUnicodeTable(en, files.source.c_str()) != 0 || WriteUnicodeTable(ja, files.table.c_str()) != 0) {
            fprintf(stderr, "cannot write %s\n", files.table.c_str());
            return 2;
        }
    }
    malloc_trim(0);
    auto begin = std::chrono::steady_clock::now();
    Workbench bench;
    std::string message;
    if (bench.Load(files, &message) != 0) {
        fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    const double loadSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    malloc_trim(0);
    const size_t loaded = ResidentBytes();
    printf("entries %zu (one in 20 empty, 1,000 of one source), loaded in %.2f s, resident memory %.1f MB\n", entries,
           loadSeconds, Mb(loaded));
    fflush(stdout);

    // Side by side: an empty entry of the group typed into and emptied, an
    // entry of its own source typed into and put back.
    std::vector<double> typedEmpty, emptied, typedUnique, putBack;
    auto timed = [&](size_t i, const std::u16string& text, std::vector<double>& into) {
        std::string facts;
        auto t0 = std::chrono::steady_clock::now();
        bool done = bench.Edit(i, text, &facts);
        into.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        return done;
    };
    for (size_t k = 0; k < pairs; ++k) {
        const size_t groupEntry = k * 2 * step + 7;  // an even member: empty
        const size_t unique = uniqueAt(k);
        if (!timed(groupEntry, u"セーブ " + Ascii(std::to_string(k % 3)), typedEmpty) ||
            !timed(unique, u"編集 " + Ascii(std::to_string(k)), typedUnique) || !timed(groupEntry, u"", emptied) ||
            !timed(unique, originals[k], putBack)) {
            fprintf(stderr, "edit %zu failed\n", k);
            return 2;
        }
    }
    std::vector<std::u16string>().swap(originals);
    // something to save
    if (!bench.Edit(uniqueAt(0), u"保存する", &message)) return 2;
    if (bench.Save(&message) != Workbench::kSaved) {
        fprintf(stderr, "%s\n", message.c_str());
        return 2;
    }
    // Long texts on entries of their own, saved half way.
    auto editsBegin = std::chrono::steady_clock::now();
    std::vector<double> saveSeconds;
    for (size_t e = 0; e < edits; ++e) {
        std::string facts;
        if (!bench.Edit(101 + (worked ? e % worked : e) * 13, Kana(random, 4096), &facts)) {
            fprintf(stderr, "edit %zu failed\n", e);
            return 2;
        }
        if (e + 1 == edits / 2 || e + 1 == edits) {
            auto t0 = std::chrono::steady_clock::now();
            if (bench.Save(&message) != Workbench::kSaved) {
                fprintf(stderr, "%s\n", message.c_str());
                return 2;
            }
            saveSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    const double editSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - editsBegin).count();
    // as the server has it: what its allocator keeps is counted
    const size_t edited = ResidentBytes();
    remove(files.table.c_str());
    remove(files.source.c_str());
    remove((files.table + ".review").c_str());

    const double empty_ = Median(typedEmpty), unique_ = Median(typedUnique);
    const double ratio = static_cast<double>(edited) / static_cast<double>(loaded);
    printf("edit, median of %zu: an empty entry of the group typed into %.1f us, emptied %.1f us; "
           "an entry of its own source %.1f us, put back %.1f us: %.2fx\n",
           typedEmpty.size(), empty_, Median(emptied), unique_, Median(putBack), empty_ / unique_);
    printf("%zu edits of 8 KB texts: %.2f s; saves %.2f s and %.2f s\n", edits, editSeconds,
           saveSeconds.size() > 0 ? saveSeconds[0] : 0.0, saveSeconds.size() > 1 ? saveSeconds[1] : 0.0);
    printf("resident memory: %.1f MB after loading, %.1f MB after the edits: %.2fx\n", Mb(loaded), Mb(edited), ratio);
    bool missed = false;
    if (empty_ > 2 * unique_) {
        printf("MISSED: an empty entry's edit takes more than twice a unique one's\n");
        missed = true;
    }
    if (ratio > 1.5) {
        printf("MISSED: the memory ends above 1.5x what it was after loading\n");
        missed = true;
    }
    return missed && !reportOnly ? 1 : 0;
}
