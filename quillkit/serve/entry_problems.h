// The problems of one entry that the page shows, in the words of
// `quillkit check`: the same checks, one entry at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillkit/checks.h"
#include "quillkit/checks/project_file.h"

// source is the entry's source text, or null when it has none (with
// haveSource telling whether a source table was given at all). limits are
// the project file's for the entry's name; tableWide its problems across
// the table (inconsistent), which come last as in `check`.
std::vector<std::string> EntryProblems(const std::u16string_view* source, bool haveSource, std::u16string_view text,
                                       const NameLimits& limits = NameLimits(),
                                       const std::vector<CheckProblem>& tableWide = {});
