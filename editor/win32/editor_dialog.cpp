// The editor's dialog on Win32: the controls of template IDD_EDITOR behind
// the view that the commands and the entry editing are written against.
#include "editor/win32/editor_dialog.h"

#include "common/globals.h"
#include "common/sjis.h"
#include "editor/editor_commands.h"
#include "editor/win32/resource.h"

namespace {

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

private:
    HWND List() const { return list_; }
    HWND Field(EntryField field) const {
        return GetDlgItem(dialog_, IDC_FIELD_INDEX + static_cast<int>(field));
    }

    HWND dialog_;
    HWND list_;
};

}  // namespace

INT_PTR CALLBACK EditorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Message boxes and file dialogs of the shared code belong to the dialog.
    g_ownerWindow = dialog;
    if (message == WM_COMMAND) {
        DialogView view(dialog);
        int result = DispatchCommand(view, LOWORD(wParam), HIWORD(wParam));
        if (result != kDialogStaysOpen)
            EndDialog(dialog, result);
    }
    return FALSE;
}
