// Whether the loaded table holds edits that no file has yet: what the editor
// asks about before the table is given up.
#pragma once

// True after an entry was edited, until the table is next loaded or saved.
bool IsTableChanged();
// An entry's stored bytes changed (an edit, not the filling of the fields).
void NoteEntryEdited(int position);
// The table now stands as in a file: loaded (or a load was tried: the old
// table is gone either way) or saved as STF.
void NoteTableLoaded();
void NoteTableSaved();
