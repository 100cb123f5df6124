// The editor's commands on the loaded table, written against the dialog's
// view so that they run the same with the real dialog and with a stand-in.
#pragma once

#include "common/globals.h"
#include "common/text_buffer.h"
#include "editor/entry_editing.h"
#include "platform/platform.h"

// Full path of the loaded STF file; empty until the first successful load,
// changed only by a successful load.
extern char g_currentPath[kPathBufferSize];

// What the commands need of the dialog beyond the entry fields.
class EditorView : public EntryView {
public:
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
// SAVE STF and SAVE TEXT; the result of SaveRowList.
int SaveStfCommand();
int SaveTextCommand();

// The caption after loading path: the current caption up to its first space
// (kept whole when there is none, or only at its start), a space, the path.
int MakeLoadedCaption(const char* caption, const char* path, TextBuffer& result);
// The text file beside an STF file: its last three bytes become "txt"; a path
// of under three bytes stays as it is.
int MakeTextPath(const char* stfPath, TextBuffer& result);
