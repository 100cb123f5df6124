// Reading and replacing the fields of one entry of the loaded table, and the
// two handlers that tie the dialog's edit fields to it.
#pragma once

// The field number of an entry; field f is shown in edit field 1004 + f.
enum class EntryField { Index = 0, Name = 1, Value = 2 };
const int kEntryFieldCount = 3;

// The position of the entry whose fields are shown, -1 for none. While it is
// -1 the edit fields may change without anything being stored.
extern int g_currentEntry;

// What the user changed of an entry since its table was loaded, one bit per
// field. An entry without marks is written back exactly as it was read.
enum EntryEdit : unsigned { kIndexEdited = 1, kNameEdited = 2, kTextEdited = 4 };

// Starts the marks of a freshly loaded table of count entries, none edited:
// 1, or 0 when memory runs out (then no marks are kept).
int StartEntryMarks(int count);
// No marks: the table was not loaded whole.
void StopEntryMarks();
// Whether the marks cover the entries 0 to count - 1.
bool EntryMarksCover(int count);
// The marks of the entry at position; 0 where no marks are kept.
unsigned EntryEditsAt(int position);

// Set once the user has been told that editing an entry replaces the
// characters that it could not show; the first such edit of a session tells.
extern bool g_toldUnshowableReplaced;

// Query form (buffer null, size -1): the bytes the field's text needs with its
// NUL. Copy form: at most size - 1 bytes and a NUL into buffer; 0.
// -1 when there is no name block at the position.
int GetEntryField(int position, EntryField field, char* buffer, int size);

// Stores text (NUL-terminated; length bytes are used for a name or a value)
// into the entry. 0, or -1 no name block, -2/-3 name block not built/stored,
// -4/-5 text block not built/stored; on -2 to -5 the old block stays.
int SetEntryField(int position, EntryField field, const char* text, int length);

// What the handlers need of the dialog.
class EntryView {
public:
    virtual ~EntryView() {}
    // The selected list line, -1 for none.
    virtual int SelectedLine() = 0;
    virtual int FieldTextLength(EntryField field) = 0;
    // Reads at most size - 1 bytes of the field's text and a NUL.
    virtual void ReadField(EntryField field, char* buffer, int size) = 0;
    // Setting a field's text may re-enter StoreEntryFields at once.
    virtual void ShowField(EntryField field, const char* text) = 0;
    virtual void DeleteLine(int line) = 0;
    virtual void InsertLine(int line, const char* text) = 0;
};

// The list's selection changed: show the selected entry in the fields.
void ShowSelectedEntry(EntryView& view);
// An edit field changed: store each of the three fields that differs from the
// current entry into it, mark it edited, and rebuild the entry's list line.
// A field that shows what the entry holds is left alone, so that bytes the
// field cannot show (past a NUL in a name) stay as they were read.
void StoreEntryFields(EntryView& view);
