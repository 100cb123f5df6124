// Entries that went to another table, or to another name in their table,
// between two versions of a project: what `diff` shows as moved and renamed
// and what `merge` carries a translation along for.
//
// Pairing by name (matching.h) comes first, table by table; what it leaves
// over on each side is looked at again here, in this order: the same text
// under another name in the same table (renamed), then the same name in
// another table, then the same text in another table (moved). A key pairs
// only where it is held by one leftover entry of each side, never more:
// where two entries could have gone, which one did cannot be told. An empty
// text or name pairs nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// An entry of one side: its table (the caller's number) and its position there.
struct EntryPlace {
    uint32_t table, entry;
};

// One side's leftover entries, with what they are matched by. text may be
// empty for an entry whose text is not known (it is then matched by name only).
struct LeftoverSide {
    std::vector<EntryPlace> places;
    std::function<std::string_view(EntryPlace)> name;
    std::function<std::u16string_view(EntryPlace)> text;
};

// For each place of after: the number in before.places of the entry it came
// from, or -1. Moved where the two tables differ, renamed where they are one.
std::vector<int32_t> PairLeftovers(const LeftoverSide& before, const LeftoverSide& after);
