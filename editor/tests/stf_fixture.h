// Tables and STF files made by hand for the editor's tests, and a stand-in
// for the dialog that behaves as its controls do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/editor_commands.h"

struct FixtureEntry {
    uint32_t index;
    std::string name;
    std::string text;  // ASCII only; becomes UTF-16LE in a file
};

// g_stfTable emptied, header count 0.
void ResetTable();
// Appends an entry as the reader lays it out and raises the header's count.
void AddEntry(uint32_t index, const std::string& name, const std::string& text,
              uint32_t reserved = 0xFFFFFFFFu);
// Appends only a name block (the texts list is left as it is).
void AddNameOnly(uint32_t index, const std::string& name);

// Fields of the blocks at a position, read straight from the table.
uint32_t NameBlockIndex(int position);
uint32_t TextBlockIndex(int position);
std::string RowOf(int position);

// The bytes of an STF file; texts and names in the given orders.
std::string StfFile(const std::vector<FixtureEntry>& texts, const std::vector<FixtureEntry>& names);

// A fresh directory for one test, removed with its files when it goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    std::string Path(const std::string& name) const;
    void Write(const std::string& name, const std::string& bytes) const;
    bool Read(const std::string& name, std::string* bytes) const;
    bool Exists(const std::string& name) const;

private:
    std::string dir_;
};

// The dialog as the commands see it. Setting a field's text sends its change
// notification back through DispatchCommand at once, as an edit control does.
class FakeView : public EditorView {
public:
    int selected = -1;
    std::string fields[kEntryFieldCount];
    // Added to every reported field length: the A functions may report more
    // than they then copy.
    int lengthSlack = 0;
    std::vector<std::string> lines;
    std::string caption = "Quillpad";
    std::vector<std::string> log;  // list operations, in order

    // What ChooseFile answers, and the record it was last given.
    int chooseResult = 0;
    std::string chosenPath;
    bool dialogShown = false;
    FileDialog lastDialog = {};
    std::string lastFilter;  // the whole filter, up to its double NUL

    // The answers to the unsaved-changes question, in turn (Stay when none
    // is left), and how often it was asked.
    std::vector<SaveAnswer> answers;
    int questions = 0;
    int findDialogs = 0;

    // Types into a field: its text changes and it notifies.
    void Type(EntryField field, const std::string& text);

    int SelectedLine() override { return selected; }
    int FieldTextLength(EntryField field) override;
    void ReadField(EntryField field, char* buffer, int size) override;
    void ShowField(EntryField field, const char* text) override;
    void DeleteLine(int line) override;
    void InsertLine(int line, const char* text) override;
    int ChooseFile(FileDialog& dialog) override;
    int GetCaption(TextBuffer& text) override;
    void SetCaption(const char* text) override { caption = text; }
    void ResetList() override;
    void BeginFill(int count) override;
    void AddLine(const char* line) override;
    void EndFill() override;
    int LineCount() override { return static_cast<int>(lines.size()); }
    void SelectLine(int line) override;
    SaveAnswer AskToSaveChanges() override;
    void OpenFindDialog() override { ++findDialogs; }
};
