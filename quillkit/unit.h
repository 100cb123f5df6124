// One bilingual unit: what every exchange format of quillkit reads into and
// writes from. A table's own text is the target; the source is the text it
// translates, where the format carries one (a PO catalog's msgid).
//
// The fields are views: a reader hands each unit to its sink with views into
// its own scratch space (valid until the sink returns), a writer gets views
// into the tables, so no entry costs an allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ReviewState {
    Untranslated,  // no target yet (an empty msgstr)
    Translated,
    NeedsReview,   // a target that a tool or a translator marked fuzzy
    Reviewed,      // a target a translator confirmed
};

// What a game's screen holds for the unit; 0 where nothing is known.
struct UnitLimits {
    uint32_t maxCharacters = 0;
    uint32_t maxBytes = 0;  // in code page 932
    uint32_t maxLines = 0;
};

struct Unit {
    uint32_t index = 0;
    std::string_view name;        // the name's bytes, as STF stores them
    std::u16string_view source;   // empty where the format has none
    std::u16string_view target;   // the table's text
    // For a target that needs review: the source it was made for (a catalog's
    // "#| msgid"); empty where unknown.
    std::u16string_view previousSource;
    ReviewState state = ReviewState::Translated;
    std::string_view notes;       // UTF-8, lines for the translator (a tool's own: the checks, the limits)
    // UTF-8, lines: the translator's comment on the unit, and a comment that
    // came with it from elsewhere (a catalog's extracted one); both are kept
    // in the review file ("note", "comment").
    std::string_view comment;
    std::string_view extracted;
    // For a unit written to be looked at (to review, or untranslated with
    // its target pre-filled): the mark of its target as written
    // (WrittenTargetMark), which a reader finds beside it where the format
    // keeps it, so that a target changed since is known for a translator's.
    std::string_view written;
    UnitLimits limits;
    // 0, or for a unit whose name and source text repeat among the units:
    // 1 + how many of them with its index too stand before it. A catalog
    // tells such units apart by the index (and that number).
    int repeat = 0;
    // Where a reader of dump's formats found the unit (its first line); 0
    // where unknown.
    size_t line = 0;
    // The table of the unit, for the rows of a folder (its name below the
    // folder, table_set.h); empty for one table.
    std::string_view table;
};
