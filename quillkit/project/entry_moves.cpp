/*
 * PairLeftovers runs PairUnique three times over one shared partner vector, which maps each after
 * position to a before position. Each pass skips entries that an earlier pass already paired, so
 * the order of the passes decides which key wins. Each pass hashes its keys into one map,
 * recording the positions seen on either side. It then pairs only keys that stand once on each
 * side.
 */
#include "quillkit/project/entry_moves.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace {

// A key of an entry: a table's number (0 where any table) and a text or a name.
struct KeyHash {
    template <typename View>
    size_t operator()(const std::pair<uint32_t, View>& key) const {
        // The table number is folded into the hash. The cross-table passes give every key table 0,
        // so there the hash comes from the text or name alone.
        return std::hash<View>()(key.second) * 31 + key.first;
    }
};

// Pairs entries whose key is on each side once and only once, among those
// not paired yet; within one table only, or across tables only.
template <typename View, typename KeyOf>
void PairUnique(const LeftoverSide& before, const LeftoverSide& after, const KeyOf& keyOf, bool sameTable,
                std::vector<int32_t>& partner) {
    using Key = std::pair<uint32_t, View>;
    struct Seen {
        // Each side's field keeps the last position noted. repeated is set as soon as either side
        // notes the key a second time, and that bars the key even where the other side holds it
        // once.
        int32_t before = -1, after = -1;
        bool repeated = false;
    };
    std::unordered_map<Key, Seen, KeyHash> seen;
    std::vector<bool> takenBefore(before.places.size());
    for (int32_t n : partner)
        if (n >= 0) takenBefore[n] = true;
    auto note = [&](const Key& key, int32_t n, bool isBefore) {
        Seen& s = seen[key];
        int32_t& slot = isBefore ? s.before : s.after;
        if (slot >= 0) s.repeated = true;
        slot = n;
    };
    for (size_t n = 0; n < before.places.size(); ++n)
        if (!takenBefore[n]) {
            Key key = keyOf(before, before.places[n]);
            // An entry with an unknown, empty text is skipped here in the text passes, but it can
            // still pair in the name pass.
            if (!key.second.empty()) note(key, static_cast<int32_t>(n), true);
        }
    for (size_t n = 0; n < after.places.size(); ++n)
        if (partner[n] < 0) {
            Key key = keyOf(after, after.places[n]);
            if (!key.second.empty()) note(key, static_cast<int32_t>(n), false);
        }
    // The order of the map does not matter: in one pass each entry holds one key, so no two keys
    // can claim the same entry.
    for (const auto& [key, s] : seen) {
        if (s.repeated || s.before < 0 || s.after < 0) continue;
        // In the first pass the key holds the table, so both tables agree. The other passes drop
        // unique pairs that lie in one table.
        if ((before.places[s.before].table == after.places[s.after].table) != sameTable) continue;
        partner[s.after] = s.before;
    }
}

}  // namespace

std::vector<int32_t> PairLeftovers(const LeftoverSide& before, const LeftoverSide& after) {
    std::vector<int32_t> partner(after.places.size(), -1);
    if (before.places.empty() || after.places.empty()) return partner;
    auto textInTable = [](const LeftoverSide& side, EntryPlace at) { return std::make_pair(at.table, side.text(at)); };
    auto anyText = [](const LeftoverSide& side, EntryPlace at) { return std::make_pair(0u, side.text(at)); };
    auto anyName = [](const LeftoverSide& side, EntryPlace at) { return std::make_pair(0u, side.name(at)); };
    // For example, before table 3 "OK_BTN" and after table 3 "OK_BUTTON", both with text "OK",
    // pair here as a rename.
    PairUnique<std::u16string_view>(before, after, textInTable, true, partner);
    PairUnique<std::string_view>(before, after, anyName, false, partner);
    PairUnique<std::u16string_view>(before, after, anyText, false, partner);
    return partner;
}
