// The platform on Linux: code page 932 stays the text encoding in memory,
// paths become UTF-8 where they meet the file system, messages and dialogs
// use the terminal.
#include "platform/posix/platform_posix.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/posix/cp932.h"

namespace {

const unsigned kFileMustExist = 0x1000;  // OFN_FILEMUSTEXIST

// Copies text with its terminator into a buffer of size bytes; 0 when it does not fit.
int CopyFitting(const std::string& text, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    if (text.size() + 1 > static_cast<size_t>(size)) return 0;
    memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// A name typed without an extension gets the default one, as the Windows dialogs do.
void AddDefaultExtension(std::string& name, const char* extension) {
    if (!extension || !*extension) return;
    size_t start = name.find_last_of("/\\");
    start = start == std::string::npos ? 0 : start + 1;
    if (name.find('.', start) == std::string::npos) name += std::string(".") + extension;
}

int RunDialog(FileDialog* dialog, bool mustExist) {
    if (!isatty(STDIN_FILENO)) return 0;  // nobody to ask
    return AskFileName(stdin, stderr, dialog, mustExist);
}

}  // namespace

std::string PosixPath(const char* ansiPath) {
    std::string path = Cp932ToUtf8(ansiPath);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

int AskFileName(FILE* in, FILE* out, FileDialog* dialog, bool mustExist) {
    if (!dialog || !dialog->fileName || dialog->fileNameSize <= 0) return 0;
    std::string fallback = Cp932ToUtf8(dialog->fileName);
    for (;;) {
        fprintf(out, "%s\n", Cp932ToUtf8(dialog->title).c_str());
        if (fallback.empty())
            fputs(": ", out);
        else
            fprintf(out, "[%s]: ", fallback.c_str());
        fflush(out);
        std::string answer;
        int c;
        while ((c = fgetc(in)) != EOF && c != '\n') answer += static_cast<char>(c);
        if (c == EOF && answer.empty()) return 0;
        if (!answer.empty() && answer.back() == '\r') answer.pop_back();
        if (answer.empty()) answer = fallback;
        if (answer.empty()) return 0;
        AddDefaultExtension(answer, dialog->defaultExtension);
        // A relative name lies in the folder the dialog shows.
        std::string chosen = Utf8ToCp932(answer.c_str());
        if (answer[0] != '/' && answer[0] != '\\' && dialog->initialDirectory && *dialog->initialDirectory)
            chosen = std::string(dialog->initialDirectory) + "\\" + chosen;
        if (mustExist && access(PosixPath(chosen.c_str()).c_str(), F_OK) != 0) {
            fprintf(out, "%s: %s\n", answer.c_str(), strerror(errno));
            if (c == EOF) return 0;
            continue;
        }
        return CopyFitting(chosen, dialog->fileName, dialog->fileNameSize);
    }
}

int PlatformMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    fprintf(stderr, "%s: %s\n", Cp932ToUtf8(caption).c_str(), Cp932ToUtf8(text).c_str());
    fflush(stderr);
    return 1;  // IDOK
}

int PlatformWideToAnsi(const uint16_t* src, int srcUnits, char* dst, int dstBytes) {
    return Utf16ToCp932(src, srcUnits, dst, dstBytes);
}

int PlatformWideToAnsiChecked(const uint16_t* src, int srcUnits, char* dst, int dstBytes, bool* exact) {
    return Utf16ToCp932Checked(src, srcUnits, dst, dstBytes, exact);
}

int PlatformAnsiToWide(const char* src, int srcBytes, uint16_t* dst, int dstUnits) {
    return Cp932ToUtf16(src, srcBytes, dst, dstUnits);
}

int PlatformOpenFileDialog(FileDialog* dialog) {
    return RunDialog(dialog, dialog && (dialog->flags & kFileMustExist));
}

int PlatformSaveFileDialog(FileDialog* dialog) {
    return RunDialog(dialog, false);
}

FILE* PlatformOpenFile(const char* path, const char* mode) {
    return path && mode ? fopen(PosixPath(path).c_str(), mode) : nullptr;
}

int PlatformPathExists(const char* path) {
    return path && access(PosixPath(path).c_str(), F_OK) == 0;
}

int PlatformCreateDirectory(const char* path) {
    return path && mkdir(PosixPath(path).c_str(), 0777) == 0;
}

int PlatformDeleteFile(const char* path) {
    return path && unlink(PosixPath(path).c_str()) == 0;
}

int PlatformReplaceFile(const char* from, const char* to) {
    return from && to && rename(PosixPath(from).c_str(), PosixPath(to).c_str()) == 0;
}

int PlatformSetCurrentDirectory(const char* path) {
    return path && chdir(PosixPath(path).c_str()) == 0;
}

bool PlatformEmptyPrefixIsRoot() {
    return true;
}

void PlatformPreferLargePages(void* block, size_t size) {
    const uintptr_t huge = uintptr_t{1} << 21;
    uintptr_t start = (reinterpret_cast<uintptr_t>(block) + huge - 1) & ~(huge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(huge - 1);
    if (block && end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);  // a hint: failure is fine
}

size_t PlatformLargePageSize() {
    return size_t{1} << 21;
}

ModuleHandle PlatformModuleHandle() {
    static int self;
    return &self;
}

int PlatformModuleFileName(ModuleHandle module, char* path, int size) {
    if (!path || size <= 0) return 0;
    path[0] = '\0';
    char target[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", target, sizeof target);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof target)) return 0;
    // Reported the Windows way, with '\' between the directories. A
    // directory that code page 932 cannot name exactly is no directory of the
    // program's: a best fit would name another one.
    std::string utf8(target, static_cast<size_t>(length));
    for (char& c : utf8)
        if (c == '/') c = '\\';
    std::string ansi;
    if (!Utf8ToCp932Exact(utf8.c_str(), ansi)) return 0;
    return CopyFitting(ansi, path, size) ? static_cast<int>(ansi.size()) : 0;
}

const char* PlatformCommandLine() {
    // Every argument quoted, in code page 932 like the rest of the program's texts.
    static const std::string line = [] {
        std::ifstream file("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        std::string result;
        for (size_t start = 0; start < raw.size();) {
            size_t end = raw.find('\0', start);
            if (end == std::string::npos) end = raw.size();
            if (!result.empty()) result += ' ';
            result += '"' + Utf8ToCp932(raw.substr(start, end - start).c_str()) + '"';
            start = end + 1;
        }
        return result;
    }();
    return line.c_str();
}

void PlatformLowerCase(char* text) {
    // File names tell capitals apart here: lower-casing would name another file.
}

int PlatformReadRegistryString(const char* key, const char* name, char* value, int size) {
    if (!value || size <= 0) return 0;
    value[0] = '\0';
    const char* directory = getenv("QUILLCAST_GAME_DIR");
    if (!directory || !*directory) return 0;
    std::string ansi;
    if (!Utf8ToCp932Exact(directory, ansi)) return kRegistryValueNotExact;
    return CopyFitting(ansi, value, size);
}
