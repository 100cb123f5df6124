#include "tests/reliability/fault_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/cp932.h"

// The linker sends the code's calls of these platform functions to the
// Faulty... versions below (-Wl,--wrap=<symbol>) and gives the real ones
// the __real_ names. The symbols are the C++ names of platform.h.
FILE* RealOpenFile(const char* path, const char* mode) __asm__("__real__Z16PlatformOpenFilePKcS0_");
FILE* FaultyOpenFile(const char* path, const char* mode) __asm__("__wrap__Z16PlatformOpenFilePKcS0_");
PlatformReplacement* RealBeginReplace(const char* path, FILE** stream)
    __asm__("__real__Z20PlatformBeginReplacePKcPP8_IO_FILE");
PlatformReplacement* FaultyBeginReplace(const char* path, FILE** stream)
    __asm__("__wrap__Z20PlatformBeginReplacePKcPP8_IO_FILE");
int RecordedMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style)
    __asm__("__wrap__Z18PlatformMessageBoxPvPKcS1_j");
int ScriptedSaveDialog(FileDialog* dialog) __asm__("__wrap__Z22PlatformSaveFileDialogP10FileDialog");

namespace faults {
namespace {

long g_budget = -1;
int g_error = ENOSPC;
long g_written = 0;
bool g_failOnClose = false;
bool g_fullDevice = false;
std::vector<std::string> g_messages;
std::string g_dialogAnswer;
int g_dialogCount = 0;

struct Cookie {
    FILE* real;
    FILE* sink;  // where the bytes go: the real file, or the full device
    bool failOnClose;
};

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    size_t allowed = size;
    if (g_budget >= 0) {
        long left = g_budget - g_written;
        allowed = left <= 0 ? 0 : (static_cast<size_t>(left) < size ? static_cast<size_t>(left) : size);
    }
    Cookie* c = static_cast<Cookie*>(cookie);
    size_t done = allowed ? fwrite(buffer, 1, allowed, c->sink) : 0;
    g_written += static_cast<long>(done);
    if (done < size && c->sink == c->real)
        errno = g_error;  // a short count marks the stream failed
    return static_cast<ssize_t>(done);
}

int CookieClose(void* cookie) {
    Cookie* c = static_cast<Cookie*>(cookie);
    if (c->sink != c->real)
        fclose(c->sink);
    int result = fclose(c->real);
    bool fail = c->failOnClose;
    delete c;
    if (fail) {
        errno = EIO;
        return -1;
    }
    return result;
}

}  // namespace

void FailWritesAfter(long budget, int error) {
    g_budget = budget;
    g_error = error;
    g_written = 0;
}

void FailOnClose(bool on) {
    g_failOnClose = on;
}

void WriteToFullDevice(bool on) {
    g_fullDevice = on;
}

const std::vector<std::string>& Messages() {
    return g_messages;
}

void AnswerSaveDialog(const std::string& path) {
    g_dialogAnswer = path;
}

int SaveDialogCount() {
    return g_dialogCount;
}

void Reset() {
    g_budget = -1;
    g_written = 0;
    g_failOnClose = false;
    g_fullDevice = false;
    g_messages.clear();
    g_dialogAnswer.clear();
    g_dialogCount = 0;
}

}  // namespace faults

using namespace faults;

namespace {

// The stream of a file being written, with the armed faults between it and
// the file; the file's own stream when none is armed.
FILE* WithFaults(FILE* real, const char* mode) {
    if (g_budget < 0 && !g_failOnClose && !g_fullDevice)
        return real;
    setvbuf(real, nullptr, _IONBF, 0);  // the caller's stream does the buffering
    FILE* sink = real;
    if (g_fullDevice) {
        sink = fopen("/dev/full", "wb");
        if (!sink)
            abort();
        setvbuf(sink, nullptr, _IONBF, 0);  // each write meets the device
    }
    cookie_io_functions_t io = {};
    io.write = CookieWrite;
    io.close = CookieClose;
    FILE* wrapped = fopencookie(new Cookie{real, sink, g_failOnClose}, mode, io);
    if (!wrapped)
        abort();  // the test cannot go on without it
    return wrapped;
}

}  // namespace

FILE* FaultyOpenFile(const char* path, const char* mode) {
    FILE* real = RealOpenFile(path, mode);
    bool writing = real && mode && (strchr(mode, 'w') || strchr(mode, 'a'));
    return writing ? WithFaults(real, mode) : real;
}

PlatformReplacement* FaultyBeginReplace(const char* path, FILE** stream) {
    PlatformReplacement* replacement = RealBeginReplace(path, stream);
    if (replacement)
        *stream = WithFaults(*stream, "wb");
    return replacement;
}

int RecordedMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    g_messages.push_back(Cp932ToUtf8(caption) + ": " + Cp932ToUtf8(text));
    return 1;  // IDOK
}

int ScriptedSaveDialog(FileDialog* dialog) {
    ++g_dialogCount;
    if (g_dialogAnswer.empty() || !dialog || !dialog->fileName ||
        g_dialogAnswer.size() + 1 > static_cast<size_t>(dialog->fileNameSize))
        return 0;
    memcpy(dialog->fileName, g_dialogAnswer.c_str(), g_dialogAnswer.size() + 1);
    return 1;
}
