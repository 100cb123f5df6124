// What a new version of the source means for each entry of a translation:
// the plan that `merge` writes and reports and `po` turns into a catalog.
//
// For each entry of NEW: the translation it keeps (TR's entry of the same
// name), whether that translation must be looked at again (its source
// changed since OLD, or the review-state file says so), and for an entry
// that is new or changed, the best suggestion from the translations made
// so far (suggestions.h): for the same text under another name, or for the
// most similar text. The translation memories given join them after TR's
// own pairs: among equals TR's pair wins, then the memories in their order.
//
// The review-state file speaks for an entry it holds: "reviewed" for the
// entry's present source keeps the translation as it is whatever OLD says;
// a mark given for another source text shows that the source changed since
// (and what it was), even without OLD. An entry marked "new" whose text is
// still the filler merge put there has no translation: it is planned as new.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quillkit/matching.h"
#include "quillkit/review_file.h"
#include "quillkit/suggestions.h"
#include "quillkit/translation_memory.h"
#include "stf/unicode_table.h"

enum class UpdateStatus : uint8_t {
    Kept,     // translated, and its source is the one the translation was made for
    New,      // no translation of this name
    Changed,  // translated, but for another source text: to be looked at
};

// Where an entry's translation comes from: its own name in its table's TR,
// or (between folders, project_plan.h) an entry of TR that moved to another
// table or was renamed within its own.
enum class UpdateOrigin : uint8_t {
    Own,
    Moved,
    Renamed,
};

// What only a new or changed entry (or a moved or renamed one) has. Kept apart from UpdateEntry: most
// entries of a version are kept, and a plan of a million entries should cost
// little more than the pairing.
struct UpdateDetail {
    std::u16string_view oldSource;     // Changed: the source the translation was made for, where known
    uint32_t translationTable = 0;     // moved or renamed: the table whose TR holds the translation
    bool suggested = false;
    double score = 0;
    uint32_t fromTable = 0;            // the suggestion: the table (project_plan.h's number) and
    uint32_t fromIndex = 0;            // the entry it was translated for
    std::string_view fromName;         // (from a memory: the unit's name; no index)
    const TranslationMemory* fromMemory = nullptr;  // null: from TR
    std::u16string_view fromSource;
    std::u16string_view fromTranslation;
};

struct UpdateEntry {
    UpdateStatus status = UpdateStatus::New;
    UpdateOrigin origin = UpdateOrigin::Own;
    int32_t translation = -1;          // position in TR, or -1 (also for a "new" entry still filled);
                                       // moved or renamed: in the TR of Detail's translationTable
    uint32_t detail = UINT32_MAX;      // in UpdatePlan::details, for a new, changed or moved entry
};

struct UpdatePlan {
    std::vector<UpdateEntry> entries;  // one per entry of NEW, in its order
    std::vector<UpdateDetail> details;
    size_t kept = 0, added = 0, changed = 0;  // every entry of NEW is one of these
    size_t moved = 0, renamed = 0;     // of those kept or changed: the translations that came so
    size_t dropped = 0;                // entries of TR without a partner in NEW (nor moved there)

    // Entry i's detail; an empty one for a kept entry (that did not move).
    const UpdateDetail& Detail(size_t i) const {
        static const UpdateDetail kNone;
        return entries[i].detail == UINT32_MAX ? kNone : details[entries[i].detail];
    }
};

// The plan of one table (a project of one: project_plan.h, without moves).
// old may be null. suggest: look for suggestions (an index of every
// translation: for the callers that show them); memories are only read then,
// and must outlive the plan. False when memory runs out.
bool PlanUpdate(const UnicodeTable& fresh, const UnicodeTable& translation, const UnicodeTable* old,
                const ReviewFile& review, const std::vector<TranslationMemory>& memories, bool suggest,
                UpdatePlan& plan);
