// The STF string-table file and the process-wide loaded table.
//
// Layout (integers little-endian, no padding):
//   header  13 bytes: CD AB | 00 00 | 01 | count + 1 (u32) | count (i32)
//   texts   count x { index u32, reserved u32, n u32 (UTF-16 units), n x UTF-16LE }
//   names   count x { index u32, m u32 (bytes), m bytes }
#pragma once

#include <cstdint>

#include "common/block_list.h"

const int kStfHeaderSize = 13;
const unsigned char kStfMagic0 = 0xCD;
const unsigned char kStfMagic1 = 0xAB;
const int kStfCountOffset = 9;
const int kTextRecordHeaderSize = 12;
const int kNameRecordHeaderSize = 8;
const uint32_t kReservedField = 0xFFFFFFFFu;

// Text block: index, reserved, byte length L, L bytes of ANSI text, NUL.
const int kTextBlockTextOffset = 12;
// Name block: index, name length m, m name bytes, NUL.
const int kNameBlockNameOffset = 8;

struct StfTable {
    unsigned char header[kStfHeaderSize];
    BlockList names;   // built before the texts list, emptied after it
    BlockList texts;

    // The entry count of the header (signed); 0 or less means no entries.
    int EntryCount() const;
};

extern StfTable g_stfTable;

// Loads an STF file into g_stfTable, sorted by index. 0, or -1 to -12.
int LoadStfTable(const char* path);

// Little-endian 32-bit fields of blocks and records.
inline uint32_t ReadU32(const void* p) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline void WriteU32(void* p, uint32_t value) {
    unsigned char* b = static_cast<unsigned char*>(p);
    b[0] = value & 0xFF;
    b[1] = (value >> 8) & 0xFF;
    b[2] = (value >> 16) & 0xFF;
    b[3] = (value >> 24) & 0xFF;
}
