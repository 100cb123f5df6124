// The platform on Windows: the A functions of the Win32 API, so every text
// and path is in the ANSI code page of the system.
#include "platform/platform.h"

#include <windows.h>
#include <commdlg.h>
#include <io.h>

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

FILE* PlatformOpenFile(const char* path, const char* mode) {
    return fopen(path, mode);
}

int PlatformPathExists(const char* path) {
    return _access(path, 0) == 0;
}

int PlatformCreateDirectory(const char* path) {
    return CreateDirectoryA(path, nullptr) ? 1 : 0;
}

int PlatformDeleteFile(const char* path) {
    return DeleteFileA(path) ? 1 : 0;
}

int PlatformReplaceFile(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 1 : 0;
}

int PlatformSetCurrentDirectory(const char* path) {
    return SetCurrentDirectoryA(path) ? 1 : 0;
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

int PlatformReadRegistryString(const char* key, const char* name, char* value, int size) {
    if (!value || size <= 0) return 0;
    value[0] = '\0';
    RegKeyHandle handle;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, key, handle.Receive()) != ERROR_SUCCESS) return 0;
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
