// The platform on Windows: the A functions of the Win32 API, so every text
// and path is in the ANSI code page of the system.
// rand_s, for the names of temporary files.
#define _CRT_RAND_S
#include <stdlib.h>

#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <commdlg.h>
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Holds one open registry key, none at first; closes it only when asked.
class RegKeyHandle {
public:
    HKEY* Receive() { return &key_; }
    HKEY Get() const { return key_; }
    int Close() {
        if (key_) RegCloseKey(key_);
        key_ = nullptr;
        return 1;
    }

private:
    HKEY key_ = nullptr;
};

void FillDialog(OPENFILENAMEA& ofn, const FileDialog* dialog) {
    ZeroMemory(&ofn, sizeof ofn);
    // The older record layout; the tools ask nothing of the newer fields.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.hwndOwner = static_cast<HWND>(dialog->owner);
    ofn.lpstrTitle = dialog->title;
    ofn.lpstrFilter = dialog->filter;
    ofn.nFilterIndex = dialog->filterIndex > 0 ? static_cast<DWORD>(dialog->filterIndex) : 1;
    ofn.lpstrFile = dialog->fileName;
    ofn.nMaxFile = static_cast<DWORD>(dialog->fileNameSize);
    ofn.lpstrDefExt = dialog->defaultExtension;
    ofn.lpstrInitialDir = dialog->initialDirectory;
    ofn.Flags = dialog->flags;
}

}  // namespace

int PlatformMessageBox(WindowHandle owner, const char* text, const char* caption, unsigned style) {
    return MessageBoxA(static_cast<HWND>(owner), text, caption, style);
}

int PlatformWideToAnsi(const uint16_t* src, int srcUnits, char* dst, int dstBytes) {
    return WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const WCHAR*>(src), srcUnits, dst, dstBytes,
                               nullptr, nullptr);
}

int PlatformWideToAnsiChecked(const uint16_t* src, int srcUnits, char* dst, int dstBytes, bool* exact) {
    // Without best fit, a conversion that needed no default character gave
    // exactly the bytes of the plain one: the usual text is converted once.
    BOOL usedDefault = FALSE;
    int result = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const WCHAR*>(src), srcUnits,
                                     dst, dstBytes, nullptr, &usedDefault);
    bool whole = result > 0 && !usedDefault;
    if (exact)
        *exact = whole;
    return whole ? result : PlatformWideToAnsi(src, srcUnits, dst, dstBytes);
}

int PlatformAnsiToWide(const char* src, int srcBytes, uint16_t* dst, int dstUnits) {
    return MultiByteToWideChar(CP_ACP, 0, src, srcBytes, reinterpret_cast<WCHAR*>(dst), dstUnits);
}

int PlatformOpenFileDialog(FileDialog* dialog) {
    OPENFILENAMEA ofn;
    FillDialog(ofn, dialog);
    if (!GetOpenFileNameA(&ofn))
        return 0;
    dialog->filterIndex = static_cast<int>(ofn.nFilterIndex);
    return 1;
}

int PlatformSaveFileDialog(FileDialog* dialog) {
    OPENFILENAMEA ofn;
    FillDialog(ofn, dialog);
    if (!GetSaveFileNameA(&ofn))
        return 0;
    dialog->filterIndex = static_cast<int>(ofn.nFilterIndex);
    return 1;
}

namespace {

// Set by a program whose paths are UTF-8 (quillkit); the ANSI programs keep
// the A functions exactly as they are.
bool g_utf8Paths = false;

// The one place where a path of the tools becomes a path of the system, for
// the W functions.
std::wstring SystemPath(const char* path) {
    UINT codePage = g_utf8Paths ? CP_UTF8 : CP_ACP;
    DWORD flags = g_utf8Paths ? MB_ERR_INVALID_CHARS : 0;
    int units = MultiByteToWideChar(codePage, flags, path, -1, nullptr, 0);
    if (units <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(units), L'\0');
    if (MultiByteToWideChar(codePage, flags, path, -1, &wide[0], units) != units)
        return std::wstring();
    wide.resize(static_cast<size_t>(units - 1));
    return wide;
}

}  // namespace

FILE* PlatformOpenFile(const char* path, const char* mode) {
    if (!g_utf8Paths)
        return fopen(path, mode);
    std::wstring widePath = SystemPath(path);
    std::wstring wideMode = mode ? std::wstring(mode, mode + strlen(mode)) : std::wstring(L"rb");
    return widePath.empty() ? nullptr : _wfopen(widePath.c_str(), wideMode.c_str());
}

int PlatformPathExists(const char* path) {
    if (!g_utf8Paths)
        return _access(path, 0) == 0;
    std::wstring widePath = SystemPath(path);
    return !widePath.empty() && _waccess(widePath.c_str(), 0) == 0;
}

int PlatformCreateDirectory(const char* path) {
    if (!g_utf8Paths)
        return CreateDirectoryA(path, nullptr) ? 1 : 0;
    std::wstring widePath = SystemPath(path);
    return !widePath.empty() && CreateDirectoryW(widePath.c_str(), nullptr) ? 1 : 0;
}

int PlatformDeleteFile(const char* path) {
    if (!g_utf8Paths)
        return DeleteFileA(path) ? 1 : 0;
    std::wstring widePath = SystemPath(path);
    return !widePath.empty() && DeleteFileW(widePath.c_str()) ? 1 : 0;
}

namespace {

// Volume and file index of an existing file or directory, links followed.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE handle = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    return ok;
}

int SameSystemFile(const std::wstring& a, const std::wstring& b) {
    BY_HANDLE_FILE_INFORMATION infoA, infoB;
    bool hasA = !a.empty() && FileIdentity(a, infoA), hasB = !b.empty() && FileIdentity(b, infoB);
    if (hasA && hasB)
        return infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
               infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    if (hasA || hasB || a.empty() || b.empty())
        return 0;
    auto split = [](const std::wstring& path, std::wstring& directory, std::wstring& name) {
        size_t slash = path.find_last_of(L"\\/:");
        if (slash == std::wstring::npos) {
            directory = L".";
        } else {
            // A name right after a drive or the root keeps its separator with the directory.
            bool root = slash == 0 || path[slash] == L':' || path[slash - 1] == L':';
            directory = path.substr(0, slash + (root ? 1 : 0));
        }
        name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    };
    std::wstring directoryA, nameA, directoryB, nameB;
    split(a, directoryA, nameA);
    split(b, directoryB, nameB);
    if (directoryA == a || directoryB == b)
        return 0;  // nothing left to walk up to
    return lstrcmpiW(nameA.c_str(), nameB.c_str()) == 0 && SameSystemFile(directoryA, directoryB);
}

}  // namespace

int PlatformFileIdentity(const char* path, PlatformFileKey* key) {
    BY_HANDLE_FILE_INFORMATION info;
    std::wstring widePath = path ? SystemPath(path) : std::wstring();
    if (!key || widePath.empty() || !FileIdentity(widePath, info))
        return 0;
    key->volume = info.dwVolumeSerialNumber;
    key->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return 1;
}

int PlatformSameFile(const char* a, const char* b) {
    if (!a || !b)
        return 0;
    return SameSystemFile(SystemPath(a), SystemPath(b));
}

namespace {

template <typename FindData>
PlatformEntryKind EntryKindOf(const FindData& data) {
    // a junction, a mount point or a symbolic link: another tree, never entered
    if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kEntryLink;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return kEntryDirectory;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE)
        return kEntryOther;
    return kEntryFile;
}

bool IsDotName(const char* name) {
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

}  // namespace

int PlatformListDirectory(const char* path, PlatformDirectoryVisit visit, void* context) {
    if (!path || !visit || !*path)
        return 0;
    std::string pattern = path;
    if (pattern.back() != '\\' && pattern.back() != '/' && pattern.back() != ':')
        pattern += '\\';
    pattern += '*';
    if (!g_utf8Paths) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            return 0;
        do {
            if (!IsDotName(data.cFileName))
                visit(context, data.cFileName, EntryKindOf(data));
        } while (FindNextFileA(find, &data));
        const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
        FindClose(find);
        return complete ? 1 : 0;
    }
    std::wstring widePattern = SystemPath(pattern.c_str());
    if (widePattern.empty())
        return 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(widePattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    bool complete = true;
    do {
        char name[MAX_PATH * 4];
        if (WideCharToMultiByte(CP_UTF8, 0, data.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0) {
            complete = false;  // a name this program cannot hold
            continue;
        }
        if (!IsDotName(name))
            visit(context, name, EntryKindOf(data));
    } while (FindNextFileW(find, &data));
    complete = complete && GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
    return complete ? 1 : 0;
}

struct PlatformReplacement {
    std::wstring target;      // the file replaced, a link followed
    std::wstring temporary;
    HANDLE handle;            // of the temporary file; the stream owns it
    bool targetExists;
    std::string runtimePath;  // the temporary file as fopen names it, once asked
};

namespace {

#ifndef REPLACEFILE_IGNORE_ACL_ERRORS
#define REPLACEFILE_IGNORE_ACL_ERRORS 0x00000004
#endif

const int kNameAttempts = 100;
// What the new file takes over from the old one besides its security.
const DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                              FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A target that is a symbolic link stands for the file that it names.
void FollowLink(std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return;
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    wchar_t resolved[32768];
    DWORD length = GetFinalPathNameByHandleW(file, resolved, sizeof resolved / sizeof resolved[0], FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (length > 0 && length < sizeof resolved / sizeof resolved[0])
        path.assign(resolved, length);
}

std::wstring DirectoryPart(const std::wstring& path) {
    size_t separator = path.find_last_of(L"\\/:");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring RandomName() {
    static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring name;
    for (const char* c = kReplacementPrefix; *c; ++c)
        name += static_cast<wchar_t>(*c);
    for (int i = 0; i < 8; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            value = GetTickCount() * 2654435761u + static_cast<unsigned int>(i) * 40503u + GetCurrentProcessId();
        name += kLetters[value % 36];
    }
    for (const char* c = kReplacementSuffix; *c; ++c)
        name += static_cast<wchar_t>(*c);
    return name;
}

// Whether name is exactly one of ours: the prefix, eight lower-case letters
// or digits, the suffix.
bool IsReplacementName(const wchar_t* name) {
    const size_t prefix = sizeof kReplacementPrefix - 1, suffix = sizeof kReplacementSuffix - 1;
    if (wcslen(name) != prefix + 8 + suffix)
        return false;
    for (size_t i = 0; i < prefix; ++i)
        if (name[i] != static_cast<wchar_t>(kReplacementPrefix[i]))
            return false;
    for (size_t i = prefix; i < prefix + 8; ++i)
        if (!((name[i] >= L'a' && name[i] <= L'z') || (name[i] >= L'0' && name[i] <= L'9')))
            return false;
    for (size_t i = 0; i < suffix; ++i)
        if (name[prefix + 8 + i] != static_cast<wchar_t>(kReplacementSuffix[i]))
            return false;
    return true;
}

const unsigned kStaleAfterSeconds = 10;

// Whether a file time is at least seconds in the past.
bool WrittenBefore(FILETIME written, unsigned seconds) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER a, b;
    a.LowPart = written.dwLowDateTime;
    a.HighPart = written.dwHighDateTime;
    b.LowPart = now.dwLowDateTime;
    b.HighPart = now.dwHighDateTime;
    return b.QuadPart >= a.QuadPart && b.QuadPart - a.QuadPart >= 10000000ull * seconds;
}

// Whether owner is this process's user, or the owner it gives the files it
// creates (an elevated administrator's are the Administrators group's).
bool OwnedHere(PSID owner) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    bool mine = false;
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size == 0 || !GetTokenInformation(token, kind, buffer.data(), size, &size))
            continue;
        PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
        mine = mine || EqualSid(sid, owner);
    }
    CloseHandle(token);
    return mine;
}

// Removes the temporary files that writers killed before their rename left
// in directory (with its separator, or empty for the current one): only a
// plain file of this user with no other link, named exactly as ours. A
// writer opens its temporary file without FILE_SHARE_DELETE, so a file
// still being written cannot be opened for deleting; one that can, has no
// writer left. Its handle is closed just before the rename, though (which
// needs the file unshared), so a file written in the last seconds is left
// for a later write. It is deleted through the handle opened, never by its
// name again, and a link is opened as itself, never followed.
void RemoveStaleReplacements(const std::wstring& directory) {
    std::wstring pattern = directory + L"~quill-*.tmp";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        if (!IsReplacementName(found.cFileName) ||
            (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            continue;
        std::wstring path = directory + found.cFileName;
        HANDLE file = CreateFileW(path.c_str(), DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            continue;
        BY_HANDLE_FILE_INFORMATION info;
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR security = nullptr;
        bool stale = GetFileInformationByHandle(file, &info) &&
                     !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
                     info.nNumberOfLinks == 1 && WrittenBefore(info.ftLastWriteTime, kStaleAfterSeconds) &&
                     GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                     nullptr, &security) == ERROR_SUCCESS &&
                     owner && OwnedHere(owner);
        if (security)
            LocalFree(security);
        if (stale) {
            FILE_DISPOSITION_INFO disposition = {TRUE};
            SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
        }
        CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

PlatformReplacement* PlatformBeginReplace(const char* path, FILE** stream) {
    if (!stream)
        return nullptr;
    *stream = nullptr;
    if (!path || !*path)
        return nullptr;
    std::wstring target = SystemPath(path);
    if (target.empty())
        return nullptr;
    FollowLink(target);
    DWORD attributes = GetFileAttributesW(target.c_str());
    bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists) {
        // Refused where fopen("wb") would fail: a read-only file or a
        // directory (also for an administrator), then, by opening it without
        // truncating it, a file that another program holds without sharing
        // it or one without permission.
        if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))
            return nullptr;
        HANDLE probe = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe == INVALID_HANDLE_VALUE)
            return nullptr;
        CloseHandle(probe);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return nullptr;
    }

    std::wstring directory = DirectoryPart(target);
    // What killed writers left here goes first.
    RemoveStaleReplacements(directory);
    std::wstring temporary;
    HANDLE handle = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kNameAttempts && handle == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = directory + RandomName();
        // CREATE_NEW: whatever has the name already is left alone. Shared for
        // writing so that a library may write it by its name; not for
        // deleting, which tells a cleaner that it is still being written.
        handle = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return nullptr;
    }
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    if (exists && (attributes & kKeptAttributes))
        SetFileAttributesW(temporary.c_str(), attributes & kKeptAttributes);

    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    FILE* file = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    PlatformReplacement* replacement = file ? new (std::nothrow) PlatformReplacement : nullptr;
    if (!replacement) {
        if (file)
            fclose(file);
        else if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(handle);
        DeleteFileW(temporary.c_str());
        return nullptr;
    }
    replacement->target = target;
    replacement->temporary = temporary;
    replacement->handle = handle;
    replacement->targetExists = exists;
    *stream = file;
    return replacement;
}

const char* PlatformReplacementRuntimePath(PlatformReplacement* replacement) {
    if (!replacement)
        return nullptr;
    if (!replacement->runtimePath.empty())
        return replacement->runtimePath.c_str();
    // The runtime's fopen takes ANSI; where the code page cannot spell the
    // long name exactly, the short name (8.3) usually can.
    std::wstring candidates[2] = {replacement->temporary, std::wstring()};
    wchar_t shortName[32768];
    DWORD length = GetShortPathNameW(replacement->temporary.c_str(), shortName, sizeof shortName / sizeof shortName[0]);
    if (length > 0 && length < sizeof shortName / sizeof shortName[0])
        candidates[1].assign(shortName, length);
    for (const std::wstring& wide : candidates) {
        if (wide.empty())
            continue;
        BOOL usedDefault = FALSE;
        int bytes = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()),
                                        nullptr, 0, nullptr, &usedDefault);
        if (bytes <= 0 || usedDefault)
            continue;
        std::string ansi(static_cast<size_t>(bytes), '\0');
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), static_cast<int>(wide.size()), &ansi[0], bytes,
                            nullptr, &usedDefault);
        if (usedDefault)
            continue;
        replacement->runtimePath = ansi;
        return replacement->runtimePath.c_str();
    }
    return nullptr;
}

int PlatformCommitReplace(PlatformReplacement* replacement, FILE* stream) {
    if (!replacement) {
        if (stream)
            fclose(stream);
        return 0;
    }
    bool ok = stream && fflush(stream) == 0 && !ferror(stream);
    // On the disk before the name points at it.
    ok = ok && FlushFileBuffers(replacement->handle);
    if (stream)
        ok = fclose(stream) == 0 && ok;
    else
        CloseHandle(replacement->handle);
    const wchar_t* target = replacement->target.c_str();
    const wchar_t* temporary = replacement->temporary.c_str();
    if (ok) {
        // ReplaceFile keeps the old file's security and attributes. Where it
        // fails (a file system without it, the target gone meanwhile) the
        // temporary file still holds the whole new file, and moving it is
        // what is left; without a backup name the old one may be gone by then.
        bool replaced = replacement->targetExists &&
                        ReplaceFileW(target, temporary, nullptr,
                                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
        ok = replaced || MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    }
    if (!ok)
        DeleteFileW(temporary);
    delete replacement;
    return ok ? 1 : 0;
}

int PlatformFlushReplace(PlatformReplacement* replacement, FILE* stream) {
    // The commit flushes again; by then there is nothing left to write.
    return replacement && stream && fflush(stream) == 0 && !ferror(stream) && FlushFileBuffers(replacement->handle)
               ? 1
               : 0;
}

void PlatformSyncFoldersOf(const char* const*, size_t) {
    // The move is written through (MOVEFILE_WRITE_THROUGH, ReplaceFile).
}

void PlatformAbandonReplace(PlatformReplacement* replacement, FILE* stream) {
    if (stream)
        fclose(stream);
    else if (replacement)
        CloseHandle(replacement->handle);
    if (replacement)
        DeleteFileW(replacement->temporary.c_str());
    delete replacement;
}

int PlatformSetCurrentDirectory(const char* path) {
    if (!g_utf8Paths)
        return SetCurrentDirectoryA(path) ? 1 : 0;
    std::wstring widePath = SystemPath(path);
    return !widePath.empty() && SetCurrentDirectoryW(widePath.c_str()) ? 1 : 0;
}

bool PlatformEmptyPrefixIsRoot() {
    return false;
}

void PlatformPreferLargePages(void*, size_t) {
    // Large pages need a privilege that the tools do not ask for.
}

size_t PlatformLargePageSize() {
    return 0;
}

ModuleHandle PlatformModuleHandle() {
    return GetModuleHandleA(nullptr);
}

int PlatformModuleFileName(ModuleHandle module, char* path, int size) {
    if (!path || size <= 0) return 0;
    DWORD length = GetModuleFileNameA(static_cast<HMODULE>(module), path, static_cast<DWORD>(size));
    // A path cut to fit the buffer is no path.
    if (length == 0 || length >= static_cast<DWORD>(size)) {
        path[0] = '\0';
        return 0;
    }
    return static_cast<int>(length);
}

const char* PlatformCommandLine() {
    return GetCommandLineA();
}

void PlatformLowerCase(char* text) {
    CharLowerA(text);
}

namespace {

// The value in one view of the registry (32- or 64-bit), with the checks of
// every read: a REG_SZ string that fits with its terminator. 1 or 0.
int ReadRegistryStringIn(REGSAM view, const char* key, const char* name, char* value, int size) {
    value[0] = '\0';
    RegKeyHandle handle;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, handle.Receive()) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(size);
    LONG status = RegQueryValueExA(handle.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    handle.Close();
    bool ok = status == ERROR_SUCCESS && type == REG_SZ && bytes <= static_cast<DWORD>(size);
    // A string stored without its terminator is whole only when there is room to add one.
    bool terminated = ok && bytes > 0 && value[bytes - 1] == '\0';
    if (ok && !terminated && bytes < static_cast<DWORD>(size)) {
        value[bytes] = '\0';
        terminated = true;
    }
    if (!terminated) {
        value[0] = '\0';
        return 0;
    }
    return 1;
}

}  // namespace

int PlatformReadRegistryString(const char* key, const char* name, char* value, int size) {
    if (!value || size <= 0) return 0;
    // The launcher that records the value is a 32-bit program: on 64-bit
    // Windows its value sits in the 32-bit view, which a 64-bit program only
    // sees when it asks for it.
    return ReadRegistryStringIn(KEY_WOW64_32KEY, key, name, value, size) ||
           ReadRegistryStringIn(KEY_WOW64_64KEY, key, name, value, size);
}

void PlatformUseUtf8Paths() {
    g_utf8Paths = true;
}

namespace {
// The private file to remove when Ctrl+C or closing the console ends the program.
wchar_t g_privateFile[MAX_PATH * 2];
wchar_t g_privateDirectory[MAX_PATH * 2];

BOOL WINAPI RemovePrivateFileOnEnd(DWORD) {
    if (g_privateFile[0]) {
        DeleteFileW(g_privateFile);
        RemoveDirectoryW(g_privateDirectory);
    }
    return FALSE;  // and then what would have happened anyway
}

// A wide path back in the form callers use (UTF-8 or ANSI).
bool CallerPath(const std::wstring& wide, char* path, int pathSize) {
    UINT codePage = g_utf8Paths ? CP_UTF8 : CP_ACP;
    int n = WideCharToMultiByte(codePage, 0, wide.c_str(), -1, path, pathSize, nullptr, nullptr);
    return n > 0;
}
}  // namespace

int PlatformWritePrivateFile(const char* name, const char* bytes, size_t size, char* path, int pathSize) {
    // The user's own temporary folder: others have no access to it.
    wchar_t temp[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH)
        return 0;
    std::wstring directory;
    for (int attempt = 0; attempt < 16 && directory.empty(); ++attempt) {
        std::wstring candidate = std::wstring(temp) + L"quillkit-" + RandomName();
        if (CreateDirectoryW(candidate.c_str(), nullptr))
            directory = candidate;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
    }
    if (directory.empty())
        return 0;
    std::wstring file = directory + L"\\" + SystemPath(name);
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool written = handle != INVALID_HANDLE_VALUE;
    DWORD n = 0;
    written = written && size <= 0x7FFFFFFF && WriteFile(handle, bytes, static_cast<DWORD>(size), &n, nullptr) && n == size;
    if (handle != INVALID_HANDLE_VALUE && !CloseHandle(handle))
        written = false;
    if (!written || !CallerPath(file, path, pathSize)) {
        DeleteFileW(file.c_str());
        RemoveDirectoryW(directory.c_str());
        return 0;
    }
    if (file.size() < MAX_PATH * 2) {
        wcscpy(g_privateDirectory, directory.c_str());
        wcscpy(g_privateFile, file.c_str());
        SetConsoleCtrlHandler(RemovePrivateFileOnEnd, TRUE);
    }
    return 1;
}

void PlatformRemovePrivateFile(const char* path) {
    std::wstring file = SystemPath(path);
    if (file == g_privateFile)
        g_privateFile[0] = L'\0';
    DeleteFileW(file.c_str());
    RemoveDirectoryW(DirectoryPart(file).c_str());
}

int PlatformOpenInBrowser(const char* path) {
    if (!path)
        return 0;
    // The shell may hand the file to COM components; give it an apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    HINSTANCE result = ShellExecuteW(nullptr, L"open", SystemPath(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32 ? 1 : 0;
}

namespace {
volatile int* g_interruptFlag = nullptr;

// Runs in a thread of its own: the flag is all it touches.
BOOL WINAPI SetInterruptFlag(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    if (g_interruptFlag) *g_interruptFlag = 1;
    return TRUE;
}
}  // namespace

void PlatformCatchInterrupt(volatile int* flag) {
    g_interruptFlag = flag;
    SetConsoleCtrlHandler(SetInterruptFlag, TRUE);
}

size_t PlatformRaiseOpenFileLimit(size_t wanted) {
    // Handles have no such limit; the C library's streams do (512 at first).
    int now = _getmaxstdio();
    if (static_cast<size_t>(now) >= wanted) return static_cast<size_t>(now);
    // The C library refuses more than it can hold: try less until it takes it.
    for (int ask = wanted > 8192 ? 8192 : static_cast<int>(wanted); ask > now; ask /= 2)
        if (_setmaxstdio(ask) == ask) return static_cast<size_t>(ask);
    return static_cast<size_t>(now);
}
