// The editor's dialog on Win32: the controls of template IDD_EDITOR behind
// the view that the commands and the entry editing are written against.
#include "editor/win32/editor_dialog.h"

#include <shellapi.h>

#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "editor/editor_commands.h"
#include "editor/win32/resource.h"

namespace {

// The question about unsaved edits: a notice box with Yes / No / Cancel.
const unsigned kBoxSaveQuestion = kBoxNotice | MB_YESNOCANCEL;

// The find dialog while it is open (it is modeless), else null.
HWND g_findDialog = nullptr;

void ShowFindDialog(HWND editor);

// Rough bytes per list line, for reserving the list box's storage up front.
const LPARAM kLineBytesGuess = 32;

class DialogView : public EditorView {
public:
    // The list box is looked up once: GetDlgItem for each of hundreds of
    // thousands of lines would cost more than adding them.
    explicit DialogView(HWND dialog) : dialog_(dialog), list_(GetDlgItem(dialog, IDC_ENTRY_LIST)) {}

    int SelectedLine() override {
        return static_cast<int>(SendMessageA(List(), LB_GETCURSEL, 0, 0));
    }
    int FieldTextLength(EntryField field) override {
        return GetWindowTextLengthA(Field(field));
    }
    void ReadField(EntryField field, char* buffer, int size) override {
        GetWindowTextA(Field(field), buffer, size);
    }
    void ShowField(EntryField field, const char* text) override {
        SetWindowTextA(Field(field), text);
    }
    void DeleteLine(int line) override {
        SendMessageA(List(), LB_DELETESTRING, static_cast<WPARAM>(line), 0);
    }
    void InsertLine(int line, const char* text) override {
        SendMessageA(List(), LB_INSERTSTRING, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text));
    }

    int ChooseFile(FileDialog& dialog) override {
        dialog.owner = dialog_;
        return PlatformOpenFileDialog(&dialog);
    }
    int GetCaption(TextBuffer& caption) override {
        caption.Clear();
        int length = GetWindowTextLengthA(dialog_);
        if (length < 1)
            return 1;
        if (!caption.Resize(length, 0))
            return 0;
        GetWindowTextA(dialog_, caption.data, length + 1);
        return 1;
    }
    void SetCaption(const char* caption) override {
        SetWindowTextA(dialog_, caption);
    }
    void ResetList() override {
        SendMessageA(List(), LB_RESETCONTENT, 0, 0);
    }
    // Hundreds of thousands of lines: no repainting and no storage growth
    // line by line while they go in.
    void BeginFill(int lines) override {
        SendMessageA(List(), WM_SETREDRAW, FALSE, 0);
        if (lines > 0)
            SendMessageA(List(), LB_INITSTORAGE, static_cast<WPARAM>(lines),
                         static_cast<LPARAM>(lines) * kLineBytesGuess);
    }
    void AddLine(const char* line) override {
        SendMessageA(List(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    void EndFill() override {
        SendMessageA(List(), WM_SETREDRAW, TRUE, 0);
        InvalidateRect(List(), nullptr, TRUE);
    }
    int LineCount() override {
        return static_cast<int>(SendMessageA(List(), LB_GETCOUNT, 0, 0));
    }
    // LB_SETCURSEL scrolls the line into view and, like a click, sends no
    // notification: the caller shows the entry.
    void SelectLine(int line) override {
        SendMessageA(List(), LB_SETCURSEL, static_cast<WPARAM>(line), 0);
    }
    SaveAnswer AskToSaveChanges() override {
        switch (PlatformMessageBox(dialog_, kMsgSaveChanges, kCaptionNotice, kBoxSaveQuestion)) {
        case IDYES:
            return SaveAnswer::Save;
        case IDNO:
            return SaveAnswer::Discard;
        default:
            return SaveAnswer::Stay;
        }
    }
    void OpenFindDialog() override {
        ShowFindDialog(dialog_);
    }

private:
    HWND List() const { return list_; }
    HWND Field(EntryField field) const {
        return GetDlgItem(dialog_, IDC_FIELD_INDEX + static_cast<int>(field));
    }

    HWND dialog_;
    HWND list_;
};

// The text of the find dialog's field.
void ReadFindText(HWND find, TextBuffer& text) {
    text.Clear();
    HWND field = GetDlgItem(find, IDC_FIND_TEXT);
    int length = GetWindowTextLengthA(field);
    if (length > 0 && text.Resize(length, 0)) {
        GetWindowTextA(field, text.data, length + 1);
        text.length = TextLength(text.data);
    }
}

// Top right over the editor, below its caption: the list's left part, where
// index and name stand, stays in sight.
void PlaceFindDialog(HWND find, HWND editor) {
    RECT editorRect, findRect;
    GetWindowRect(editor, &editorRect);
    GetWindowRect(find, &findRect);
    int width = findRect.right - findRect.left;
    int x = editorRect.right - width - GetSystemMetrics(SM_CXDLGFRAME) * 4;
    int y = editorRect.top + GetSystemMetrics(SM_CYCAPTION) * 2;
    SetWindowPos(find, nullptr, x < editorRect.left ? editorRect.left : x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK FindDialogProc(HWND find, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetDlgItemTextA(find, IDC_FIND_TEXT, SearchText());
        PlaceFindDialog(find, GetWindow(find, GW_OWNER));
        return TRUE;  // the focus goes to the text field
    case WM_COMMAND: {
        int id = LOWORD(wParam);
        if (id == IDC_FIND_NEXT || id == IDC_FIND_PREVIOUS) {
            TextBuffer text;
            ReadFindText(find, text);
            SetSearchText(text.Text());
            HWND editor = GetWindow(find, GW_OWNER);
            g_ownerWindow = editor;
            DialogView view(editor);
            FindCommand(view, id == IDC_FIND_NEXT ? SearchDirection::Next : SearchDirection::Previous);
            return TRUE;
        }
        if (id == IDCANCEL) {  // Esc and the close box
            DestroyWindow(find);
            return TRUE;
        }
        return FALSE;
    }
    case WM_DESTROY:
        if (g_findDialog == find)
            g_findDialog = nullptr;
        return FALSE;
    default:
        return FALSE;
    }
}

void ShowFindDialog(HWND editor) {
    if (!g_findDialog) {
        HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(editor, GWLP_HINSTANCE));
        g_findDialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_FIND), editor, FindDialogProc, 0);
        if (!g_findDialog)
            return;
        ShowWindow(g_findDialog, SW_SHOW);
    }
    SetActiveWindow(g_findDialog);
    HWND field = GetDlgItem(g_findDialog, IDC_FIND_TEXT);
    SetFocus(field);
    SendMessageA(field, EM_SETSEL, 0, -1);
}

// The first of the dropped files, loaded after the question about edits.
void LoadDroppedFile(HWND dialog, HDROP drop) {
    char path[kPathBufferSize] = {0};
    UINT length = DragQueryFileA(drop, 0, nullptr, 0);
    // A longer path would not fit where the loaded path is kept.
    bool fits = length > 0 && length < sizeof path && DragQueryFileA(drop, 0, path, sizeof path) == length;
    DragFinish(drop);
    if (!fits)
        return;
    DialogView view(dialog);
    LoadGivenStf(view, path);
}

// Ends the program: the message loop stops with the exit code.
void EndEditor(HWND dialog, int result) {
    DestroyWindow(dialog);  // and the find dialog it owns
    PostQuitMessage(result);
}

}  // namespace

INT_PTR CALLBACK EditorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Message boxes and file dialogs of the shared code belong to the dialog.
    g_ownerWindow = dialog;
    if (message == WM_COMMAND) {
        DialogView view(dialog);
        int result = DispatchCommand(view, LOWORD(wParam), HIWORD(wParam));
        if (result != kDialogStaysOpen)
            EndEditor(dialog, result);
    } else if (message == WM_DROPFILES) {
        LoadDroppedFile(dialog, reinterpret_cast<HDROP>(wParam));
    }
    return FALSE;
}

int RunEditor(HINSTANCE instance, const char* path) {
    HWND dialog = CreateDialogParamA(instance, MAKEINTRESOURCEA(IDD_EDITOR), nullptr, EditorDialogProc, 0);
    if (!dialog)
        return -1;
    // The dialog runs modeless under this loop, so that the keys of the
    // accelerator table and the find dialog reach it; with no owner it
    // behaves as the modal dialog would.
    HACCEL keys = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDA_EDITOR));
    DragAcceptFiles(dialog, TRUE);
    ShowWindow(dialog, SW_SHOW);
    UpdateWindow(dialog);
    if (path && *path) {
        g_ownerWindow = dialog;
        DialogView view(dialog);
        LoadGivenStf(view, path);
    }

    MSG message;
    BOOL got;
    while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
        if (got == -1)
            return -1;
        if (keys && TranslateAcceleratorA(dialog, keys, &message))
            continue;
        if (g_findDialog && IsDialogMessageA(g_findDialog, &message))
            continue;
        if (IsWindow(dialog) && IsDialogMessageA(dialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
