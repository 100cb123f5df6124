// Why this gives the exchange sort's order.
//
// Pass i of the sort walks j = i + 1, i + 2, ... keeping the smallest key met
// so far at i: the entries on the strict running minima of the suffix from i
// move one step along that chain, and the first copy of the suffix's minimum
// lands at i. Look at one key v while keys below v remain, with S the
// positions holding keys below v:
//  - every pass takes the smallest position of S out of S (it is either the
//    pass's own position, or the first place where the chain meets a key below
//    v, which the entry before it on the chain, of key v or above, now holds);
//    no position joins S. So pass t takes out the (t+1)-th smallest position
//    of the original S;
//  - only the leftmost copy of v is ever on a chain, and it moves exactly when
//    it stands before that smallest position q of S, to q.
// So for the copies of v at e1 < e2 < ... < ec and the positions of smaller
// keys after e1, q0 < q1 < ... (k of them), merged into one ascending
// sequence U: the first k places of U are left in order, and whatever leaves
// U[j] arrives at qj. The copies that arrive form a queue that turns by one
// for every place it leaves between two arrivals of original copies; they end
// in the last c places of U beside the copies that never moved.
#include "stf/exchange_order.h"

#include <algorithm>
#include <cstring>

#include "common/memory.h"

namespace {

// Counts of taken positions: "how many below p" in O(log n).
class PositionCounts {
public:
    explicit PositionCounts(uint32_t* tree, int n) : tree_(tree), n_(n) {
        memset(tree_, 0, sizeof(uint32_t) * (static_cast<size_t>(n) + 1));
    }
    void Take(uint32_t position) {
        for (uint32_t i = position + 1; i <= static_cast<uint32_t>(n_); i += i & (0u - i))
            ++tree_[i];
    }
    int Below(uint32_t position) const {
        uint32_t count = 0;
        for (uint32_t i = position; i > 0; i &= i - 1)
            count += tree_[i];
        return static_cast<int>(count);
    }

private:
    uint32_t* tree_;
    int n_;
};

// A ring of positions that rotates by the shorter way round.
class Ring {
public:
    Ring(uint32_t* slots, uint32_t mask) : slots_(slots), mask_(mask) {}
    void Clear() { head_ = size_ = 0; }
    void PushBack(uint32_t value) { slots_[(head_ + size_++) & mask_] = value; }
    uint32_t PopFront() {
        uint32_t value = slots_[head_];
        head_ = (head_ + 1) & mask_;
        --size_;
        return value;
    }
    // Moves the first r entries behind the last.
    void RotateLeft(uint32_t r) {
        if (r <= size_ - r) {
            for (; r > 0; --r)
                PushBack(PopFront());
        } else {
            for (r = size_ - r; r > 0; --r) {
                head_ = (head_ - 1) & mask_;
                slots_[head_] = slots_[(head_ + size_) & mask_];
            }
        }
    }

private:
    uint32_t* slots_;
    uint32_t mask_;
    uint32_t head_ = 0;
    uint32_t size_ = 0;
};

uint32_t PositionOf(uint64_t entry) {
    return static_cast<uint32_t>(entry);
}
uint32_t KeyOf(uint64_t entry) {
    return static_cast<uint32_t>(entry >> 32);
}

// Places the c copies of one key, whose positions are ascending in copies,
// at out[0..c); counts holds the positions of all smaller keys, smaller of
// them in all.
void PlaceCopies(const uint64_t* copies, int c, int smaller, const PositionCounts& counts, Ring& ring,
                 uint32_t* out) {
    const uint32_t first = PositionOf(copies[0]);
    const int before = counts.Below(first);
    const int k = smaller - before;  // smaller keys after the first copy
    if (k == 0 || c == 1) {
        for (int i = 0; i < c; ++i)
            out[i] = PositionOf(copies[i]);
        return;
    }
    // Where copy i stands in U.
    auto placeInU = [&](int i) { return i + counts.Below(PositionOf(copies[i])) - before; };

    ring.Clear();
    ring.PushBack(first);
    int last = 0;  // place in U of the latest copy to join the queue
    int joined = 1;
    for (; joined < c; ++joined) {
        int place = placeInU(joined);
        if (place >= k)
            break;
        ring.RotateLeft(static_cast<uint32_t>((place - last - 1) % joined));
        ring.PushBack(PositionOf(copies[joined]));
        last = place;
    }
    ring.RotateLeft(static_cast<uint32_t>((k - 1 - last) % joined));

    int next = joined;  // the first copy that never moved
    int nextPlace = next < c ? placeInU(next) : -1;
    for (int place = k; place < k + c; ++place) {
        if (place == nextPlace) {
            out[place - k] = PositionOf(copies[next]);
            ++next;
            nextPlace = next < c ? placeInU(next) : -1;
        } else {
            out[place - k] = ring.PopFront();
        }
    }
}

// Sorts entries by key, equal keys by position: a radix sort on the key
// bytes, which keeps the positions' order, or std::sort without memory for it.
void SortByKeyThenPosition(uint64_t* entries, int n) {
    uint64_t* other = static_cast<uint64_t*>(MemAlloc(sizeof(uint64_t) * static_cast<size_t>(n)));
    if (!other) {
        std::sort(entries, entries + n);
        return;
    }
    uint64_t* from = entries;
    uint64_t* to = other;
    for (int shift = 32; shift < 64; shift += 8) {
        size_t counts[257] = {0};
        for (int i = 0; i < n; ++i)
            ++counts[(from[i] >> shift & 0xFF) + 1];
        if (counts[(from[0] >> shift & 0xFF) + 1] == static_cast<size_t>(n))
            continue;  // every key has this byte alike
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (int i = 0; i < n; ++i)
            to[counts[from[i] >> shift & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != entries)
        memcpy(entries, from, sizeof(uint64_t) * static_cast<size_t>(n));
    MemFree(other);
}

}  // namespace

int ExchangeSortOrder(const uint32_t* keys, int n, uint32_t* order) {
    if (n <= 0)
        return 1;
    uint64_t* sorted = static_cast<uint64_t*>(MemAlloc(sizeof(uint64_t) * static_cast<size_t>(n)));
    if (!sorted)
        return 0;
    for (int i = 0; i < n; ++i)
        sorted[i] = static_cast<uint64_t>(keys[i]) << 32 | static_cast<uint32_t>(i);
    SortByKeyThenPosition(sorted, n);

    int largestRun = 1;
    for (int i = 1, run = 1; i < n; ++i) {
        run = KeyOf(sorted[i]) == KeyOf(sorted[i - 1]) ? run + 1 : 1;
        largestRun = std::max(largestRun, run);
    }
    if (largestRun == 1) {
        // Without equal keys there is only the one ascending order.
        for (int i = 0; i < n; ++i)
            order[i] = PositionOf(sorted[i]);
        MemFree(sorted);
        return 1;
    }

    uint32_t ringSize = 1;
    while (ringSize <= static_cast<uint32_t>(largestRun))
        ringSize *= 2;
    uint32_t* tree = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * (static_cast<size_t>(n) + 1)));
    uint32_t* slots = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * ringSize));
    if (!tree || !slots) {
        MemFree(sorted);
        MemFree(tree);
        MemFree(slots);
        return 0;
    }
    PositionCounts counts(tree, n);
    Ring ring(slots, ringSize - 1);
    for (int start = 0; start < n;) {
        int end = start + 1;
        while (end < n && KeyOf(sorted[end]) == KeyOf(sorted[start]))
            ++end;
        PlaceCopies(sorted + start, end - start, start, counts, ring, order + start);
        for (int i = start; i < end; ++i)
            counts.Take(PositionOf(sorted[i]));
        start = end;
    }
    MemFree(sorted);
    MemFree(tree);
    MemFree(slots);
    return 1;
}
