// The order in which the table's exchange sort leaves its entries, found in
// O(n log n) instead of by running the sort's n^2/2 comparisons.
#pragma once

#include <cstdint>

// The sort: for i from 0, for j from i + 1: if keys[i] > keys[j] (unsigned),
// swap entries i and j. Puts into order[p] the original position of the entry
// that the sort leaves at position p; equal keys come out in the sort's own
// order among them, which is not their original order. 1, or 0 when memory
// ran out (order is then unspecified).
int ExchangeSortOrder(const uint32_t* keys, int n, uint32_t* order);
