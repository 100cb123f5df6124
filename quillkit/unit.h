// One bilingual unit: what every exchange format of quillkit reads into and
// writes from. A table's own text is the target; the source is the text it
// translates, where the format carries one (a PO catalog's msgid).
//
// The fields are views: a reader hands each unit to its sink with views into
// its own scratch space (valid until the sink returns), a writer gets views
// into the tables, so no entry costs an allocation of its own.
#pragma once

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
    ReviewState state = ReviewState::Translated;
    std::string_view notes;       // UTF-8, lines for the translator
    UnitLimits limits;
    // 0, or n for the n-th unit (n >= 2) of one name and source text: a
    // catalog tells such units apart by it.
    int repeat = 0;
};
