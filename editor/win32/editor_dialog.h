// The editor's dialog procedure for template IDD_EDITOR.
#pragma once

#include <windows.h>

INT_PTR CALLBACK EditorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the editor's dialog and runs it until it is closed; path, when not
// empty, is loaded first. The exit code: the dialog's result, 2, or -1 when
// the dialog cannot be created.
int RunEditor(HINSTANCE instance, const char* path);
