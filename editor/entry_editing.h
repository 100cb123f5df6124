// Reading and replacing the fields of one entry of the loaded table, and the
// two handlers that tie the dialog's edit fields to it.
#pragma once

// The field number of an entry; field f is shown in edit field 1004 + f.
enum class EntryField { Index = 0, Name = 1, Value = 2 };
const int kEntryFieldCount = 3;

// The position of the entry whose fields are shown, -1 for none. While it is
// -1 the edit fields may change without anything being stored.
extern int g_currentEntry;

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
// An edit field changed: store all three fields into the current entry and
// rebuild its list line.
void StoreEntryFields(EntryView& view);
