// Pieces of the POSIX back end that its tests reach directly.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "platform/platform.h"

// The file-system name of an ANSI path: UTF-8, with '\' as '/' (mapped after
// the conversion, so the second byte 0x5C of a double-byte character stays).
// After PlatformUseUtf8Paths the path is taken as it is.
std::string PosixPath(const char* ansiPath);

// The file dialogs' conversation: shows the title and the prefilled name on
// out, reads one line from in. Result as the dialogs.
int AskFileName(FILE* in, FILE* out, FileDialog* dialog, bool mustExist);

// Creates a new file in directory under the first name from nextName that
// is free, exclusively (O_EXCL, no link followed, mode 0600), trying a bounded
// number of names. The descriptor open for writing, with its path in path;
// -1 when none could be made.
int CreateExclusiveFile(const std::string& directory, const std::function<std::string()>& nextName,
                        std::string& path);

// Removes from directory the temporary files that replacing writers killed
// before their rename left behind: only a regular file of this user, with
// no other link, named exactly kReplacementPrefix, eight lower-case letters
// or digits, kReplacementSuffix, and whose lock no live writer holds (a
// writer holds flock on its temporary file until its rename). A link named
// so is neither followed nor removed.
void RemoveStaleReplacements(const std::string& directory);
