// Pieces of the POSIX back end that its tests reach directly.
#pragma once

#include <cstdio>
#include <string>

#include "platform/platform.h"

// The file-system name of an ANSI path: UTF-8, with '\' as '/' (mapped after
// the conversion, so the second byte 0x5C of a double-byte character stays).
std::string PosixPath(const char* ansiPath);

// The file dialogs' conversation: shows the title and the prefilled name on
// out, reads one line from in. Result as the dialogs.
int AskFileName(FILE* in, FILE* out, FileDialog* dialog, bool mustExist);
