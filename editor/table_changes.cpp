/*
 * One flag, set by any entry edit and cleared by a load or an STF save.
 */
#include "editor/table_changes.h"

namespace {

bool g_tableChanged = false;

}  // namespace

bool IsTableChanged() {
    return g_tableChanged;
}

void NoteEntryEdited(int) {
    g_tableChanged = true;
}

void NoteTableLoaded() {
    g_tableChanged = false;
}

void NoteTableSaved() {
    g_tableChanged = false;
}
