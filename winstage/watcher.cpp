// Watches the windows of a test run under wine and acts as the user.
//
//   watcher <scenario file> <log file>
//
// Every message box that shows up is logged (style, owner, caption, text) and its
// button pressed, so that no run hangs on a box. The style is read back from
// the box in MB_ terms: its buttons, its icon (told by its picture) and
// MB_TOPMOST when the window is topmost (wine 8 leaves that out; the stage
// takes the style the program asked for from wine's relay trace). The scenario, UTF-8 text with
// one step per line, then drives a dialog program through its controls or just
// serves the boxes of a window-less program until told to stop. Each step
// waits for what it needs; one that waits too long is logged as a timeout,
// and the watcher then closes whatever is left and exits with 1.
//
// Settings:
//   reply yes|no|cancel     button for boxes that ask (default yes)
//   file-answer <name>      name given to file dialogs met while serving
//   shots <dir>             where screenshot requests are left for the script
// Steps:
//   serve <stop file>       handle boxes and file dialogs until the file exists
//   window <caption start>  wait for the program's dialog; it is the target from then on
//                           (logged with the caption start)
//   click <id>              press a push button of the target
//   box                     wait for the next message box (logged as it comes)
//   file <path>             wait for a file dialog, log it, fill in the name, confirm
//   file-cancel             wait for a file dialog, log it, cancel it
//   filetype <n>            wait for a file dialog, log its file type, then choose
//                           the nth (1-based; 0 keeps it); a file step follows
//   caption | list | count | fields     log what the target shows
//   wait-count <n>          wait until the list holds n lines; report the time since the last file confirmation
//   select <line>           click a line of the list
//   type <id> <text>        click into an edit field, select all, type the text
//   append <id> <text>      click into an edit field, go to the end, type the text
//   selection               log the selected line of the list
//   key <key>               press a key where the target's focus is: enter, esc, f3, or
//                           with modifiers as typed (ctrl+f, shift+f3, ctrl+shift+s)
//   drop <path>[|<path>...] drop the files on the target, as Explorer hands them over
//   in <caption start> <step>   one step against another dialog of the program
//   close                   the close box of the target
//   gone                    wait until the target is gone
//   shot <name>             ask the script for a screenshot of the target and wait for it
//   dump                    log every dialog on the screen and its controls (for debugging)
#include <windows.h>
#include <shlobj.h>
#include <wctype.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

const DWORD kPollMs = 50;
const DWORD kStepTimeoutMs = 30000;
const DWORD kLongStepTimeoutMs = 240000;
const int kMessageBoxTextId = 0xFFFF;
const int kFileNameComboId = 0x47C;
const int kFileNameEditId = 0x480;
const int kFileTypeComboId = 0x470;

FILE* g_log = nullptr;
std::wstring g_reply = L"yes";
std::wstring g_fileAnswer;  // empty: cancel
std::wstring g_shotDir;
HWND g_target = nullptr;
int g_boxesLogged = 0;
int g_boxesWaitedFor = 0;
DWORD g_lastConfirm = 0;
std::map<HWND, DWORD> g_handledBoxes;  // box: when its button was pressed

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string out(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], bytes, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
    std::wstring out(units, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], units);
    return out;
}

// Log fields are tab-separated, so tabs and line ends inside them are escaped.
std::string Field(const std::wstring& text) {
    std::string out;
    for (char c : Utf8(text)) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out;
}

void Log(const std::string& line) {
    fprintf(g_log, "%s\n", line.c_str());
    fflush(g_log);
}

std::wstring WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 5000, &length)) return L"";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, length + 1, (LPARAM)&text[0], SMTO_NORMAL, 5000, &copied);
    text.resize(copied);
    return text;
}

std::wstring ClassName(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::vector<HWND> Descendants(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM list) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
            return TRUE;
        },
        (LPARAM)&found);
    return found;
}

HWND Descendant(HWND parent, int id) {
    for (HWND child : Descendants(parent))
        if (GetDlgCtrlID(child) == id) return child;
    return nullptr;
}

// Visible top-level dialog windows (class #32770), in z-order.
std::vector<HWND> Dialogs() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            if (IsWindowVisible(window) && ClassName(window) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        (LPARAM)&found);
    return found;
}

bool IsFileDialog(HWND dialog) {
    return Descendant(dialog, kFileNameComboId) || Descendant(dialog, kFileNameEditId);
}

bool IsMessageBox(HWND dialog) {
    HWND text = Descendant(dialog, kMessageBoxTextId);
    return text && ClassName(text) == L"Static" && !IsFileDialog(dialog);
}

// --- Message boxes -----------------------------------------------------------

// What the box looks like, in MB_ terms: buttons, icon, topmost. The window
// style of a box is not its MB_ style, so this is read back from the box.
unsigned ButtonStyle(const std::set<int>& ids) {
    if (ids == std::set<int>{IDOK}) return MB_OK;
    if (ids == std::set<int>{IDOK, IDCANCEL}) return MB_OKCANCEL;
    if (ids == std::set<int>{IDABORT, IDRETRY, IDIGNORE}) return MB_ABORTRETRYIGNORE;
    if (ids == std::set<int>{IDYES, IDNO, IDCANCEL}) return MB_YESNOCANCEL;
    if (ids == std::set<int>{IDYES, IDNO}) return MB_YESNO;
    if (ids == std::set<int>{IDRETRY, IDCANCEL}) return MB_RETRYCANCEL;
    return 0xF;  // something else
}

// The 32-bit pixels that paint(dc, bits) leaves in a fresh bitmap.
template <class Paint>
std::vector<DWORD> PaintedPixels(int width, int height, Paint paint) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory, (DWORD*)bits);
    GdiFlush();
    std::vector<DWORD> pixels((DWORD*)bits, (DWORD*)bits + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return pixels;
}

// A picture of a screen rectangle.
std::vector<DWORD> Capture(HDC source, int x, int y, int width, int height) {
    return PaintedPixels(width, height, [&](HDC memory, DWORD*) {
        BitBlt(memory, 0, 0, width, height, source, x, y, SRCCOPY);
    });
}

// The system icon drawn on a plain background of the given colour.
std::vector<DWORD> DrawnIcon(LPCWSTR which, int width, int height, DWORD background) {
    return PaintedPixels(width, height, [&](HDC memory, DWORD* bits) {
        for (int i = 0; i < width * height; ++i) bits[i] = background;
        DrawIconEx(memory, 0, 0, LoadIconW(nullptr, which), width, height, 0, nullptr, DI_NORMAL);
    });
}

// Which of the four message box icons the box shows: its MB_ICON style, 0 for
// none. The icon handle belongs to the other process, so the icon is told
// by its picture on the screen.
unsigned IconStyle(HWND box) {
    HWND iconControl = nullptr;
    for (HWND child : Descendants(box)) {
        if (ClassName(child) != L"Static" || !IsWindowVisible(child)) continue;
        if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) continue;
        if (SendMessageW(child, STM_GETICON, 0, 0)) iconControl = child;
    }
    if (!iconControl) return 0;
    RECT rect;
    GetWindowRect(iconControl, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    if (width <= 0 || height <= 0) return 0;
    struct Candidate {
        LPCWSTR icon;
        unsigned style;
    } candidates[] = {{reinterpret_cast<LPCWSTR>(IDI_HAND), MB_ICONHAND}, {reinterpret_cast<LPCWSTR>(IDI_QUESTION), MB_ICONQUESTION},
                      {reinterpret_cast<LPCWSTR>(IDI_EXCLAMATION), MB_ICONEXCLAMATION}, {reinterpret_cast<LPCWSTR>(IDI_ASTERISK), MB_ICONASTERISK}};
    for (int attempt = 0; attempt < 50; ++attempt) {
        RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        Sleep(100);
        HDC screen = GetDC(nullptr);
        std::vector<DWORD> shown = Capture(screen, rect.left, rect.top, width, height);
        ReleaseDC(nullptr, screen);
        unsigned best = 0;
        size_t bestDiff = shown.size();
        for (const Candidate& candidate : candidates) {
            std::vector<DWORD> drawn = DrawnIcon(candidate.icon, width, height, shown[0]);
            size_t diff = 0;
            for (size_t i = 0; i < shown.size(); ++i) diff += (shown[i] & 0xFFFFFF) != (drawn[i] & 0xFFFFFF);
            if (diff < bestDiff) bestDiff = diff, best = candidate.style;
        }
        if (bestDiff * 20 < shown.size()) return best;
    }
    return 0xF0;  // an icon that is none of the four, or could not be seen
}

void PressButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button) PostMessageW(button, BM_CLICK, 0, 0);
    else PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

// The button HandleBox presses on a box with these buttons.
int Answer(const std::set<int>& buttons) {
    if (buttons.count(IDYES)) {
        if (g_reply == L"cancel" && buttons.count(IDCANCEL)) return IDCANCEL;
        return g_reply == L"no" ? IDNO : IDYES;
    }
    if (!buttons.count(IDOK) && buttons.count(IDCANCEL)) return IDCANCEL;
    return IDOK;
}

std::set<int> Buttons(HWND box) {
    std::set<int> buttons;
    for (HWND child : Descendants(box))
        if (ClassName(child) == L"Button" && IsWindowVisible(child)) buttons.insert(GetDlgCtrlID(child));
    return buttons;
}

void HandleBox(HWND box) {
    std::set<int> buttons = Buttons(box);
    unsigned style = ButtonStyle(buttons) | IconStyle(box);
    if (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) style |= MB_TOPMOST;
    char number[16];
    snprintf(number, sizeof number, "0x%X", style);
    HWND owner = GetWindow(box, GW_OWNER);
    const char* ownerName = !owner ? "none" : owner == g_target ? "dialog" : "other";
    Log(std::string("box\t") + number + "\t" + ownerName + "\t" + Field(WindowText(box)) + "\t" +
        Field(WindowText(Descendant(box, kMessageBoxTextId))));
    ++g_boxesLogged;
    PressButton(box, Answer(buttons));
}

// One look at the screen: every new message box is logged and answered.
void HandleBoxes() {
    for (HWND dialog : Dialogs()) {
        if (g_handledBoxes.count(dialog) || !IsMessageBox(dialog)) continue;
        HandleBox(dialog);
        g_handledBoxes[dialog] = GetTickCount();
    }
    for (auto it = g_handledBoxes.begin(); it != g_handledBoxes.end();) {
        // Forget boxes that are gone, so that a new window with the same handle counts.
        if (!IsWindow(it->first)) {
            it = g_handledBoxes.erase(it);
            continue;
        }
        // A click that got lost: the box is told directly which button it was.
        if (GetTickCount() - it->second > 3000 && IsWindowVisible(it->first)) {
            PostMessageW(it->first, WM_COMMAND, MAKEWPARAM(Answer(Buttons(it->first)), BN_CLICKED), 0);
            it->second = GetTickCount();
        }
        ++it;
    }
}

void Pause() {
    HandleBoxes();
    Sleep(kPollMs);
}

// --- File dialogs ------------------------------------------------------------

// The edit field of the file name: the edit itself, or the one inside the
// combo box (which may sit in an extended combo box) of that id.
HWND FileNameField(HWND dialog) {
    for (HWND child : Descendants(dialog)) {
        int id = GetDlgCtrlID(child);
        if ((id == kFileNameComboId || id == kFileNameEditId) && ClassName(child) == L"Edit") return child;
    }
    return nullptr;
}

HWND FindFileDialog() {
    for (HWND dialog : Dialogs())
        if (IsFileDialog(dialog)) return dialog;
    return nullptr;
}

void LogFileDialog(HWND dialog) {
    Log("filedialog\t" + Field(WindowText(dialog)) + "\t" + Field(WindowText(FileNameField(dialog))));
}

// Types the name into the dialog and confirms; an empty name cancels.
void AnswerFileDialog(HWND dialog, const std::wstring& name) {
    if (name.empty()) {
        PressButton(dialog, IDCANCEL);
        return;
    }
    SendMessageW(FileNameField(dialog), WM_SETTEXT, 0, (LPARAM)name.c_str());
    g_lastConfirm = GetTickCount();
    PressButton(dialog, IDOK);
}

// --- Steps -------------------------------------------------------------------

template <typename Condition>
bool WaitFor(Condition done, DWORD timeout = kStepTimeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeout) return false;
        Pause();
    }
    return true;
}

bool FileStep(const std::wstring& name) {
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindFileDialog()) != nullptr; })) return false;
    Sleep(200);  // let it finish filling its fields
    LogFileDialog(dialog);
    AnswerFileDialog(dialog, name);
    return WaitFor([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); });
}

// The file type list of a file dialog: what it shows, then the nth type
// chosen as a click would, so that the dialog hands that type back.
bool FileTypeStep(const std::wstring& rest) {
    HWND dialog = nullptr;
    if (!WaitFor([&] { return (dialog = FindFileDialog()) != nullptr; })) return false;
    Sleep(200);
    HWND types = nullptr;
    for (HWND child : Descendants(dialog))
        if (GetDlgCtrlID(child) == kFileTypeComboId && ClassName(child) == L"ComboBox") types = child;
    if (!types) return false;
    LRESULT current = SendMessageW(types, CB_GETCURSEL, 0, 0);
    wchar_t label[256] = L"";
    if (current >= 0 && SendMessageW(types, CB_GETLBTEXTLEN, current, 0) < 255)
        SendMessageW(types, CB_GETLBTEXT, current, (LPARAM)label);
    Log("filetype\t" + Field(label));
    int wanted = _wtoi(rest.c_str());
    if (wanted > 0) {
        SendMessageW(types, CB_SETCURSEL, wanted - 1, 0);
        // A choice made with the mouse ends with both notifications.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeComboId, CBN_SELCHANGE), (LPARAM)types);
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFileTypeComboId, CBN_SELENDOK), (LPARAM)types);
    }
    return true;
}

bool Serve(const std::wstring& stopFile) {
    std::set<HWND> answered;
    while (GetFileAttributesW(stopFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        HWND dialog = FindFileDialog();
        if (dialog && !answered.count(dialog)) {
            answered.insert(dialog);
            Sleep(200);
            LogFileDialog(dialog);
            AnswerFileDialog(dialog, g_fileAnswer);
        }
        Pause();
    }
    return true;
}

HWND Control(int id) {
    return g_target ? GetDlgItem(g_target, id) : nullptr;
}

int ListCount() {
    DWORD_PTR count = 0;
    if (!SendMessageTimeoutW(Control(1000), LB_GETCOUNT, 0, 0, SMTO_NORMAL, 200, &count)) return -1;
    return (int)count;
}

std::wstring ListLine(HWND list, int line) {
    LRESULT length = SendMessageW(list, LB_GETTEXTLEN, line, 0);
    if (length == LB_ERR) return L"";
    std::wstring text(length + 1, L'\0');
    LRESULT copied = SendMessageW(list, LB_GETTEXT, line, (LPARAM)&text[0]);
    text.resize(copied == LB_ERR ? 0 : copied);
    return text;
}

// A click as the mouse makes it, in client coordinates of the control.
void Click(HWND control, int x, int y) {
    LPARAM at = MAKELPARAM(x, y);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(control, WM_LBUTTONUP, 0, at);
}

bool SelectLine(int line) {
    HWND list = Control(1000);
    if (!list || line >= (int)SendMessageW(list, LB_GETCOUNT, 0, 0)) return false;
    SendMessageW(list, LB_SETTOPINDEX, line, 0);  // scrolled into view, as the user would
    RECT item;
    if (SendMessageW(list, LB_GETITEMRECT, line, (LPARAM)&item) == LB_ERR) return false;
    Click(list, item.left + 4, (item.top + item.bottom) / 2);
    return true;
}

void TypeInto(int id, const std::wstring& text, bool replace) {
    HWND edit = Control(id);
    RECT client;
    GetClientRect(edit, &client);
    Click(edit, 2, client.bottom / 2);
    LRESULT length = SendMessageW(edit, WM_GETTEXTLENGTH, 0, 0);
    if (replace) {
        SendMessageW(edit, EM_SETSEL, 0, -1);
        if (text.empty() && length > 0) SendMessageW(edit, WM_CHAR, VK_BACK, 1);
    } else {
        SendMessageW(edit, EM_SETSEL, length, length);
    }
    // A character may bring up a message box inside the dialog's handling of
    // it: the watcher must not wait for that box, which it is to answer next.
    DWORD_PTR ignored;
    for (wchar_t c : text) SendMessageTimeoutW(edit, WM_CHAR, c, 1, SMTO_NORMAL, 1000, &ignored);
}

void PressKey(UINT key) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    DWORD thread = GetWindowThreadProcessId(g_target, nullptr);
    HWND focus = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : g_target;
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    PostMessageW(focus, WM_KEYDOWN, key, 1 | (scan << 16));
    PostMessageW(focus, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000);
}

// A key with modifiers goes in as real input, so that the program's key
// state holds the modifiers when it translates the key. The target's window
// is made the foreground first: input goes there.
bool PressChord(const std::wstring& chord) {
    std::vector<WORD> keys;
    size_t start = 0;
    for (;;) {
        size_t plus = chord.find(L'+', start);
        std::wstring name = chord.substr(start, plus == std::wstring::npos ? std::wstring::npos : plus - start);
        if (name == L"ctrl") keys.push_back(VK_CONTROL);
        else if (name == L"shift") keys.push_back(VK_SHIFT);
        else if (name == L"alt") keys.push_back(VK_MENU);
        else if (name == L"f3") keys.push_back(VK_F3);
        else if (name == L"enter") keys.push_back(VK_RETURN);
        else if (name == L"esc") keys.push_back(VK_ESCAPE);
        else if (name.size() == 1 && iswalnum(name[0])) keys.push_back((WORD)towupper(name[0]));
        else return false;
        if (plus == std::wstring::npos) break;
        start = plus + 1;
    }
    HWND top = GetAncestor(g_target, GA_ROOTOWNER);
    SetForegroundWindow(top);
    SetForegroundWindow(g_target);
    if (!WaitFor([] {
            HWND foreground = GetForegroundWindow();
            return foreground == g_target || GetAncestor(foreground, GA_ROOTOWNER) == GetAncestor(g_target, GA_ROOTOWNER);
        }, 5000))
        return false;
    std::vector<INPUT> input;
    for (WORD key : keys) {
        INPUT down = {};
        down.type = INPUT_KEYBOARD;
        down.ki.wVk = key;
        down.ki.wScan = (WORD)MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
        input.push_back(down);
    }
    for (size_t i = keys.size(); i-- > 0;) {
        INPUT up = input[i];
        up.ki.dwFlags = KEYEVENTF_KEYUP;
        input.push_back(up);
    }
    return SendInput((UINT)input.size(), input.data(), sizeof(INPUT)) == input.size();
}

// Files dropped on the target as the shell drops them: a DROPFILES block
// with wide paths, made in the program's own memory (the handle is read
// there), and WM_DROPFILES.
bool Drop(const std::wstring& list) {
    std::wstring paths;
    size_t start = 0;
    for (;;) {
        size_t bar = list.find(L'|', start);
        paths += list.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
        paths += L'\0';
        if (bar == std::wstring::npos) break;
        start = bar + 1;
    }
    paths += L'\0';
    std::vector<char> block(sizeof(DROPFILES) + paths.size() * sizeof(wchar_t));
    DROPFILES* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles = sizeof(DROPFILES);
    header->pt.x = 20;
    header->pt.y = 20;
    header->fNC = FALSE;
    header->fWide = TRUE;
    memcpy(block.data() + sizeof(DROPFILES), paths.data(), paths.size() * sizeof(wchar_t));
    DWORD process = 0;
    GetWindowThreadProcessId(g_target, &process);
    HANDLE handle = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, process);
    if (!handle) return false;
    void* remote = VirtualAllocEx(handle, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    bool written = remote && WriteProcessMemory(handle, remote, block.data(), block.size(), nullptr);
    CloseHandle(handle);
    return written && PostMessageW(g_target, WM_DROPFILES, (WPARAM)remote, 0);
}

bool Shot(const std::wstring& name) {
    RECT rect;
    GetWindowRect(g_target, &rect);
    RedrawWindow(g_target, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    Sleep(500);
    std::wstring request = g_shotDir + L"\\" + name + L".request";
    FILE* file = _wfopen(request.c_str(), L"wb");
    if (!file) return false;
    fprintf(file, "%ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    fclose(file);
    return WaitFor([&] { return GetFileAttributesW(request.c_str()) == INVALID_FILE_ATTRIBUTES; });
}

HWND FindWindowStartingWith(const std::wstring& prefix) {
    for (HWND dialog : Dialogs())
        if (WindowText(dialog).compare(0, prefix.size(), prefix) == 0 && !IsMessageBox(dialog) &&
            !IsFileDialog(dialog))
            return dialog;
    return nullptr;
}

// Logs every dialog on the screen with its controls, to see why a step fails.
void Dump() {
    for (HWND dialog : Dialogs()) {
        Log("dump\t" + Field(WindowText(dialog)));
        for (HWND child : Descendants(dialog)) {
            char line[64];
            snprintf(line, sizeof line, "\t0x%X\t%d\t", GetDlgCtrlID(child), IsWindowVisible(child) ? 1 : 0);
            Log("dump" + std::string(line) + Field(ClassName(child)) + "\t" + Field(WindowText(child)));
        }
    }
}

// Runs one step; false when it could not be done.
bool Step(const std::wstring& verb, const std::wstring& rest);

// One step against another dialog of the program, found by its caption.
bool StepIn(const std::wstring& rest) {
    size_t space = rest.find(L' ');
    if (space == std::wstring::npos) return false;
    std::wstring caption = rest.substr(0, space), step = rest.substr(space + 1);
    HWND other = nullptr;
    if (!WaitFor([&] { return (other = FindWindowStartingWith(caption)) != nullptr; })) return false;
    size_t verbEnd = step.find(L' ');
    HWND saved = g_target;
    g_target = other;
    bool done = Step(step.substr(0, verbEnd), verbEnd == std::wstring::npos ? L"" : step.substr(verbEnd + 1));
    g_target = saved;
    return done;
}

bool Step(const std::wstring& verb, const std::wstring& rest) {
    if (verb == L"reply") return g_reply = rest, true;
    if (verb == L"file-answer") return g_fileAnswer = rest, true;
    if (verb == L"shots") return g_shotDir = rest, true;
    if (verb == L"serve") return Serve(rest);
    if (verb == L"window") {
        if (!WaitFor([&] { return (g_target = FindWindowStartingWith(rest)) != nullptr; })) return false;
        // What it was waited for by: a program that loads a file at start
        // may already show it in its caption, or not yet.
        Log("window\t" + Field(rest));
        return true;
    }
    if (verb == L"box") {
        if (!WaitFor([] { return g_boxesLogged > g_boxesWaitedFor; })) return false;
        ++g_boxesWaitedFor;
        return true;
    }
    if (verb == L"file") return FileStep(rest);
    if (verb == L"in") return StepIn(rest);
    if (verb == L"dump") return Dump(), true;
    if (verb == L"file-cancel") return FileStep(L"");
    if (verb == L"filetype") return FileTypeStep(rest);
    if (verb == L"gone") {
        if (!WaitFor([] { return !g_target || !IsWindow(g_target); })) return false;
        Log("gone");
        return true;
    }
    if (!g_target || !IsWindow(g_target)) return false;
    if (verb == L"click") {
        HWND button = Control(_wtoi(rest.c_str()));
        if (!button) return false;
        PostMessageW(button, BM_CLICK, 0, 0);
        return true;
    }
    if (verb == L"caption") return Log("caption\t" + Field(WindowText(g_target))), true;
    if (verb == L"count") return Log("count\t" + std::to_string(ListCount())), true;
    if (verb == L"list") {
        HWND list = Control(1000);
        int count = ListCount();
        Log("count\t" + std::to_string(count));
        for (int i = 0; i < count; ++i) Log("line\t" + std::to_string(i) + "\t" + Field(ListLine(list, i)));
        return true;
    }
    if (verb == L"wait-count") {
        int wanted = _wtoi(rest.c_str());
        if (!WaitFor([&] { return ListCount() == wanted; }, kLongStepTimeoutMs)) return false;
        Log("info\t" + std::to_string(wanted) + " lines in the list " +
            std::to_string(GetTickCount() - g_lastConfirm) + " ms after the open dialog was confirmed");
        return true;
    }
    if (verb == L"fields") {
        Log("fields\t" + Field(WindowText(Control(1004))) + "\t" + Field(WindowText(Control(1005))) + "\t" +
            Field(WindowText(Control(1006))));
        return true;
    }
    if (verb == L"select") return SelectLine(_wtoi(rest.c_str()));
    if (verb == L"type" || verb == L"append") {
        size_t space = rest.find(L' ');
        int id = _wtoi(rest.substr(0, space).c_str());
        if (!Control(id)) return false;
        TypeInto(id, space == std::wstring::npos ? L"" : rest.substr(space + 1), verb == L"type");
        return true;
    }
    if (verb == L"key") {
        if (rest == L"enter") PressKey(VK_RETURN);
        else if (rest == L"esc") PressKey(VK_ESCAPE);
        else if (rest == L"f3") PressKey(VK_F3);
        else if (!PressChord(rest)) return false;
        Sleep(300);  // the key travels through the target's queue
        return true;
    }
    if (verb == L"selection") {
        Sleep(300);  // a click posted just before is handled first
        DWORD_PTR line = 0;
        SendMessageTimeoutW(Control(1000), LB_GETCURSEL, 0, 0, SMTO_NORMAL, 5000, &line);
        return Log("selection\t" + std::to_string((int)(LRESULT)line)), true;
    }
    if (verb == L"drop") return Drop(rest);
    if (verb == L"close") return PostMessageW(g_target, WM_SYSCOMMAND, SC_CLOSE, 0), true;
    if (verb == L"shot") return Shot(rest);
    Log("error\tunknown step " + Field(verb));
    return false;
}

// After a failed step: answer everything still open so that the program ends.
void CloseEverything() {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < 5000) {
        HandleBoxes();
        if (HWND dialog = FindFileDialog()) PressButton(dialog, IDCANCEL);
        if (g_target && IsWindow(g_target)) PostMessageW(g_target, WM_COMMAND, IDCANCEL, 0);
        Sleep(200);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: watcher <scenario file> <log file>\n");
        return 2;
    }
    FILE* scenario = fopen(argv[1], "rb");
    g_log = fopen(argv[2], "wb");
    if (!scenario || !g_log) {
        fprintf(stderr, "cannot open the scenario or the log\n");
        return 2;
    }
    char buffer[4096];
    int result = 0;
    while (fgets(buffer, sizeof buffer, scenario)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::wstring step = Wide(line);
        size_t space = step.find(L' ');
        std::wstring verb = step.substr(0, space);
        std::wstring rest = space == std::wstring::npos ? L"" : step.substr(space + 1);
        if (!Step(verb, rest)) {
            Log("timeout\t" + Field(step));
            CloseEverything();
            result = 1;
            break;
        }
    }
    // Boxes that come up while the program winds down are still answered.
    if (result == 0) WaitFor([] { return false; }, 300);
    fclose(scenario);
    fclose(g_log);
    return result;
}
