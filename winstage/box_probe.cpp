// A window-less GUI program that shows what its command line asks for, so
// that the stage can check its watcher against known message boxes and file
// dialogs before it trusts it with the real programs.
//   box <style hex> <caption> <text>   MessageBoxA; "\n" in text is a line feed
//   open <title>                       GetOpenFileNameA, then a box with the choice
//   save <title> <prefilled name>      GetSaveFileNameA with the overwrite prompt, likewise
// The exit code is the button id of the last message box.
#include <windows.h>
#include <commdlg.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n') {
            out += '\n';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

int ShowChoice(BOOL chosen, const char* path) {
    std::string text = chosen ? std::string("chosen: ") + path : "cancelled";
    return MessageBoxA(nullptr, text.c_str(), "box_probe", MB_OK | MB_TOPMOST);
}

int FileDialog(bool save, const char* title, const char* prefill) {
    char path[1024] = "";
    if (prefill) lstrcpynA(path, prefill, sizeof path);
    OPENFILENAMEA ofn;
    ZeroMemory(&ofn, sizeof ofn);
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    ofn.lpstrTitle = title;
    ofn.lpstrFilter = "All Files(*.*)\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = path;
    ofn.nMaxFile = sizeof path;
    ofn.Flags = save ? OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT
                     : OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    BOOL chosen = save ? GetSaveFileNameA(&ofn) : GetOpenFileNameA(&ofn);
    return ShowChoice(chosen, path);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = __argc;
    char** argv = __argv;
    int result = 0;
    for (int i = 1; i < argc;) {
        if (!strcmp(argv[i], "box") && i + 3 < argc) {
            unsigned style = strtoul(argv[i + 1], nullptr, 16);
            result = MessageBoxA(nullptr, Unescape(argv[i + 3]).c_str(), argv[i + 2], style);
            i += 4;
        } else if (!strcmp(argv[i], "open") && i + 1 < argc) {
            result = FileDialog(false, argv[i + 1], nullptr);
            i += 2;
        } else if (!strcmp(argv[i], "save") && i + 2 < argc) {
            result = FileDialog(true, argv[i + 1], argv[i + 2]);
            i += 3;
        } else {
            return 100;
        }
    }
    return result;
}
