// Everything the tools ask of an operating system, in their own words.
// Texts are ANSI (code page 932) byte strings; paths use '\' (or '/') as on
// Windows. platform/win32 implements this with the Win32 A functions,
// platform/posix maps it onto Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

typedef void* WindowHandle;   // HWND on Windows, unused elsewhere
typedef void* ModuleHandle;   // HMODULE on Windows, unused elsewhere

// Message box styles the tools use (MB_ICONHAND | MB_TOPMOST, MB_OK | MB_TOPMOST).
const unsigned kBoxError = 0x40010;
const unsigned kBoxNotice = 0x40000;

// Shows a modal message box; returns the button pressed (IDOK = 1).
int PlatformMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style);

// UTF-16 <-> ANSI code page, as WideCharToMultiByte / MultiByteToWideChar with
// CP_ACP and flags 0. The destination size counts bytes or code units; a size
// of 0 asks for the length needed. Result: units or bytes written, 0 on failure.
int PlatformWideToAnsi(const uint16_t* src, int srcUnits, char* dst, int dstBytes);
int PlatformAnsiToWide(const char* src, int srcBytes, uint16_t* dst, int dstUnits);
// PlatformWideToAnsi's bytes, and whether they name every character exactly:
// no best-fit mapping, no default character (WC_NO_BEST_FIT_CHARS with
// lpUsedDefaultChar). exact may be null.
int PlatformWideToAnsiChecked(const uint16_t* src, int srcUnits, char* dst, int dstBytes, bool* exact);

// Common file dialogs. filter is a list of NUL-separated label/pattern pairs
// ending in a double NUL. fileName holds the prefill and receives the choice.
// Result: 1 when the user chose a file, 0 when cancelled or failed.
struct FileDialog {
    WindowHandle owner;
    const char* title;
    const char* filter;
    const char* defaultExtension;
    const char* initialDirectory;
    unsigned flags;          // OFN_* flags
    char* fileName;
    int fileNameSize;
    int filterIndex;         // 1-based pair of filter shown first (0: the first); receives the one chosen
};
const unsigned kOpenDialogFlags = 0x81804;  // EXPLORER|FILEMUSTEXIST|PATHMUSTEXIST|HIDEREADONLY
const unsigned kSaveDialogFlags = 0x80806;  // EXPLORER|PATHMUSTEXIST|HIDEREADONLY|OVERWRITEPROMPT
int PlatformOpenFileDialog(FileDialog* dialog);
int PlatformSaveFileDialog(FileDialog* dialog);

// File system. Paths are ANSI (UTF-8 after PlatformUseUtf8Paths); a result
// of 1 means success, 0 failure.
FILE* PlatformOpenFile(const char* path, const char* mode);  // fopen
int PlatformPathExists(const char* path);                    // _access(path, 0) == 0
int PlatformCreateDirectory(const char* path);               // CreateDirectoryA
int PlatformDeleteFile(const char* path);                    // DeleteFileA
int PlatformSetCurrentDirectory(const char* path);
// 1 when the two paths name one file however they are spelt: where both
// exist, the same file (device and inode; volume and file index on Windows),
// links followed; where one does not exist yet, the same directory and the
// same last name (as Windows compares names there). Else 0.
int PlatformSameFile(const char* a, const char* b);
// What PlatformSameFile compares, for an existing file, as a key that can be
// kept: equal for two paths of one file (device and inode; volume serial and
// file index on Windows), links followed. 1, or 0 when nothing is there.
struct PlatformFileKey {
    uint64_t volume;
    uint64_t file;
};
int PlatformFileIdentity(const char* path, PlatformFileKey* key);

// What a directory holds, one name at a time (without "." and ".."), in
// the order the system gives them. A symbolic link (a reparse point on
// Windows: a junction, a mount point) is never followed: it is told as a
// link, whatever it names, so that a walk stays inside one tree.
enum PlatformEntryKind { kEntryFile, kEntryDirectory, kEntryLink, kEntryOther };
typedef void (*PlatformDirectoryVisit)(void* context, const char* name, PlatformEntryKind kind);
// Calls visit for each name in the directory path. 1; or 0 when path is no
// directory or cannot be read (visit may have been called for some names).
int PlatformListDirectory(const char* path, PlatformDirectoryVisit visit, void* context);

// Replacing a file whole, so that a failure or a kill never leaves it half
// written and nothing that others planted beside it is ever written through.
// PlatformBeginReplace checks the target as opening it for writing would (a
// read-only file, a directory, a file in use or a missing permission is
// refused), follows a symbolic link to the file it names, and creates a new
// temporary file beside that file, exclusively and under a short random name
// (kReplacementPrefix, eight letters or digits, kReplacementSuffix); the
// file already has the target's permissions. *stream receives it open for
// binary writing. Result: the replacement, or none when the target cannot be
// written; nothing is left behind then.
struct PlatformReplacement;
const char kReplacementPrefix[] = "~quill-";
const char kReplacementSuffix[] = ".tmp";
PlatformReplacement* PlatformBeginReplace(const char* path, FILE** stream);
// Flushes the stream to the disk, closes it and puts the file in place of the
// target. 1; or 0 with the target as it was and the temporary file removed.
// Ends the replacement either way.
int PlatformCommitReplace(PlatformReplacement* replacement, FILE* stream);
// Closes the stream and removes the temporary file; ends the replacement.
void PlatformAbandonReplace(PlatformReplacement* replacement, FILE* stream);
// For a set of files put in place together: flushes the stream to the disk
// now (several replacements at once, each from a thread of its own, so
// that the disk takes them together). 1, or 0 when that failed (the commit
// then fails too). A replacement so flushed is put in place by
// PlatformCommitReplace without waiting for its folder to reach the disk:
// PlatformSyncFoldersOf the set once they are all in place.
int PlatformFlushReplace(PlatformReplacement* replacement, FILE* stream);
// Writes to the disk the folders that hold the files at paths (their
// names: the renames in them), each folder once.
void PlatformSyncFoldersOf(const char* const* paths, size_t count);
// The temporary file's path in the form the C runtime's fopen takes (ANSI on
// Windows, the short name where the code page cannot spell the long one), for
// a library that writes a file only by its name; it may reopen the file
// ("wb") while the stream stays open. Null when no such path exists.
const char* PlatformReplacementRuntimePath(PlatformReplacement* replacement);

// From now on every path handed to the file-system functions is UTF-8, not
// ANSI: for a program whose texts are Unicode (quillkit), so that a file name
// the ANSI code page cannot spell still opens. POSIX uses such paths as they
// are; Windows goes through its wide-character functions. Called once at
// start, before any file is opened.
void PlatformUseUtf8Paths();
// A walk over the directories of an absolute POSIX path starts with an empty
// prefix: that is the root there, which exists; on Windows it names nothing.
bool PlatformEmptyPrefixIsRoot();

// Asks that a large block be backed by large pages where the system gives
// them on request (transparent huge pages on Linux): a table of a million
// rows then faults in 2 MB at a time instead of 4 KB. A hint only; nothing
// happens where there is no such thing.
void PlatformPreferLargePages(void* block, size_t size);
// The size of such a large page, or 0 where none are given on request.
size_t PlatformLargePageSize();

// The running program: module handle, full path (ANSI, at most size - 1 bytes,
// result the length or 0) and the whole command line.
ModuleHandle PlatformModuleHandle();
int PlatformModuleFileName(ModuleHandle module, char* path, int size);
const char* PlatformCommandLine();

// Lower-cases an ANSI text in place (CharLowerA); a no-op where file names
// tell capitals apart.
void PlatformLowerCase(char* text);

// Reads a string value under HKEY_LOCAL_MACHINE into value (size bytes with
// its terminator). Result 1 when the value exists, is a REG_SZ string and fits
// with its terminator; else 0 and value is empty. On POSIX the value comes from
// the environment variable QUILLCAST_GAME_DIR, and is kRegistryValueNotExact
// (value empty) when code page 932 cannot name that directory exactly.
int PlatformReadRegistryString(const char* key, const char* name, char* value, int size);
const int kRegistryValueNotExact = -1;

// A file for this user's eyes only, for what must not show in the process
// list (a page whose address holds a secret): a new directory that only this
// user may enter (mode 0700, under XDG_RUNTIME_DIR or the temporary
// directory; on Windows in the user's own temporary folder) and in it the
// file name holding bytes (mode 0600). Its path goes to path (pathSize bytes
// with the terminator). 1; or 0 with nothing left behind.
int PlatformWritePrivateFile(const char* name, const char* bytes, size_t size, char* path, int pathSize);
// Removes such a file and its directory.
void PlatformRemovePrivateFile(const char* path);

// Opens a local file (a page) in the user's default browser: ShellExecute on
// Windows, xdg-open where there is a display (whose process is reaped). 1 when
// a browser was asked to open it, else 0.
int PlatformOpenInBrowser(const char* path);

// From now on Ctrl+C (and, where there are signals, a termination) ends
// nothing: it sets *flag to 1, for the program to end in its own time (a
// server that says what it leaves unsaved). A flag already at 1 stays.
void PlatformCatchInterrupt(volatile int* flag);

// Asks that this process may hold at least `wanted` open files at once (a
// set of files written as one keeps each open until all are in place):
// the soft limit raised toward the hard one, the C library's table of
// streams widened. The number it may now hold (at most what the system
// allows; never fewer than before).
size_t PlatformRaiseOpenFileLimit(size_t wanted);
