// The memory of a workbench session: a table of 200,000 entries loaded as
// `quillkit serve` loads it, then 100,000 edits as a translator makes them
// (a text retyped, a character typed at the end or taken back), each going
// into the table as the workbench puts it there. Prints the process's
// resident memory and the table's own bytes before and after; exits 1 when
// the session ends above 1.5 times the memory it started with.
//
// Usage: table_edit_memory [--entries N] [--edits N] [--report-only]
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "stf/unicode_table.h"

namespace {

// Resident memory of this process in bytes, from /proc.
size_t ResidentBytes() {
    FILE* status = fopen("/proc/self/status", "r");
    size_t kib = 0;
    char line[256];
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, "VmRSS:", 6) == 0)
            kib = strtoull(line + 6, nullptr, 10);
    if (status)
        fclose(status);
    return kib * 1024;
}

std::u16string Kana(std::mt19937& random, size_t length) {
    std::u16string text;
    for (size_t c = 0; c < length; ++c)
        text += static_cast<char16_t>((random() % 2 ? 0x3042 : 0x30A2) + random() % 80);
    return text;
}

double Mb(size_t bytes) { return bytes / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    size_t entries = 200000, edits = 100000;
    bool reportOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--entries") && i + 1 < argc)
            entries = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--edits") && i + 1 < argc)
            edits = strtoull(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--report-only"))
            reportOnly = true;
        else {
            fprintf(stderr, "usage: %s [--entries N] [--edits N] [--report-only]\n", argv[0]);
            return 2;
        }
    }
    const char* dir = getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
    std::string path = std::string(dir) + "/table_edit_memory_" + std::to_string(getpid()) + ".stf";
    std::mt19937 random(932);
    {
        // Texts of 8 to 40 kana, the names of a game's table.
        UnicodeTable made;
        for (size_t i = 0; i < entries; ++i)
            if (!made.Append(static_cast<uint32_t>(i), "str_" + std::to_string(i), Kana(random, 8 + random() % 33)))
                return 2;
        if (WriteUnicodeTable(made, path.c_str()) != 0) {
            fprintf(stderr, "cannot write %s\n", path.c_str());
            return 2;
        }
    }
    malloc_trim(0);

    UnicodeTable table;
    if (LoadUnicodeTable(path.c_str(), table) != 0) {
        fprintf(stderr, "cannot load %s\n", path.c_str());
        return 2;
    }
    remove(path.c_str());
    malloc_trim(0);
    const size_t startResident = ResidentBytes(), startTable = table.MemoryBytes();

    // A session works on a part of the table, each entry several times.
    const size_t worked = entries / 10 > 0 ? entries / 10 : 1;
    std::u16string text;
    auto begin = std::chrono::steady_clock::now();
    for (size_t e = 0; e < edits; ++e) {
        size_t i = (random() % worked) * (entries / worked);
        text.assign(table.Text(i));
        switch (random() % 4) {
        case 0: text += static_cast<char16_t>(0x3042 + random() % 80); break;  // typed
        case 1: if (!text.empty()) text.pop_back(); break;                     // taken back
        default: text = Kana(random, 8 + random() % 53);                       // retyped
        }
        if (!table.SetText(i, text)) {
            fprintf(stderr, "edit %zu failed\n", e);
            return 2;
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    const size_t endResident = ResidentBytes(), endTable = table.MemoryBytes();

    double ratio = static_cast<double>(endResident) / static_cast<double>(startResident);
    printf("entries %zu, edits %zu (on %zu entries), %.3f s, %.2f us an edit\n", entries, edits, worked, seconds,
           1e6 * seconds / static_cast<double>(edits));
    printf("resident memory: %.1f MB at the start, %.1f MB at the end: %.2fx\n", Mb(startResident),
           Mb(endResident), ratio);
    printf("the table's own bytes: %.1f MB at the start, %.1f MB at the end: %.2fx\n", Mb(startTable),
           Mb(endTable), static_cast<double>(endTable) / static_cast<double>(startTable));
    if (ratio > 1.5 && !reportOnly) {
        printf("MISSED: the session ends above 1.5x the memory it started with\n");
        return 1;
    }
    return 0;
}
