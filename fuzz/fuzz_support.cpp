#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "platform/posix/platform_posix.h"
#include "stf/stf_table.h"

// The linker sends the code's calls of these platform functions here
// (-Wl,--wrap=<symbol>) and gives the real ones the __real_ names. The
// symbols are the C++ names of platform.h.
FILE* RealOpenFile(const char*, const char*) __asm__("__real__Z16PlatformOpenFilePKcS0_");
int RealCreateDirectory(const char*) __asm__("__real__Z23PlatformCreateDirectoryPKc");
int RealDeleteFile(const char*) __asm__("__real__Z18PlatformDeleteFilePKc");
PlatformReplacement* RealBeginReplace(const char*, FILE**) __asm__("__real__Z20PlatformBeginReplacePKcPP8_IO_FILE");
int RealPathExists(const char*) __asm__("__real__Z18PlatformPathExistsPKc");

FILE* JailedOpenFile(const char*, const char*) __asm__("__wrap__Z16PlatformOpenFilePKcS0_");
int JailedCreateDirectory(const char*) __asm__("__wrap__Z23PlatformCreateDirectoryPKc");
int JailedDeleteFile(const char*) __asm__("__wrap__Z18PlatformDeleteFilePKc");
PlatformReplacement* JailedBeginReplace(const char*, FILE**) __asm__("__wrap__Z20PlatformBeginReplacePKcPP8_IO_FILE");
int JailedPathExists(const char*) __asm__("__wrap__Z18PlatformPathExistsPKc");
int JailedSetCurrentDirectory(const char*) __asm__("__wrap__Z27PlatformSetCurrentDirectoryPKc");
int QuietMessageBox(WindowHandle, const char*, const char*, unsigned) __asm__("__wrap__Z18PlatformMessageBoxPvPKcS1_j");
int CancelledOpenDialog(FileDialog*) __asm__("__wrap__Z22PlatformOpenFileDialogP10FileDialog");
int CancelledSaveDialog(FileDialog*) __asm__("__wrap__Z22PlatformSaveFileDialogP10FileDialog");

namespace fuzzing {
namespace {

namespace fs = std::filesystem;

int g_messages = 0;

bool IsAbsolute(const char* path) {
    return path[0] == '/' || path[0] == '\\';
}

// Whether a path (ANSI, as the code gives it, relative ones already placed
// in the directory) lies below the directory, with no ".." in it.
bool InsideJail(const std::string& ansiPath) {
    std::string path = PosixPath(ansiPath.c_str());
    const std::string& jail = Jail();
    if (path.compare(0, jail.size() + 1, jail + "/") != 0)
        return false;
    size_t start = 0;
    for (;;) {
        size_t end = path.find('/', start);
        if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return false;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

}  // namespace

std::string InJail(const char* path) {
    if (!path || !*path)
        return std::string();
    return IsAbsolute(path) ? std::string(path) : Jail() + "/" + path;
}

const std::string& Jail() {
    static const std::string dir = [] {
        const char* base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quill_fuzz_XXXXXX";
        if (!mkdtemp(&pattern[0])) {
            perror("fuzz: private directory");
            abort();
        }
        setenv("QUILLCAST_GAME_DIR", (pattern + "/game").c_str(), 1);
        // Removed when the run ends normally; a crash leaves it for a look.
        // The handler keeps its own copy: it runs after the string is gone.
        static char removeAtExit[4096];
        snprintf(removeAtExit, sizeof removeAtExit, "%s", pattern.c_str());
        atexit([] {
            std::error_code ignored;
            fs::remove_all(removeAtExit, ignored);
        });
        return pattern;
    }();
    return dir;
}

std::string PutFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = RealOpenFile(InJail(name).c_str(), "wb");
    if (!file || (size && fwrite(data, 1, size, file) != size) || fclose(file) != 0) {
        perror("fuzz: input file");
        abort();
    }
    return name;
}

void EmptyJail() {
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(Jail(), ignored))
        fs::remove_all(entry.path(), ignored);
    g_messages = 0;
}

void ForgetTable() {
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
}

bool LeftTemporaryFile() {
    const std::string prefix = kReplacementPrefix, suffix = kReplacementSuffix;
    std::error_code error;
    for (fs::recursive_directory_iterator it(Jail(), error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 && it->is_regular_file())
            return true;  // a directory that an output name made is none
    }
    return false;
}

int MessageCount() {
    return g_messages;
}

long PickAllocation(const uint8_t* data, size_t size, long total) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    return total > 0 ? static_cast<long>(hash % static_cast<uint64_t>(total)) + 1 : 0;
}

void Fail(const char* what) {
    fprintf(stderr, "fuzz: expectation broken: %s\n", what);
    fflush(stderr);
    abort();
}

}  // namespace fuzzing

using fuzzing::InJail;
using fuzzing::InsideJail;

// Relative paths name files in the directory, as if it were current; the
// process itself never changes directory, so the fuzzer's own relative
// paths keep their meaning.
FILE* JailedOpenFile(const char* path, const char* mode) {
    std::string placed = InJail(path);
    bool reading = mode && mode[0] == 'r' && !strchr(mode, '+');
    if (placed.empty() || (!reading && !InsideJail(placed))) {
        errno = EACCES;
        return nullptr;
    }
    return RealOpenFile(placed.c_str(), mode);
}

int JailedPathExists(const char* path) {
    std::string placed = InJail(path);
    return !placed.empty() && RealPathExists(placed.c_str());
}

int JailedCreateDirectory(const char* path) {
    std::string placed = InJail(path);
    return !placed.empty() && InsideJail(placed) && RealCreateDirectory(placed.c_str());
}

int JailedDeleteFile(const char* path) {
    std::string placed = InJail(path);
    return !placed.empty() && InsideJail(placed) && RealDeleteFile(placed.c_str());
}

// The temporary file goes beside the target, so a target inside is enough.
PlatformReplacement* JailedBeginReplace(const char* path, FILE** stream) {
    std::string placed = InJail(path);
    if (placed.empty() || !InsideJail(placed)) {
        if (stream)
            *stream = nullptr;
        return nullptr;
    }
    return RealBeginReplace(placed.c_str(), stream);
}

int JailedSetCurrentDirectory(const char*) {
    return 0;  // the directory stays the private one
}

int QuietMessageBox(WindowHandle, const char*, const char*, unsigned) {
    ++fuzzing::g_messages;
    return 1;  // IDOK
}

int CancelledOpenDialog(FileDialog*) {
    return 0;
}

int CancelledSaveDialog(FileDialog*) {
    return 0;
}
