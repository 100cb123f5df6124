#include "tests/reliability/fault_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/cp932.h"

// The linker sends the code's calls of these platform functions to the
// Faulty... versions below (-Wl,--wrap=<symbol>) and gives the real ones
// the __real_ names. The symbols are the C++ names of platform.h.
FILE* RealOpenFile(const char* path, const char* mode) __asm__("__real__Z16PlatformOpenFilePKcS0_");
FILE* FaultyOpenFile(const char* path, const char* mode) __asm__("__wrap__Z16PlatformOpenFilePKcS0_");
int RecordedMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style)
    __asm__("__wrap__Z18PlatformMessageBoxPvPKcS1_j");
int ScriptedSaveDialog(FileDialog* dialog) __asm__("__wrap__Z22PlatformSaveFileDialogP10FileDialog");

namespace faults {
namespace {

long g_budget = -1;
int g_error = ENOSPC;
long g_written = 0;
bool g_failOnClose = false;
std::vector<std::string> g_messages;
std::string g_dialogAnswer;
int g_dialogCount = 0;

struct Cookie {
    FILE* real;
    bool failOnClose;
};

ssize_t CookieWrite(void* cookie, const char* buffer, size_t size) {
    size_t allowed = size;
    if (g_budget >= 0) {
        long left = g_budget - g_written;
        allowed = left <= 0 ? 0 : (static_cast<size_t>(left) < size ? static_cast<size_t>(left) : size);
    }
    size_t done = allowed ? fwrite(buffer, 1, allowed, static_cast<Cookie*>(cookie)->real) : 0;
    g_written += static_cast<long>(done);
    if (done < size)
        errno = g_error;  // a short count marks the stream failed
    return static_cast<ssize_t>(done);
}

int CookieClose(void* cookie) {
    Cookie* c = static_cast<Cookie*>(cookie);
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
    g_messages.clear();
    g_dialogAnswer.clear();
    g_dialogCount = 0;
}

}  // namespace faults

using namespace faults;

FILE* FaultyOpenFile(const char* path, const char* mode) {
    FILE* real = RealOpenFile(path, mode);
    bool writing = real && mode && (strchr(mode, 'w') || strchr(mode, 'a'));
    if (!writing || (g_budget < 0 && !g_failOnClose))
        return real;
    setvbuf(real, nullptr, _IONBF, 0);  // the caller's stream does the buffering
    cookie_io_functions_t io = {};
    io.write = CookieWrite;
    io.close = CookieClose;
    Cookie* cookie = new Cookie{real, g_failOnClose};
    FILE* wrapped = fopencookie(cookie, mode, io);
    if (!wrapped) {
        delete cookie;
        fclose(real);
    }
    return wrapped;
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
