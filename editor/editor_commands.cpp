#include "editor/editor_commands.h"

#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "editor/win32/resource.h"
#include "stf/rows.h"
#include "stf/stf_table.h"

char g_currentPath[kPathBufferSize] = {0};

namespace {

// Command identifiers and notification codes of the dialog's controls.
const int kCommandOk = 1;            // IDOK: Enter with no push button focused
const int kCommandCancel = 2;        // IDCANCEL: Esc, the close box, Alt+F4
const int kListSelectionChanged = 1; // LBN_SELCHANGE
const int kEditChanged = 0x300;      // EN_CHANGE

const int kLoadCancelled = 1;

const char kStfFilter[] = "STF files(*.stf)\0*.stf\0All Files(*.*)\0*.*\0";

// BuildRowList's result when memory ran out for some rows.
const int kRowsIncomplete = -2;

// A table with rows missing is never saved: it would replace a whole file
// with a shorter one.
int RefuseIncompleteRows() {
    ShowError(kMsgNoMemory);
    return kRowsIncomplete;
}

}  // namespace

int DispatchCommand(EditorView& view, int id, int code) {
    switch (id) {
    case kCommandOk:
        break;  // Enter must not close the editor
    case kCommandCancel:
        return kEditorExitCode;
    case IDC_ENTRY_LIST:
        if (code == kListSelectionChanged)
            ShowSelectedEntry(view);
        break;
    case IDC_LOAD_STF:
        LoadStfCommand(view);
        break;
    case IDC_SAVE_STF:
        SaveStfCommand();
        break;
    case IDC_SAVE_TEXT:
        SaveTextCommand();
        break;
    case IDC_FIELD_INDEX:
    case IDC_FIELD_NAME:
    case IDC_FIELD_VALUE:
        if (code == kEditChanged)
            StoreEntryFields(view);
        break;
    default:
        break;
    }
    return kDialogStaysOpen;
}

int LoadStfCommand(EditorView& view) {
    char chosen[kPathBufferSize] = {0};
    FileDialog dialog = {};
    dialog.owner = g_ownerWindow;  // the editor's dialog
    dialog.title = kTitleOpenFile;
    dialog.filter = kStfFilter;
    dialog.defaultExtension = "stf";
    dialog.initialDirectory = g_moduleDir;
    dialog.flags = kOpenDialogFlags;
    dialog.fileName = chosen;
    dialog.fileNameSize = sizeof chosen;
    if (!view.ChooseFile(dialog))
        return kLoadCancelled;
    chosen[sizeof chosen - 1] = '\0';
    return LoadChosenStf(view, chosen);
}

int LoadChosenStf(EditorView& view, const char* path) {
    g_currentEntry = -1;
    view.ResetList();
    // A failed load leaves the caption, the path and the fields as they were;
    // with no current entry, typing into the fields stores nothing.
    int result = LoadStfTable(path);
    if (result != 0)
        return result;

    TextBuffer caption;
    TextBuffer loadedCaption;
    view.GetCaption(caption);
    if (MakeLoadedCaption(caption.Text(), path, loadedCaption))
        view.SetCaption(loadedCaption.Text());
    snprintf(g_currentPath, sizeof g_currentPath, "%s", path);
    for (int f = 0; f < kEntryFieldCount; ++f)
        view.ShowField(static_cast<EntryField>(f), "");
    FillEntryList(view);
    return 0;
}

int FillEntryList(EditorView& view) {
    int count = g_stfTable.EntryCount();
    if (count < 0)
        count = 0;
    view.BeginFill(count);
    TextBuffer row;
    for (int position = 0; position < count; ++position) {
        int result = FormatEntryRow(row, position, " ");
        if (result == -1)
            continue;  // no entry there
        // A row that cannot be made (no memory) still gets a line, so that
        // line i stays entry i for the editing.
        view.AddLine(result == 0 ? row.Text() : "");
    }
    view.EndFill();
    return 0;
}

int SaveStfCommand() {
    RowList rows;
    if (BuildRowList(rows) == kRowsIncomplete)
        return RefuseIncompleteRows();
    return SaveRowList(Stf, g_currentPath, rows, true);
}

int SaveTextCommand() {
    RowList rows;
    if (BuildRowList(rows) == kRowsIncomplete)
        return RefuseIncompleteRows();
    TextBuffer textPath;
    MakeTextPath(g_currentPath, textPath);
    // The save dialog's file type chooses Shift-JIS or UTF-8 rows; either
    // way the entries that the file cannot give back are counted and shown.
    RowFileOptions options;
    options.countLosses = CountTableLosses;
    return SaveRowList(Text, textPath.Text(), rows, true, &options);
}

int MakeLoadedCaption(const char* caption, const char* path, TextBuffer& result) {
    const char* text = caption ? caption : "";
    int length = TextLength(text);
    // Only the first space counts, and never the second byte of a
    // double-byte character.
    int keep = length;
    for (int i = 0; i < length;) {
        if (text[i] == ' ') {
            if (i > 0)
                keep = i;
            break;
        }
        i += IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length ? 2 : 1;
    }
    result.Clear();
    if (keep > 0 && !result.Set(text, keep))
        return 0;
    return result.AppendString(" ") && (!path || !*path || result.AppendString(path)) ? 1 : 0;
}

int MakeTextPath(const char* stfPath, TextBuffer& result) {
    result.Clear();
    int length = TextLength(stfPath);
    if (length < 1)
        return 1;
    if (!result.Set(stfPath, length))
        return 0;
    if (length >= 3)
        memcpy(result.data + length - 3, "txt", 3);
    return 1;
}
