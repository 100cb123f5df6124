/*
 * Defines the shared process-wide state, with a tab as the initial field delimiter, plus two
 * message-box helpers.
 */
#include "common/globals.h"

#include "common/messages.h"

WindowHandle g_ownerWindow = nullptr;
char g_moduleDir[kPathBufferSize] = {0};
int g_fieldDelimiter = '\t';

void ShowError(const char* text) {
    PlatformMessageBox(g_ownerWindow, text, kCaptionError, kBoxError);
}

void ShowNotice(const char* text) {
    PlatformMessageBox(g_ownerWindow, text, kCaptionNotice, kBoxNotice);
}
