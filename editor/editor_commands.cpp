#include "editor/editor_commands.h"

#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "editor/table_changes.h"
#include "editor/win32/resource.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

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

// Each entry as the table holds it, row i being entry i: the text's code
// units as the file held them unless its text was edited, else its text;
// and always the name's bytes, which are those of the file unless edited.
// Only the index is taken from the row.
class TableEntries : public KeptEntries {
public:
    KeptEntry At(int row) const override {
        KeptEntry entry = {};
        if (EntryEditsAt(row) & kTextEdited) {
            const char* textBlock = g_stfTable.texts.GetAt(row);
            entry.value = textBlock ? textBlock + kTextBlockTextOffset : "";
        } else if (!KeptTextAt(row, &entry.text, &entry.textUnits)) {
            entry.text = nullptr;
        }
        int size = 0;
        const char* nameBlock = g_stfTable.names.GetAt(row, &size);
        if (nameBlock && size > kNameBlockNameOffset) {
            uint32_t length = ReadU32(nameBlock + 4);
            uint32_t room = static_cast<uint32_t>(size - kNameBlockNameOffset - 1);
            entry.name = nameBlock + kNameBlockNameOffset;
            entry.nameLength = static_cast<int>(length < room ? length : room);
        }
        return entry;
    }
};

// Whether row i of rows is entry i of a table loaded whole, with the marks
// that tell its edited entries.
bool KeepsEveryEntry(const RowList& rows) {
    int count = g_stfTable.EntryCount();
    return count > 0 && rows.count == count && EntryMarksCover(count);
}

bool HasLoneSurrogate(const char* bytes, int units) {
    for (int i = 0; i < units; ++i) {
        unsigned unit = static_cast<unsigned char>(bytes[2 * i]) | static_cast<unsigned char>(bytes[2 * i + 1]) << 8;
        bool high = unit >= 0xD800 && unit < 0xDC00;
        if (unit >= 0xDC00 && unit < 0xE000)
            return true;
        if (high) {
            unsigned next = i + 1 < units ? (static_cast<unsigned char>(bytes[2 * i + 2]) |
                                             static_cast<unsigned char>(bytes[2 * i + 3]) << 8)
                                          : 0;
            if (next < 0xDC00 || next >= 0xE000)
                return true;
            ++i;
        }
    }
    return false;
}

// The entries that a row file of the encoding cannot give back: as
// CountTableLosses counts them, except that UTF-8 rows carry every character
// of a text kept as the file held it (all but a lone surrogate).
int CountEditorLosses(TextEncoding encoding) {
    int count = g_stfTable.EntryCount();
    if (encoding != kTextUtf8 || !EntryMarksCover(count))
        return CountTableLosses(encoding);
    int lost = 0;
    for (int position = 0; position < count; ++position) {
        const char* nameBlock = g_stfTable.names.GetAt(position);
        if (!nameBlock)
            continue;
        unsigned char loss = TextLossAt(position);
        const char* kept = nullptr;
        int units = 0;
        if ((loss & kLossCharacters) && !(EntryEditsAt(position) & kTextEdited) &&
            KeptTextAt(position, &kept, &units) && !HasLoneSurrogate(kept, units))
            loss &= static_cast<unsigned char>(~kLossCharacters);
        loss |= NameLoss(nameBlock + kNameBlockNameOffset, static_cast<int>(ReadU32(nameBlock + 4)), encoding);
        if (loss)
            ++lost;
    }
    return lost;
}

// A table with rows missing is never saved: it would replace a whole file
// with a shorter one.
int RefuseIncompleteRows() {
    ShowError(kMsgNoMemory);
    return kRowsIncomplete;
}

TextBuffer g_searchText;

}  // namespace

int DispatchCommand(EditorView& view, int id, int code) {
    switch (id) {
    case kCommandOk:
        break;  // Enter must not close the editor
    case kCommandCancel:
        return ConfirmDiscard(view) ? kEditorExitCode : kDialogStaysOpen;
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
    case IDM_FIND:
        view.OpenFindDialog();
        break;
    case IDM_FIND_NEXT:
    case IDM_FIND_PREVIOUS:
        // Nothing searched yet: F3 asks what to search for.
        if (!*SearchText())
            view.OpenFindDialog();
        else
            FindCommand(view, id == IDM_FIND_NEXT ? SearchDirection::Next : SearchDirection::Previous);
        break;
    default:
        break;
    }
    return kDialogStaysOpen;
}

int ConfirmDiscard(EditorView& view) {
    if (!IsTableChanged())
        return 1;
    switch (view.AskToSaveChanges()) {
    case SaveAnswer::Save:
        return SaveToLoadedFile() == 0 ? 1 : 0;
    case SaveAnswer::Discard:
        return 1;
    case SaveAnswer::Stay:
        break;
    }
    return 0;
}

int SaveToLoadedFile() {
    RowList rows;
    int built = BuildRowList(rows);
    if (built == kRowsIncomplete)
        return RefuseIncompleteRows();
    if (built != 0 || rows.count < 1 || !g_currentPath[0]) {
        ShowError(kMsgNoData);
        return -1;
    }
    // The user has just said where: the loaded file, replaced whole; entries
    // nobody edited go back as the file held them.
    TableEntries entries;
    int result = WriteStfFile(rows, g_currentPath, kTextAnsi, nullptr, KeepsEveryEntry(rows) ? &entries : nullptr);
    if (result != 0)
        return result;
    ShowNotice(kMsgSaved);
    NoteTableSaved();
    return 0;
}

void SetSearchText(const char* text) {
    if (!g_searchText.SetString(text))
        g_searchText.Clear();
}

const char* SearchText() {
    return g_searchText.Text();
}

int FindCommand(EditorView& view, SearchDirection direction) {
    if (!*SearchText())
        return -1;
    int found = FindEntryLine(SearchText(), view.SelectedLine(), view.LineCount(), direction);
    if (found < 0) {
        ShowNotice(kMsgNotFound);
        return -1;
    }
    view.SelectLine(found);
    ShowSelectedEntry(view);
    return found;
}

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The end of the word that starts at text: its closing quote when quoted.
const char* WordEnd(const char* text) {
    if (*text == '"') {
        const char* close = strchr(text + 1, '"');
        return close ? close + 1 : text + strlen(text);
    }
    while (*text && !IsBlank(*text))
        ++text;
    return text;
}

}  // namespace

// Quotes and blanks are never the second byte of a double-byte character, so
// the bytes can be scanned as they are.
int PathFromCommandLine(const char* commandLine, TextBuffer& path) {
    path.Clear();
    if (!commandLine)
        return 0;
    const char* rest = WordEnd(commandLine);  // the program's own name
    while (IsBlank(*rest))
        ++rest;
    if (!*rest)
        return 0;
    if (*rest == '"') {
        const char* end = WordEnd(rest);
        int length = static_cast<int>(end - rest - 1);
        if (end[-1] == '"' && end - 1 > rest)
            --length;
        return length > 0 && path.Set(rest + 1, length) ? 1 : 0;
    }
    int whole = TextLength(rest);
    while (whole > 0 && IsBlank(rest[whole - 1]))
        --whole;
    int first = static_cast<int>(WordEnd(rest) - rest);
    if (first < whole) {
        TextBuffer all;
        if (all.Set(rest, whole) && PlatformPathExists(all.Text()))
            return path.Set(rest, whole);
    }
    return path.Set(rest, first);
}

int LoadGivenStf(EditorView& view, const char* path) {
    if (!path || !*path || !ConfirmDiscard(view))
        return kLoadCancelled;
    return LoadChosenStf(view, path);
}

int LoadStfCommand(EditorView& view) {
    if (!ConfirmDiscard(view))
        return kLoadCancelled;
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
    StopEntryMarks();
    // A failed load leaves the caption, the path and the fields as they were;
    // with no current entry, typing into the fields stores nothing.
    int result = LoadStfTable(path, kTextAnsi, FileTexts::Keep);
    // The old table is gone, loaded or not: nothing of it is left to save.
    NoteTableLoaded();
    if (result != 0)
        return result;
    if (!StartEntryMarks(g_stfTable.EntryCount())) {
        // Without marks no edit could be told from the file's own texts:
        // the table is not offered for saving at all.
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
        ShowError(kMsgNoMemory);
        return kLoadNoMemory;
    }

    TextBuffer caption;
    TextBuffer loadedCaption;
    view.GetCaption(caption);
    if (MakeLoadedCaption(caption.Text(), path, loadedCaption))
        view.SetCaption(loadedCaption.Text());
    snprintf(g_currentPath, sizeof g_currentPath, "%s", path);
    for (int f = 0; f < kEntryFieldCount; ++f)
        view.ShowField(static_cast<EntryField>(f), "");
    FillEntryList(view);
    if (g_stfTable.inexactTexts > 0) {
        char notice[512];
        snprintf(notice, sizeof notice, kMsgKeptUnshowable, g_stfTable.inexactTexts);
        ShowNotice(notice);
    }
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
    // Entries nobody edited go back as the file held them; only a table
    // loaded whole has the marks that tell them apart.
    TableEntries entries;
    RowFileOptions options;
    options.kept = KeepsEveryEntry(rows) ? &entries : nullptr;
    int result = SaveRowList(Stf, g_currentPath, rows, true, &options);
    if (result == 0)
        NoteTableSaved();
    return result;
}

int SaveTextCommand() {
    RowList rows;
    if (BuildRowList(rows) == kRowsIncomplete)
        return RefuseIncompleteRows();
    TextBuffer textPath;
    MakeTextPath(g_currentPath, textPath);
    // The save dialog's file type chooses Shift-JIS or UTF-8 rows; either
    // way the entries that the file cannot give back are counted and shown.
    // UTF-8 rows take the texts nobody edited as the file held them.
    TableEntries entries;
    RowFileOptions options;
    options.countLosses = CountEditorLosses;
    options.kept = KeepsEveryEntry(rows) ? &entries : nullptr;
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
