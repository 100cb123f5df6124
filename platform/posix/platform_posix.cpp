// The platform on Linux: code page 932 stays the text encoding in memory,
// paths become UTF-8 where they meet the file system, messages and dialogs
// use the terminal.
#include "platform/posix/platform_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <thread>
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

namespace {
bool g_utf8Paths = false;
}  // namespace

void PlatformUseUtf8Paths() {
    g_utf8Paths = true;
}

std::string PosixPath(const char* ansiPath) {
    if (g_utf8Paths)
        return ansiPath;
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
        // Exact or refused, as every other path: a best fit could name
        // another file (café as cafe, ¥ as a separator).
        std::string chosen;
        if (!Utf8ToCp932Exact(answer.c_str(), chosen)) {
            fprintf(out, "%s\n%s\n", u8"パスにShift-JISで表せない文字が含まれています", answer.c_str());
            if (c == EOF) return 0;
            continue;
        }
        // A relative name lies in the folder the dialog shows.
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
    if (!path || !mode)
        return nullptr;
    int flags = 0;
    bool both = strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r': flags = both ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (both ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
    }
    // As fopen, except that a FIFO never makes the open wait: one without a
    // writer reads as empty, one without a reader cannot be written.
    int descriptor = open(PosixPath(path).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    FILE* file = fdopen(descriptor, mode);
    if (!file)
        close(descriptor);
    return file;
}

namespace {

// The directory a path's last name stands in, and that name.
void SplitLastName(const std::string& path, std::string& directory, std::string& name) {
    size_t slash = path.find_last_of('/');
    directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int PlatformSameFile(const char* a, const char* b) {
    if (!a || !b)
        return 0;
    std::string pathA = PosixPath(a), pathB = PosixPath(b);
    struct stat statA, statB;
    bool hasA = stat(pathA.c_str(), &statA) == 0, hasB = stat(pathB.c_str(), &statB) == 0;
    if (hasA && hasB)
        return statA.st_dev == statB.st_dev && statA.st_ino == statB.st_ino;
    if (hasA || hasB)
        return 0;
    std::string directoryA, nameA, directoryB, nameB;
    SplitLastName(pathA, directoryA, nameA);
    SplitLastName(pathB, directoryB, nameB);
    return nameA == nameB && PlatformSameFile(directoryA.c_str(), directoryB.c_str());
}

int PlatformFileIdentity(const char* path, PlatformFileKey* key) {
    struct stat status;
    if (!path || !key || stat(PosixPath(path).c_str(), &status) != 0)
        return 0;
    key->volume = static_cast<uint64_t>(status.st_dev);
    key->file = static_cast<uint64_t>(status.st_ino);
    return 1;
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

int PlatformListDirectory(const char* path, PlatformDirectoryVisit visit, void* context) {
    if (!path || !visit)
        return 0;
    const std::string directory = PosixPath(path);
    DIR* listing = opendir(directory.c_str());
    if (!listing)
        return 0;
    errno = 0;
    while (struct dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        // lstat, not the d_type hint: some file systems leave it unknown, and a link must stay a link
        struct stat status;
        std::string full = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + name;
        PlatformEntryKind kind = kEntryOther;
        if (lstat(full.c_str(), &status) == 0)
            kind = S_ISLNK(status.st_mode) ? kEntryLink
                   : S_ISDIR(status.st_mode) ? kEntryDirectory
                   : S_ISREG(status.st_mode) ? kEntryFile
                                             : kEntryOther;
        visit(context, name, kind);
        errno = 0;
    }
    const bool complete = errno == 0;
    closedir(listing);
    return complete ? 1 : 0;
}

struct PlatformReplacement {
    std::string target;     // the file replaced, links followed
    std::string temporary;
    int descriptor;         // of the temporary file; the stream owns it
    int lock;               // the same, held open until the rename: its flock says "in use"
    bool flushed = false;   // on the disk already (PlatformFlushReplace); the folder synced by the caller
};

namespace {

const int kMostLinks = 40;          // as the kernel's own limit
const int kNameAttempts = 100;
const int kLockAttempts = 10;

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from path to the file that they name, which need
// not exist yet. false on a loop or a link that cannot be read.
bool FollowLinks(std::string& path) {
    for (int links = 0;; ++links) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return true;  // what cannot be looked at is refused by the check
        if (links == kMostLinks)
            return false;
        char link[PATH_MAX];
        ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length <= 0 || length >= static_cast<ssize_t>(sizeof link))
            return false;
        std::string next(link, static_cast<size_t>(length));
        path = next[0] == '/' ? next : DirectoryOf(path) + "/" + next;
    }
}

// Whether the target can be written, tested by opening it for writing
// without truncating it. 1: it can, and status describes it; 0: it does not
// exist; -1: refused (no permission, a read-only file system, a directory,
// or no regular file: a FIFO or a device is neither opened nor replaced).
int CheckTarget(const std::string& target, struct stat* status) {
    if (lstat(target.c_str(), status) != 0)
        return errno == ENOENT ? 0 : -1;
    if (!S_ISREG(status->st_mode))
        return -1;
    int probe = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (probe < 0)
        return errno == ENOENT ? 0 : -1;
    bool regular = fstat(probe, status) == 0 && S_ISREG(status->st_mode);
    close(probe);
    return regular ? 1 : -1;
}

// Read without changing it: umask() can only be read by setting it, which
// would race with any other thread creating files.
mode_t CurrentUmask() {
    if (FILE* status = fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && fgets(line, sizeof line, status))
            found = sscanf(line, "Umask: %o", &mask) == 1;
        fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

std::string RandomName() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long counter;
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        // No entropy yet: unpredictable enough, and a taken name is only skipped.
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        unsigned long long mix = (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                                 static_cast<unsigned long long>(now.tv_sec) ^
                                 (static_cast<unsigned long long>(getpid()) << 40) ^ (++counter * 0x9E3779B97F4A7C15ull);
        memcpy(bytes, &mix, sizeof bytes);
    }
    std::string name = kReplacementPrefix;
    for (unsigned char byte : bytes)
        name += kLetters[byte % 36];
    return name + kReplacementSuffix;
}

// Whether name is exactly one of ours: the prefix, eight lower-case letters
// or digits, the suffix.
bool IsReplacementName(const char* name) {
    const size_t prefix = sizeof kReplacementPrefix - 1, suffix = sizeof kReplacementSuffix - 1;
    if (strlen(name) != prefix + 8 + suffix || strncmp(name, kReplacementPrefix, prefix) != 0 ||
        strcmp(name + prefix + 8, kReplacementSuffix) != 0)
        return false;
    for (size_t i = prefix; i < prefix + 8; ++i)
        if (!((name[i] >= 'a' && name[i] <= 'z') || (name[i] >= '0' && name[i] <= '9')))
            return false;
    return true;
}

bool SameInode(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void RemoveStaleReplacements(const std::string& directory) {
    DIR* folder = opendir(directory.c_str());
    if (!folder)
        return;
    const int at = dirfd(folder);
    while (struct dirent* entry = readdir(folder)) {
        if (!IsReplacementName(entry->d_name))
            continue;
        // Only a plain file of this user with no other name: never a link,
        // a FIFO, a device or directory (not even opened), nor a file that
        // is someone else's or is also known by another name.
        struct stat named, opened;
        if (fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != geteuid() || named.st_nlink != 1)
            continue;
        int file = openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0)
            continue;
        // A writer holds the lock on its temporary file from its creation
        // to its rename: a file that can be locked has no writer left.
        // After the lock, the name must still be the file opened.
        if (fstat(file, &opened) == 0 && SameInode(named, opened) && flock(file, LOCK_EX | LOCK_NB) == 0 &&
            fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameInode(named, opened))
            (void)unlinkat(at, entry->d_name, 0);
        close(file);
    }
    closedir(folder);
}

int CreateExclusiveFile(const std::string& directory, const std::function<std::string()>& nextName,
                        std::string& path) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        path = directory + "/" + nextName();
        // Whatever has the name already (a file, a link, a FIFO, a device)
        // is left alone: the name is skipped.
        int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    errno = EEXIST;
    return -1;
}

PlatformReplacement* PlatformBeginReplace(const char* path, FILE** stream) {
    if (!stream)
        return nullptr;
    *stream = nullptr;
    if (!path || !*path)
        return nullptr;
    std::string target = PosixPath(path);
    struct stat old;
    if (!FollowLinks(target))
        return nullptr;
    int exists = CheckTarget(target, &old);
    if (exists < 0)
        return nullptr;
    // What killed writers left here goes first.
    const std::string directory = DirectoryOf(target);
    RemoveStaleReplacements(directory);
    std::string temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < kLockAttempts && descriptor < 0; ++attempt) {
        descriptor = CreateExclusiveFile(directory, RandomName, temporary);
        if (descriptor < 0)
            return nullptr;
        // Locked for as long as it is written, so that no cleaner takes it
        // for stale. One that a cleaner locked between the creation and
        // this, or removed, is left to it, and another name is drawn.
        struct stat opened, named;
        if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || fstat(descriptor, &opened) != 0 ||
            lstat(temporary.c_str(), &named) != 0 || !SameInode(opened, named)) {
            close(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0)
        return nullptr;
    // The user's permissions before the first byte; the owner and group as
    // far as this process may set them (the group alone often, both as root).
    mode_t mode = 0666 & ~CurrentUmask();
    if (exists) {
        bool sameOwner = fchown(descriptor, old.st_uid, old.st_gid) == 0;
        if (!sameOwner && fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0) {
            // another user's file in another group: the new one is this user's
        }
        // A set-id bit only ever goes with the owner it was given for.
        mode = old.st_mode & (sameOwner ? 07777 : 01777);
    }
    // A file system without modes refuses this; the file then stays private.
    (void)fchmod(descriptor, mode);
    // The lock belongs to the open file, so it lasts while this copy of the
    // descriptor does, past the stream's close until the rename.
    int lock = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    FILE* file = lock >= 0 ? fdopen(descriptor, "wb") : nullptr;
    PlatformReplacement* replacement = file ? new (std::nothrow) PlatformReplacement : nullptr;
    if (!replacement) {
        if (file)
            fclose(file);
        else
            close(descriptor);
        unlink(temporary.c_str());
        if (lock >= 0)
            close(lock);
        return nullptr;
    }
    replacement->target = target;
    replacement->temporary = temporary;
    replacement->descriptor = descriptor;
    replacement->lock = lock;
    *stream = file;
    return replacement;
}

const char* PlatformReplacementRuntimePath(PlatformReplacement* replacement) {
    return replacement ? replacement->temporary.c_str() : nullptr;
}

int PlatformCommitReplace(PlatformReplacement* replacement, FILE* stream) {
    if (!replacement) {
        if (stream)
            fclose(stream);
        return 0;
    }
    bool ok = stream && fflush(stream) == 0 && !ferror(stream);
    // On the disk before the name points at it: a power cut then leaves
    // the old file or the whole new one, never an empty one.
    ok = ok && (replacement->flushed || fsync(replacement->descriptor) == 0);
    if (stream)
        ok = fclose(stream) == 0 && ok;
    else
        close(replacement->descriptor);
    ok = ok && rename(replacement->temporary.c_str(), replacement->target.c_str()) == 0;
    if (ok && !replacement->flushed) {
        // The rename itself is durable only once the directory is. The new
        // file is in place by now whatever this says, so it is not a failure.
        int directory = open(DirectoryOf(replacement->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            (void)fsync(directory);
            close(directory);
        }
    } else {
        unlink(replacement->temporary.c_str());
    }
    close(replacement->lock);
    delete replacement;
    return ok ? 1 : 0;
}

int PlatformFlushReplace(PlatformReplacement* replacement, FILE* stream) {
    if (!replacement || !stream || fflush(stream) != 0 || ferror(stream) || fsync(replacement->descriptor) != 0)
        return 0;
    replacement->flushed = true;
    return 1;
}

void PlatformSyncFoldersOf(const char* const* paths, size_t count) {
    std::vector<std::string> folders;
    for (size_t i = 0; i < count; ++i) {
        // The folder the rename happened in: that of the file a link names.
        std::string target = PosixPath(paths[i]);
        if (FollowLinks(target))
            folders.push_back(DirectoryOf(target));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const std::string& folder : folders) {
        int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (directory >= 0) {
            (void)fsync(directory);
            close(directory);
        }
    }
}

void PlatformAbandonReplace(PlatformReplacement* replacement, FILE* stream) {
    if (stream)
        fclose(stream);
    else if (replacement)
        close(replacement->descriptor);
    if (replacement) {
        unlink(replacement->temporary.c_str());
        close(replacement->lock);
    }
    delete replacement;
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

namespace {
// Hands Ctrl+C, a termination and a hang-up to handler; a signal ignored by
// whoever started us stays ignored.
void HandleEndingSignals(void (*handler)(int)) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        struct sigaction before = {};
        sigaction(signal, nullptr, &before);
        if (before.sa_handler == SIG_IGN)
            continue;
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// The private file to remove when Ctrl+C or a termination ends the program
// (unlink and rmdir may be called in a signal handler).
char g_privateFile[4096];
char g_privateDirectory[4096];

void RemovePrivateFileAndEnd(int signal) {
    if (g_privateFile[0]) {
        unlink(g_privateFile);
        rmdir(g_privateDirectory);
    }
    ::signal(signal, SIG_DFL);
    raise(signal);
}
}  // namespace

int PlatformWritePrivateFile(const char* name, const char* bytes, size_t size, char* path, int pathSize) {
    const char* base = getenv("XDG_RUNTIME_DIR");
    if (!base || !*base)
        base = getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    std::string directory = std::string(base) + "/quillkit-XXXXXX";
    if (!mkdtemp(&directory[0]))  // mode 0700
        return 0;
    std::string file = directory + "/" + name;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (size_t done = 0; written && done < size;) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += written ? static_cast<size_t>(n) : 0;
    }
    if (fd >= 0 && close(fd) != 0)
        written = false;
    if (!written || !CopyFitting(file, path, pathSize)) {
        unlink(file.c_str());
        rmdir(directory.c_str());
        return 0;
    }
    if (file.size() < sizeof g_privateFile) {
        memcpy(g_privateDirectory, directory.c_str(), directory.size() + 1);
        memcpy(g_privateFile, file.c_str(), file.size() + 1);
        HandleEndingSignals(RemovePrivateFileAndEnd);
    }
    return 1;
}

void PlatformRemovePrivateFile(const char* path) {
    if (strcmp(path, g_privateFile) == 0)
        g_privateFile[0] = '\0';
    unlink(path);
    rmdir(DirectoryOf(path).c_str());
}

int PlatformOpenInBrowser(const char* path) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!path || ((!x11 || !*x11) && (!wayland || !*wayland)))
        return 0;  // no display: nothing to show a browser on
    // Started without a shell: the path is one argument, never a command.
    char* argv[] = {const_cast<char*>("xdg-open"), const_cast<char*>(path), nullptr};
    pid_t child;
    if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0)
        return 0;
    // xdg-open may wait for the browser it started; it is reaped whenever it ends.
    std::thread([child] {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return 1;
}

namespace {
volatile int* g_interruptFlag = nullptr;

void SetInterruptFlag(int) {
    if (g_interruptFlag) *g_interruptFlag = 1;
}
}  // namespace

void PlatformCatchInterrupt(volatile int* flag) {
    g_interruptFlag = flag;
    HandleEndingSignals(SetInterruptFlag);
}

size_t PlatformRaiseOpenFileLimit(size_t wanted) {
    rlimit files;
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 0;
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted && files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max == RLIM_INFINITY || files.rlim_max > wanted ? wanted : files.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    return files.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<size_t>(files.rlim_cur);
}
