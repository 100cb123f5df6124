// The editor's dialog procedure for template IDD_EDITOR.
#pragma once

#include <windows.h>

INT_PTR CALLBACK EditorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
