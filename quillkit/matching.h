// Which entry of one table is which entry of another: by name, and where a
// name stands more than once on either side, by name and index (the n-th
// such entry of one side with the n-th of the other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "stf/unicode_table.h"

struct TablePairing {
    std::vector<int32_t> inB;  // for each entry of a: its partner's position in b, or -1
    std::vector<int32_t> inA;  // for each entry of b: its partner's position in a, or -1
};

// The hash of a name in the name index: std::hash, unless a test puts one
// whose values collide.
using NameHash = size_t (*)(std::string_view name);
size_t DefaultNameHash(std::string_view name);

// Pairs the entries of a and b; linear in the entries (hashing by name).
// False only when memory runs out.
bool PairTables(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing, NameHash hash = DefaultNameHash);

// For each entry: 0, or n when it is the n-th entry (n >= 2) of the table
// with its name and its text; empty when memory runs out.
std::vector<int32_t> RepeatNumbers(const UnicodeTable& table, NameHash hash = DefaultNameHash);
