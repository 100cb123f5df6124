// Process-wide state shared by both programs.
#pragma once

#include "platform/platform.h"

const int kPathBufferSize = 1024;

// Owner of every message box and file dialog of the shared code; the editor
// sets it to its dialog, the converter leaves it null.
extern WindowHandle g_ownerWindow;
// The program's own directory, without a trailing backslash.
extern char g_moduleDir[kPathBufferSize];
// The byte that separates the fields of a row when rows are split for writing.
extern int g_fieldDelimiter;

// A message box owned by g_ownerWindow: an error (caption "エラー", stop icon)
// or a notice (caption "通知").
void ShowError(const char* text);
void ShowNotice(const char* text);
