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

// The encoding of the texts of a table and of a row text file: the ANSI code
// page, or UTF-8, which a row file announces with a byte order mark.
enum TextEncoding { kTextAnsi = 0, kTextUtf8 = 1 };

// Why an entry cannot come back from its row exactly as it is. The load
// keeps a text's flags in one byte after the NUL of its block; a block
// without that byte lost nothing.
const unsigned char kLossCharacters = 1;  // characters the encoding cannot carry
const unsigned char kLossLineBreaks = 2;  // a NUL, a lone CR or LF, a "<br>" of its own
const unsigned char kLossName = 4;        // a name that no row can carry

struct StfTable {
    unsigned char header[kStfHeaderSize];
    BlockList names;   // built before the texts list, emptied after it
    BlockList texts;
    TextEncoding encoding = kTextAnsi;  // of the texts, as the last load made them
    // After a load that kept the file's texts: how many of them the ANSI
    // code page cannot show exactly.
    int inexactTexts = 0;

    // The entry count of the header (signed); 0 or less means no entries.
    int EntryCount() const;
};

extern StfTable g_stfTable;

// Whether a load keeps each text's UTF-16LE bytes as the file holds them.
// Kept, they stand in the text block behind its NUL and its loss flags (the
// block is then 12 + L + 2 + 2n bytes for a text of n code units), so that
// they follow the entry through the sort at no cost beyond their own bytes;
// and the load counts the texts that the code page cannot show exactly.
enum class FileTexts { Drop, Keep };

// Loads an STF file into g_stfTable, sorted by index, its texts in the ANSI
// code page (or in UTF-8). 0, or -1 to -12.
int LoadStfTable(const char* path, TextEncoding encoding = kTextAnsi, FileTexts texts = FileTexts::Drop);

// The UTF-16LE bytes that a keeping load stored with the text at position
// (units code units at *bytes, possibly none); 0 when there is none there.
// Only a block that such a load made holds them.
int KeptTextAt(int position, const char** bytes, int* units);

// The loss flags of the text at a position of g_stfTable (0 for none).
unsigned char TextLossAt(int position);
// kLossName when a name of length bytes (as stored, NULs included) cannot
// stand in a row of the encoding and come back the same: a TAB, CR, LF or
// NUL, a lead byte without its second byte at the end, or, in UTF-8, bytes
// that do not convert to Unicode and back unchanged. Else 0.
unsigned char NameLoss(const char* name, int length, TextEncoding encoding);
// The block of a text with its loss flags: a byte after the NUL when any.
inline int TextBlockSize(int textLength, unsigned char loss) {
    return 12 + textLength + 1 + (loss ? 1 : 0);
}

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
