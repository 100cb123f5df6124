// What a new version of the source means for every table of a project: the
// plan of each table (update_plan.h), and across them the translations that
// went along with an entry moved to another table or renamed in its own
// (entry_moves.h), and one memory of the whole project for the suggestions.
//
// An entry of NEW without a partner of its name in its table's TR is paired
// with an entry of TR left without a partner in NEW: the same source text
// under another name in the same table (renamed), the same name in another
// table, or the same source text in another table (moved), each only where
// it is unique to both sides. A TR entry's source text is OLD's entry of its
// name in its table, so without OLD only the names tell moves. A moved or
// renamed entry keeps its translation; it is changed where its source is not
// the one the translation was made for (OLD's text, or the review mark of
// its old place), else kept, its old place's "reviewed" mark going with it.
// An entry still holding merge's filler ("new") carries nothing.
//
// The suggestions for new and changed entries come from one index of every
// table's translations (OLD's texts with TR's translations; without OLD,
// NEW's kept entries), in the order of the tables, then each memory's
// units: a suggestion names its table. The index is built once for the
// project and asked for every table's entries at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "quillkit/matching.h"
#include "quillkit/review_file.h"
#include "quillkit/translation_memory.h"
#include "quillkit/update_plan.h"
#include "stf/unicode_table.h"

// The tables of one name: any of them may be missing.
struct PlanTable {
    const UnicodeTable* fresh = nullptr;        // NEW's; null: the table is gone from NEW
    const UnicodeTable* translation = nullptr;  // TR's; null: none yet (every entry new)
    const UnicodeTable* old = nullptr;          // OLD's; null: none
    const ReviewFile* review = nullptr;         // TR's review state; null: none
};

class ProjectPlan {
public:
    // Plans every table; findMoves looks for moves and renames across the
    // tables (between folders), suggest for suggestions (as PlanUpdate). The
    // tables, their review states and the memories must outlive the plan.
    // Every table is worked on every processor. False when memory runs out.
    bool Build(const std::vector<PlanTable>& tables, const std::vector<TranslationMemory>& memories, bool findMoves,
               bool suggest);

    // Called now and then while the suggestions are looked for, on the
    // thread that builds: how many of the entries asked for are done.
    std::function<void(size_t done, size_t total)> progress;

    size_t TableCount() const { return plans_.size(); }
    // Table t's plan: one entry per entry of its NEW (none where it has no NEW).
    const UpdatePlan& Plan(size_t t) const { return plans_[t]; }
    UpdatePlan& Plan(size_t t) { return plans_[t]; }

    // The entry of TR whose text entry i of table t keeps, as the table of
    // that TR and the position there; false where it has none (new).
    bool TranslationPlace(size_t t, size_t i, uint32_t& table, uint32_t& entry) const;
    // That entry's text; an empty view where there is none.
    std::u16string_view Translation(size_t t, size_t i) const;

    // Of each table: the entries of its TR that went nowhere (dropped) and
    // those that moved to another table.
    size_t DroppedFrom(size_t t) const { return plans_[t].dropped; }
    size_t MovedFrom(size_t t) const { return movedAway_[t]; }

    // The project's sums.
    size_t kept = 0, added = 0, changed = 0, moved = 0, renamed = 0, dropped = 0;
    size_t tablesAdded = 0;    // of NEW without a TR
    size_t tablesRemoved = 0;  // of TR without a NEW

private:
    bool FindMoves(const std::vector<TablePairing>& toTranslation, const std::vector<TablePairing>& oldToTranslation);
    bool Suggest(const std::vector<TranslationMemory>& memories, const std::vector<TablePairing>& oldToTranslation);

    std::vector<PlanTable> tables_;
    std::vector<UpdatePlan> plans_;
    std::vector<size_t> movedAway_;
};
