// The quillkit program: its subcommands, behind one entry point that the
// platform's main calls with the arguments in UTF-8.
//
// Conventions of every subcommand: data on standard output, diagnostics on
// standard error as "quillkit: FILE[:LINE]: message"; exit 0 for success
// (or "same", "no problems"), 1 for "different" or "problems found", 2 for
// errors and wrong usage; a progress line only when standard error is a
// terminal and the work takes more than a second.
#pragma once

#include <string>
#include <vector>

extern const char kQuillkitVersion[];

int RunQuillkit(const std::vector<std::string>& arguments);
