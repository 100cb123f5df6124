#include "quillkit/matching.h"

#include <algorithm>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// The names of one or two tables in one open-addressing table: for each
// distinct name its first entry and count on either side; next links the
// entries of one name in table order. Each name is hashed once, in table
// order; a slot keeps the hash, so that a probe reads another entry's name
// (a miss in memory on large tables) only when the hashes agree.
class NameIndex {
public:
    struct Group {
        int32_t first[2];  // per side: the first entry with the name, or -1
        int32_t count[2];
    };

    NameIndex(const UnicodeTable& a, const UnicodeTable* b, NameHash hash) : tables_{&a, b}, hash_(hash) {
        const size_t n = a.Count() + (b ? b->Count() : 0);
        size_t size = 16;
        while (size < 2 * n) size *= 2;
        mask_ = size - 1;
        slots_.assign(size, Slot{0, -1});
        groups_.reserve(n);
        Array<int32_t> last(n, -1);  // per group: its last entry so far on the side
        for (int side = 0; side < 2; ++side) {
            const UnicodeTable* table = tables_[side];
            if (!table) continue;
            const size_t count = table->Count();
            groupOf_[side].resize(count);
            next_[side].assign(count, -1);
            // Each name's slot is asked for a few names ahead, so that the
            // misses of a large table overlap instead of coming one by one.
            size_t ahead[kAhead];
            for (size_t i = 0; i < count && i < kAhead; ++i) ahead[i] = HashAndPrefetch(table->Name(i));
            for (size_t i = 0; i < count; ++i) {
                std::string_view name = table->Name(i);
                size_t hash = ahead[i % kAhead];
                if (i + kAhead < count) ahead[i % kAhead] = HashAndPrefetch(table->Name(i + kAhead));
                int32_t g = Insert(name, hash);
                groupOf_[side][i] = g;
                Group& group = groups_[g];
                if (group.count[side]++ == 0)
                    group.first[side] = static_cast<int32_t>(i);
                else
                    next_[side][last[g]] = static_cast<int32_t>(i);
                last[g] = static_cast<int32_t>(i);
            }
        }
    }

    const Group& GroupOf(int side, size_t i) const { return groups_[groupOf_[side][i]]; }
    int32_t Next(int side, int32_t position) const { return next_[side][position]; }

private:
    struct Slot {
        uint32_t hash;
        int32_t group;  // -1: empty
    };
    const UnicodeTable* tables_[2];
    NameHash hash_;
    template <typename T>
    using Array = MemVector<T>;
    Array<Slot> slots_;
    Array<Group> groups_;
    Array<int32_t> groupOf_[2];
    Array<int32_t> next_[2];
    size_t mask_ = 0;

    static const size_t kAhead = 16;

    size_t HashAndPrefetch(std::string_view name) const {
        size_t hash = hash_(name);
#if defined(__GNUC__)
        __builtin_prefetch(&slots_[hash & mask_]);
#endif
        return hash;
    }

    // The group of the name, made when it is new.
    int32_t Insert(std::string_view name, size_t hash) {
        const uint32_t tag = static_cast<uint32_t>(static_cast<uint64_t>(hash) >> 32) ^ static_cast<uint32_t>(hash);
        for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Slot& slot = slots_[at];
            if (slot.group < 0) {
                slot = Slot{tag, static_cast<int32_t>(groups_.size())};
                groups_.push_back(Group{{-1, -1}, {0, 0}});
                return slot.group;
            }
            if (slot.hash == tag && NameOfGroup(slot.group) == name) return slot.group;
        }
    }

    std::string_view NameOfGroup(int32_t g) const {
        const Group& group = groups_[g];
        return group.first[0] >= 0 ? tables_[0]->Name(group.first[0]) : tables_[1]->Name(group.first[1]);
    }
};

}  // namespace

size_t DefaultNameHash(std::string_view name) { return std::hash<std::string_view>()(name); }

bool PairTables(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing, NameHash hash) {
    try {
        pairing.inB.assign(a.Count(), -1);
        pairing.inA.assign(b.Count(), -1);
        NameIndex names(a, &b, hash);
        std::vector<std::pair<uint32_t, int32_t>> sideA, sideB;
        for (size_t i = 0; i < a.Count(); ++i) {
            const NameIndex::Group& group = names.GroupOf(0, i);
            if (group.count[1] == 0) continue;
            if (group.count[0] == 1 && group.count[1] == 1) {
                pairing.inB[i] = group.first[1];
                pairing.inA[group.first[1]] = static_cast<int32_t>(i);
                continue;
            }
            // A repeated name, seen once at its first entry: equal indices
            // pair, the n-th with the n-th.
            if (group.first[0] != static_cast<int32_t>(i)) continue;
            sideA.clear();
            sideB.clear();
            for (int32_t p = group.first[0]; p >= 0; p = names.Next(0, p)) sideA.emplace_back(a.Index(p), p);
            for (int32_t p = group.first[1]; p >= 0; p = names.Next(1, p)) sideB.emplace_back(b.Index(p), p);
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

std::vector<int32_t> RepeatNumbers(const UnicodeTable& table, NameHash hash) {
    std::vector<int32_t> numbers;
    try {
        numbers.assign(table.Count(), 0);
        NameIndex names(table, nullptr, hash);
        std::unordered_map<std::u16string_view, int32_t> seen;
        for (size_t i = 0; i < table.Count(); ++i) {
            const NameIndex::Group& group = names.GroupOf(0, i);
            if (group.count[0] == 1 || group.first[0] != static_cast<int32_t>(i)) continue;
            seen.clear();
            for (int32_t p = group.first[0]; p >= 0; p = names.Next(0, p)) {
                int32_t n = ++seen[table.Text(p)];
                numbers[p] = n > 1 ? n : 0;
            }
        }
    } catch (const std::bad_alloc&) {
        numbers.clear();
    }
    return numbers;
}
