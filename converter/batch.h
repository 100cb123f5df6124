// The converter's run: start-up, the file arguments and the one final report.
#pragma once

#include "common/block_list.h"
#include "common/text_buffer.h"

// Cuts the arguments out of a command line in place and adds every argument
// after the first (the program's own path) to arguments. A quoted argument
// runs to the next quote, any other one to the next space. 1, or 0 when an
// argument cannot be added.
int SplitCommandLine(TextBuffer& commandLine, BlockList& arguments);

// 1 when path names an existing file or directory, else 0.
int FileExists(const char* path);

// Prepares the process: the converter's profile for the shared code, its own
// directory as the current one, the game directory, and a new log.
void StartConverter();

// Converts every argument that names something, in order, and shows the one
// final message box. 0 when nothing failed, -1 without arguments, -3 when a
// file failed.
int ConvertArguments(const BlockList& arguments);

// The whole batch from a command line as the platform gives it, after
// StartConverter: 0, -1, -2 or -3.
int RunCommandLine(const char* commandLine);
