// The project file of the commands that use it (check, po, stats, serve):
// the one given with --config, or quillkit.ini beside the tables.
#pragma once

#include <string>
#include <vector>

#include "quillkit/checks/project_file.h"
#include "quillkit/project/table_set.h"

// Reads the project file: explicit (a --config value, may be null), else
// the first quillkit.ini found in the folder of one of tables, in order;
// none found is an empty project. False when the file cannot be read or
// is malformed, reported as "quillkit: FILE:LINE: message".
bool LoadProjectFile(const std::string* explicitPath, const std::vector<std::string>& tables, ProjectFile& project);

// What LoadProjectFile looks beside for a set of tables: its file, or for a
// folder the folder itself (its quillkit.ini at the top).
std::string ProjectFileBeside(const TableSet& set);
