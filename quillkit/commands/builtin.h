// The commands, one file each (dump.cpp, import.cpp, ...): each gives its
// help text and its run function to the one table in commands.cpp.
#pragma once

#include <string>

#include "quillkit/commands/support.h"

extern const char kDumpHelp[];
int RunDump(const CommandLine& line);
extern const char kImportHelp[];
int RunImport(const CommandLine& line);
extern const char kDiffHelp[];
int RunDiff(const CommandLine& line);
extern const char kMergeHelp[];
int RunMerge(const CommandLine& line);
std::string CheckHelp();
int RunCheck(const CommandLine& line);
extern const char kPoHelp[];
int RunPo(const CommandLine& line);
extern const char kUnpoHelp[];
int RunUnpo(const CommandLine& line);
int RunServeCommand(const CommandLine& line);
extern const char kSheetHelp[];
int RunSheet(const CommandLine& line);
extern const char kUnsheetHelp[];
int RunUnsheet(const CommandLine& line);
extern const char kXliffHelp[];
int RunXliff(const CommandLine& line);
extern const char kUnxliffHelp[];
int RunUnxliff(const CommandLine& line);
extern const char kTmxHelp[];
int RunTmx(const CommandLine& line);
extern const char kStatsHelp[];
int RunStats(const CommandLine& line);
