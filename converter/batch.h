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
// directory as the current one, the game directory, and a new log beside it
// (none when that directory cannot be used).
void StartConverter();

// How a batch is run.
struct BatchOptions {
    // STF files become UTF-8 rows ("--utf8").
    bool utf8Rows = false;
    // An argument that names nothing is reported and fails (the command line
    // of the native program, where names are typed rather than dropped).
    bool missingFilesFail = false;
    // A byte per argument, nonzero when its name could not be had exactly
    // in code page 932: it is refused as such and fails. May be null.
    const unsigned char* notExact = nullptr;
};

// The switch that asks for UTF-8 rows.
extern const char kUtf8Switch[];  // "--utf8"

// Converts every argument that names something, in order, and shows the one
// final message box. 0 when nothing failed, -1 without arguments, -3 when a
// file failed, kResultLosses when files were written with losses only.
int ConvertArguments(const BlockList& arguments, const BatchOptions& options = BatchOptions());
const int kResultLosses = -4;

// The whole batch from a command line as the platform gives it, after
// StartConverter: 0, -1, -2, -3 or kResultLosses. The switch "--utf8" among
// the arguments is taken as one.
int RunCommandLine(const char* commandLine);
