// Identifiers of the editor's dialog and its controls. Plain defines only:
// the resource compiler reads this file too.
#pragma once

#define IDD_EDITOR 101

#define IDC_ENTRY_LIST 1000
#define IDC_LOAD_STF 1001
#define IDC_SAVE_STF 1002
#define IDC_SAVE_TEXT 1003
// The edit field of entry field f is IDC_FIELD_INDEX + f.
#define IDC_FIELD_INDEX 1004
#define IDC_FIELD_NAME 1005
#define IDC_FIELD_VALUE 1006

// The find dialog and its controls.
#define IDD_FIND 102
#define IDC_FIND_LABEL 1100
#define IDC_FIND_TEXT 1101
#define IDC_FIND_NEXT 1102
#define IDC_FIND_PREVIOUS 1103

// The keys of the editor: Ctrl+O, Ctrl+S and Ctrl+Shift+S send the commands
// of the three buttons; these are the commands that only keys send.
#define IDA_EDITOR 103
#define IDM_FIND 1201
#define IDM_FIND_NEXT 1202
#define IDM_FIND_PREVIOUS 1203
