// The editor's load of a large table, with and without the file's texts
// kept beside the code-page texts: the time, the peak memory of each (each
// load in a process of its own), and what keeping costs against the size of
// the STF file, which it must not exceed. Exits 1 when it does.
//
// Usage: editor_load [--count N] [--report-only]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "editor/entry_editing.h"
#include "stf/stf_table.h"

namespace {

void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

void PutUnit(std::string& out, uint32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
}

// count entries in ascending order, texts of 8 to 40 kana; one in
// fifty also holds a character that code page 932 lacks (é, €, an emoji).
std::string MakeTable(int count) {
    std::mt19937 random(932);
    std::string texts, names;
    for (int i = 0; i < count; ++i) {
        std::string text;
        int length = 8 + static_cast<int>(random() % 33);
        for (int c = 0; c < length; ++c)
            PutUnit(text, (random() % 2 ? 0x3042 : 0x30A2) + random() % 80);  // hiragana, katakana
        if (i % 50 == 0) {
            static const uint32_t lossy[] = {0x00E9, 0x20AC, 0xD83D, 0xDE00};
            for (uint32_t unit : lossy)
                PutUnit(text, unit);
        }
        PutU32(texts, static_cast<uint32_t>(i));
        PutU32(texts, 0xFFFFFFFFu);
        PutU32(texts, static_cast<uint32_t>(text.size() / 2));
        texts += text;
        std::string name = "str_" + std::to_string(i);
        PutU32(names, static_cast<uint32_t>(i));
        PutU32(names, static_cast<uint32_t>(name.size()));
        names += name;
    }
    std::string file("\xCD\xAB\x00\x00\x01", 5);
    PutU32(file, static_cast<uint32_t>(count) + 1);
    PutU32(file, static_cast<uint32_t>(count));
    return file + texts + names;
}

struct Run {
    double seconds = 0;
    long peakKb = 0;
    int inexact = -1;
};

// Loads the table in a child process, as the editor does when keep is set
// (the file's texts and the marks of the edits); its time and peak memory.
Run LoadInChild(const std::string& path, bool keep) {
    int channel[2];
    Run run;
    if (pipe(channel) != 0)
        return run;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        auto start = std::chrono::steady_clock::now();
        int result = LoadStfTable(path.c_str(), kTextAnsi, keep ? FileTexts::Keep : FileTexts::Drop);
        if (result == 0 && keep && !StartEntryMarks(g_stfTable.EntryCount()))
            result = -13;
        Run measured;
        measured.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        measured.inexact = result == 0 ? g_stfTable.inexactTexts : -1;
        if (write(channel[1], &measured, sizeof measured) != static_cast<ssize_t>(sizeof measured))
            _exit(2);
        _exit(result == 0 ? 0 : 1);
    }
    close(channel[1]);
    if (read(channel[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run))
        run.inexact = -1;
    close(channel[0]);
    int status = 0;
    struct rusage usage = {};
    wait4(child, &status, 0, &usage);
    run.peakKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.inexact = -1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 1000000;
    bool reportOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--count") == 0 && i + 1 < argc)
            count = atoi(argv[++i]);
        else if (strcmp(argv[i], "--report-only") == 0)
            reportOnly = true;
        else {
            fprintf(stderr, "usage: editor_load [--count N] [--report-only]\n");
            return 2;
        }
    }
    const std::string table = MakeTable(count);
    char path[] = "/tmp/quill_editor_load_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, table.data(), table.size()) != static_cast<ssize_t>(table.size())) {
        fprintf(stderr, "cannot write the table\n");
        return 2;
    }
    close(fd);

    Run plain = LoadInChild(path, false);
    Run kept = LoadInChild(path, true);
    unlink(path);
    if (plain.inexact < 0 || kept.inexact < 0) {
        fprintf(stderr, "the table does not load\n");
        return 1;
    }
    const double fileMb = table.size() / 1048576.0;
    const double extraMb = (kept.peakKb - plain.peakKb) / 1024.0;
    printf("| editor load, %d entries (%.1f MB file) | time | peak memory |\n", count, fileMb);
    printf("|---|---:|---:|\n");
    printf("| texts in the code page only | %.2f s | %.1f MB |\n", plain.seconds, plain.peakKb / 1024.0);
    printf("| texts kept as in the file, edit marks | %.2f s | %.1f MB |\n", kept.seconds, kept.peakKb / 1024.0);
    printf("\nkeeping costs %.1f MB, %.2f times the file's size (target: at most 1); %d texts the code page "
           "cannot show\n",
           extraMb, extraMb / fileMb, kept.inexact);
    if (extraMb > fileMb) {
        printf("missed target: keeping the texts costs more than the file's size\n");
        return reportOnly ? 0 : 1;
    }
    return 0;
}
