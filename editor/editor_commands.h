// The editor's commands on the loaded table, written against the dialog's
// view so that they run the same with the real dialog and with a stand-in.
#pragma once

#include "common/globals.h"
#include "common/text_buffer.h"
#include "editor/entry_editing.h"
#include "editor/entry_search.h"
#include "platform/platform.h"

// Full path of the loaded STF file; empty until the first successful load,
// changed only by a successful load.
extern char g_currentPath[kPathBufferSize];

// The user's answer to the question whether to save the changed table.
enum class SaveAnswer { Save, Discard, Stay };

// What the commands need of the dialog beyond the entry fields.
class EditorView : public EntryView {
public:
    virtual int LineCount() = 0;
    // Selects the line and scrolls it into view, as a click leaves the list
    // (the selection handler is called separately).
    virtual void SelectLine(int line) = 0;
    // Asks whether to save the changed table first (Yes / No / Cancel).
    virtual SaveAnswer AskToSaveChanges() = 0;
    virtual void OpenFindDialog() = 0;
    // Runs the open-file dialog; 1 when a file was chosen into dialog.fileName.
    virtual int ChooseFile(FileDialog& dialog) = 0;
    // The dialog's caption into caption; 1, or 0 when it cannot be read.
    virtual int GetCaption(TextBuffer& caption) = 0;
    virtual void SetCaption(const char* caption) = 0;
    virtual void ResetList() = 0;
    // A bulk fill of the given number of lines: AddLine calls between
    // BeginFill and EndFill, with no repainting in between.
    virtual void BeginFill(int lines) = 0;
    virtual void AddLine(const char* line) = 0;
    virtual void EndFill() = 0;
};

// The dialog result of IDCANCEL, the program's exit code.
const int kEditorExitCode = 2;
// DispatchCommand's result when the dialog stays open.
const int kDialogStaysOpen = 0;

// One WM_COMMAND: the control id and the notification code. The result is
// kDialogStaysOpen, or the result to end the dialog with.
int DispatchCommand(EditorView& view, int id, int code);

// Before the table is given up (close, load): when it holds unsaved edits,
// asks whether to save them. Save writes the table over the loaded file
// (SaveToLoadedFile). 1 to go on (saved, or the user said no), 0 to stay.
int ConfirmDiscard(EditorView& view);
// Writes the table as STF straight over the loaded file, with the notice of
// SAVE STF on success. 0, or the failure (already shown).
int SaveToLoadedFile();

// The text that the find dialog last searched for, used again by F3.
void SetSearchText(const char* text);
const char* SearchText();
// Finds the next (previous) line that holds the search text, from the
// selected line round the list, and selects it as a click would; a notice
// when none holds it. The line found, or -1.
int FindCommand(EditorView& view, SearchDirection direction);

// The file named on the program's command line (after the program's own
// name): a quoted path up to its closing quote; else the whole rest when it
// names an existing file (a path with blanks, unquoted), else its first word.
// 1 when there is one; more than one file gives the first.
int PathFromCommandLine(const char* commandLine, TextBuffer& path);
// A file named on the command line or dropped on the dialog: loaded as
// LOAD STF loads the chosen file, after the question about unsaved edits.
int LoadGivenStf(EditorView& view, const char* path);

// LOAD STF: asks for a file and loads it. LoadChosenStf is its second half,
// after the user has chosen path: it tells, in one notice, how many entries
// hold characters that the code page cannot show (kept unless edited).
// 0, 1 when cancelled, the loader's error, or kLoadNoMemory (the table is
// then emptied, after an error box).
int LoadStfCommand(EditorView& view);
const int kLoadNoMemory = -13;
int LoadChosenStf(EditorView& view, const char* path);
// Adds one line per entry of the loaded table, line i for entry i.
int FillEntryList(EditorView& view);
// SAVE STF and SAVE TEXT; the result of SaveRowList. Only a saved STF file
// makes the table count as unchanged: a row text file may not give every
// text back as it was.
int SaveStfCommand();
int SaveTextCommand();

// The caption after loading path: the current caption up to its first space
// (kept whole when there is none, or only at its start), a space, the path.
int MakeLoadedCaption(const char* caption, const char* path, TextBuffer& result);
// The text file beside an STF file: its last three bytes become "txt"; a path
// of under three bytes stays as it is.
int MakeTextPath(const char* stfPath, TextBuffer& result);
