// The checks of a translation table against its source, entry by entry,
// for the commands that report or count them (check, stats).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quillkit/checks.h"
#include "quillkit/checks/project_file.h"
#include "quillkit/matching.h"
#include "quillkit/review_file.h"
#include "stf/unicode_table.h"

struct TableChecks {
    const UnicodeTable& source;
    const UnicodeTable& translation;
    const TablePairing& pairing;
    const ProjectFile& project;  // limits and skipped kinds by name
    CheckKindSet kinds;
    size_t pieces = 0;  // threads for the entries: 0 for as many as there are processors
    // The review state beside the translation, or null: an entry marked
    // "reviewed" for its present source is not `unchanged` (kept as is).
    const ReviewFile* review = nullptr;
    // The kinds the review state dismisses for an entry are checked too
    // (check --all); else they are not.
    bool withDismissed = false;
};

// Whether the entry's translated text is still the filler of a "new" mark.
bool IsFilledNew(const ReviewFile* review, const UnicodeEntry& source, std::u16string_view translated);
// The problem such an entry has: "empty" (it has no translation).
CheckProblem NewEntryProblem();
// The kinds of these names (a name that is no kind is left out).
CheckKindSet DismissedKinds(const std::vector<std::string>& names);

// Whether the review state marks the entry "reviewed" for its present source.
bool ReviewedAsItIs(const ReviewFile* review, const UnicodeEntry& source);

// Calls visit with each entry of the source (its position) and its
// problems, in order: the problems of the table of kinds, the limits and
// the table-wide inconsistencies; a name missing in the translation is its
// only problem. Names missing in the source are the caller's to list. The
// result is the same however many pieces the work is cut into.
void CheckTables(const TableChecks& tables, const std::function<void(size_t, std::vector<CheckProblem>&)>& visit);
