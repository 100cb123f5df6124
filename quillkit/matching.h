// Which entry of one table is which entry of another: by name, and where a
// name stands more than once on either side, by name and index (the n-th
// such entry of one side with the n-th of the other).
#pragma once

#include <cstdint>
#include <vector>

#include "stf/unicode_table.h"

struct TablePairing {
    std::vector<int32_t> inB;  // for each entry of a: its partner's position in b, or -1
    std::vector<int32_t> inA;  // for each entry of b: its partner's position in a, or -1
};

// Pairs the entries of a and b; linear in the entries (hashing by name).
// False only when memory runs out.
bool PairTables(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing);

// For each entry: 0, or n when it is the n-th entry (n >= 2) of the table
// with its name and its text; empty when memory runs out.
std::vector<int32_t> RepeatNumbers(const UnicodeTable& table);
