#include "quillkit/matching.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// The entries of a table grouped by name: an open-addressing table of the
// distinct names, each with its first entry and its count; next[] links the
// entries of one name in table order.
class NameGroups {
public:
    explicit NameGroups(const UnicodeTable& table) : table_(table) {
        const size_t n = table.Count();
        size_t size = 16;
        while (size < 2 * n) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{-1, 0});
        next_.assign(n, -1);
        // From the back, so that each chain runs in table order.
        for (size_t i = n; i-- > 0;) {
            Slot& slot = slots_[Find(table.Name(i))];
            next_[i] = slot.first;
            slot.first = static_cast<int32_t>(i);
            ++slot.count;
        }
    }

    // The group of a name: its first entry (-1 when none) and its count.
    std::pair<int32_t, int32_t> Group(std::string_view name) const {
        const Slot& slot = slots_[Find(name)];
        return {slot.first, slot.count};
    }
    int32_t Next(int32_t position) const { return next_[position]; }

private:
    struct Slot {
        int32_t first, count;
    };
    const UnicodeTable& table_;
    std::vector<Slot> slots_;
    std::vector<int32_t> next_;
    size_t mask_ = 0;

    size_t Find(std::string_view name) const {
        size_t at = std::hash<std::string_view>()(name) & mask_;
        while (slots_[at].first >= 0 && table_.Name(slots_[at].first) != name) at = (at + 1) & mask_;
        return at;
    }
};

}  // namespace

bool PairTables(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing) {
    try {
        pairing.inB.assign(a.Count(), -1);
        pairing.inA.assign(b.Count(), -1);
        NameGroups groupsA(a), groupsB(b);
        std::vector<bool> done(a.Count(), false);
        std::vector<std::pair<uint32_t, int32_t>> sideA, sideB;
        for (size_t i = 0; i < a.Count(); ++i) {
            if (done[i]) continue;
            std::string_view name = a.Name(i);
            std::pair<int32_t, int32_t> groupA = groupsA.Group(name), groupB = groupsB.Group(name);
            if (groupA.second == 1) done[i] = true;
            if (groupB.first < 0) continue;
            if (groupA.second == 1 && groupB.second == 1) {
                pairing.inB[i] = groupB.first;
                pairing.inA[groupB.first] = static_cast<int32_t>(i);
                continue;
            }
            // A repeated name: equal indices pair, the n-th with the n-th.
            sideA.clear();
            sideB.clear();
            for (int32_t p = groupA.first; p >= 0; p = groupsA.Next(p)) {
                sideA.emplace_back(a.Index(p), p);
                done[p] = true;
            }
            for (int32_t p = groupB.first; p >= 0; p = groupsB.Next(p)) sideB.emplace_back(b.Index(p), p);
            std::sort(sideA.begin(), sideA.end());
            std::sort(sideB.begin(), sideB.end());
            for (size_t x = 0, y = 0; x < sideA.size() && y < sideB.size();) {
                if (sideA[x].first < sideB[y].first) {
                    ++x;
                } else if (sideB[y].first < sideA[x].first) {
                    ++y;
                } else {
                    pairing.inB[sideA[x].second] = sideB[y].second;
                    pairing.inA[sideB[y].second] = sideA[x].second;
                    ++x;
                    ++y;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::vector<int32_t> RepeatNumbers(const UnicodeTable& table) {
    std::vector<int32_t> numbers;
    try {
        numbers.assign(table.Count(), 0);
        NameGroups groups(table);
        std::vector<bool> done(table.Count(), false);
        std::unordered_map<std::u16string_view, int32_t> seen;
        for (size_t i = 0; i < table.Count(); ++i) {
            if (done[i]) continue;
            std::pair<int32_t, int32_t> group = groups.Group(table.Name(i));
            if (group.second == 1) continue;
            seen.clear();
            for (int32_t p = group.first; p >= 0; p = groups.Next(p)) {
                int32_t n = ++seen[table.Text(p)];
                numbers[p] = n > 1 ? n : 0;
                done[p] = true;
            }
        }
    } catch (const std::bad_alloc&) {
        numbers.clear();
    }
    return numbers;
}
