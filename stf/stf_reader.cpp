// Reads an STF file into g_stfTable: header, text records, name records,
// then both lists sorted by index.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/file_stream.h"
#include "common/memory.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "common/unicode.h"
#include "platform/platform.h"
#include "stf/exchange_order.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"

StfTable g_stfTable;

int StfTable::EntryCount() const {
    return static_cast<int>(ReadU32(header + kStfCountOffset));
}

namespace {


// Whether a CR or LF of the text of length bytes stands outside a CR LF pair:
// a row carries a line break only as a pair.
bool HasLoneBreak(const char* text, int length) {
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\n', length - (p - text))));) {
        if (p == text || p[-1] != '\r')
            return true;
        ++p;
    }
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '\r', length - (p - text))));) {
        if (p + 1 == text + length || p[1] != '\n')
            return true;
        ++p;
    }
    return false;
}

// Whether the text holds "<br>" or "<BR>" of its own, which a row would give
// back as a line break.
bool HasBreakTag(const char* text, int length) {
    for (const char* p = text; (p = static_cast<const char*>(memchr(p, '<', length - (p - text))));) {
        if (text + length - p >= 4 && (memcmp(p, "<br>", 4) == 0 || memcmp(p, "<BR>", 4) == 0))
            return true;
        ++p;
    }
    return false;
}

// Replaces every CR LF of a text by "<br>" into folded, a buffer kept from
// text to text; the folded text, or the text as it was when memory runs out.
const char* FoldLineBreaks(const char* text, TextBuffer& folded) {
    long long room = 2LL * TextLength(text) + 1;  // two bytes become four at most
    if (room > 0x7FFFFFFE || (folded.length < room && !folded.Resize(static_cast<int>(room), 0)))
        return text;
    char* out = folded.data;
    for (const char* p = text; *p;) {
        if (p[0] == '\r' && p[1] == '\n') {
            memcpy(out, "<br>", 4);
            out += 4;
            p += 2;
        } else {
            *out++ = *p++;
        }
    }
    *out = '\0';
    return folded.data;
}

// Appends a block of `headerSize` record bytes, the text and a NUL, then the
// loss flags when there are any, or always when the file's bytes of the text
// are kept (keptLength 0 or more), and those bytes after them; the recorded
// length counts them all. The block comes from the list's pool.
int AddRecordBlock(BlockList& list, const unsigned char* record, int headerSize, const char* text,
                   int textLength, unsigned char loss = 0, const unsigned char* kept = nullptr,
                   int keptLength = -1) {
    bool keeping = keptLength >= 0;
    long long whole = static_cast<long long>(headerSize) + textLength + 1 + (loss || keeping ? 1 : 0) +
                      (keeping ? keptLength : 0);
    if (whole > 0x7FFFFFFE)
        return 0;  // no block of the list can be that large
    int size = static_cast<int>(whole);
    char* block = list.PoolBlock(size);
    if (!block || !list.AddBlock(block, size))
        return 0;  // a pooled block goes back with the pool
    memcpy(block, record, headerSize);
    if (textLength > 0)
        memcpy(block + headerSize, text, textLength);
    if (loss || keeping)
        block[headerSize + textLength + 1] = static_cast<char>(loss);
    if (keeping && keptLength > 0)
        memcpy(block + headerSize + textLength + 2, kept, keptLength);
    return 1;
}

// Makes room for the records that the rest of the file can hold, whatever
// its header claims: each list's arrays at once, and its blocks in one pool
// chunk. A record of b bytes makes a block of at most b + 1 (a text of n
// code units converts to 2n bytes at most, "<br>" included) plus the NUL
// that follows every block. Nothing is lost if this fails: the blocks then
// come one chunk at a time.
void ReserveFor(BlockList& list, int count, size_t bytes, size_t smallestRecord) {
    if (count <= 0 || bytes == 0)
        return;
    size_t fits = std::min(static_cast<size_t>(count), bytes / smallestRecord);
    if (fits == 0)
        return;
    list.Reserve(static_cast<int>(fits));
    list.ReservePool(bytes + 2 * fits);
}

int LoadTexts(StfRecordReader& file, TextEncoding encoding, FileTexts keep) {
    TextScratch scratch;
    for (int i = 0; i < file.Count(); ++i) {
        unsigned char record[kTextRecordHeaderSize];
        const unsigned char* units = nullptr;
        int result = file.NextText(record, &units);
        if (result != 0)
            return result;
        uint32_t count = ReadU32(record + 8);
        int textLength = 0;
        const char* text = "";
        unsigned char loss = 0;
        if (count > 0) {
            result = ConvertText(units, count, scratch, &text, &textLength, encoding, &loss);
            if (result != 0)
                return result;
            if (keep == FileTexts::Keep && (loss & kLossCharacters))
                ++g_stfTable.inexactTexts;
        }
        WriteU32(record + 8, static_cast<uint32_t>(textLength));
        // The record's code units stay readable until the next record is read.
        int kept = keep == FileTexts::Keep ? static_cast<int>(count) * 2 : -1;
        if (!AddRecordBlock(g_stfTable.texts, record, kTextRecordHeaderSize, text, textLength, loss, units, kept))
            return -8;
    }
    return 0;
}

int LoadNames(StfRecordReader& file) {
    for (int i = 0; i < file.Count(); ++i) {
        unsigned char record[kNameRecordHeaderSize];
        const unsigned char* bytes = nullptr;
        int result = file.NextName(record, &bytes);
        if (result != 0)
            return result;
        // A name of length 0 is what the writer makes of an empty name.
        if (!AddRecordBlock(g_stfTable.names, record, kNameRecordHeaderSize, reinterpret_cast<const char*>(bytes),
                            static_cast<int>(ReadU32(record + 4))))
            return -12;
    }
    return 0;
}

uint32_t IndexAt(const BlockList& list, int position) {
    return list.blocks[position] ? ReadU32(list.blocks[position]) : 0;
}

bool IsAscending(const BlockList& list) {
    for (int i = 1; i < list.count; ++i)
        if (IndexAt(list, i - 1) > IndexAt(list, i))
            return false;
    return true;
}

// Puts entry order[p] of the list, and of its twin when there is one, at p:
// each cycle of the permutation moves round once. A done slot of order
// points at itself.
void PermuteInPlace(uint32_t* order, int n, BlockList& list, BlockList* twin) {
    for (int start = 0; start < n; ++start) {
        if (order[start] == static_cast<uint32_t>(start))
            continue;
        char* block = list.blocks[start];
        int length = list.lengths[start];
        char* twinBlock = twin ? twin->blocks[start] : nullptr;
        int twinLength = twin ? twin->lengths[start] : 0;
        int to = start;
        for (;;) {
            int from = static_cast<int>(order[to]);
            order[to] = static_cast<uint32_t>(to);
            if (from == start)
                break;
            list.blocks[to] = list.blocks[from];
            list.lengths[to] = list.lengths[from];
            if (twin) {
                twin->blocks[to] = twin->blocks[from];
                twin->lengths[to] = twin->lengths[from];
            }
            to = from;
        }
        list.blocks[to] = block;
        list.lengths[to] = length;
        if (twin) {
            twin->blocks[to] = twinBlock;
            twin->lengths[to] = twinLength;
        }
    }
}

// The same into new arrays: reads that do not wait for each other, where
// following the cycles waits for one cache miss after another.
bool PermuteInto(const uint32_t* order, int n, BlockList& list) {
    size_t entries = static_cast<size_t>(list.capacity > n ? list.capacity : n);
    char** blocks = static_cast<char**>(MemAlloc(sizeof(char*) * entries));
    int* lengths = static_cast<int*>(MemAlloc(sizeof(int) * entries));
    if (!blocks || !lengths) {
        MemFree(blocks);
        MemFree(lengths);
        return false;
    }
    for (int p = 0; p < n; ++p) {
        blocks[p] = list.blocks[order[p]];
        lengths[p] = list.lengths[order[p]];
    }
    MemFree(list.blocks);
    MemFree(list.lengths);
    list.blocks = blocks;
    list.lengths = lengths;
    list.capacity = static_cast<int>(entries);
    return true;
}

// Without memory for new arrays, the cycles are followed in place.
void Permute(uint32_t* order, int n, BlockList& list, BlockList* twin) {
    if (!PermuteInto(order, n, list))
        PermuteInPlace(order, n, list, twin);
    else if (twin && !PermuteInto(order, n, *twin))
        PermuteInPlace(order, n, *twin, nullptr);
}

// The sort itself, which needs no memory: for when there is none for the quick way.
void ExchangeSortInPlace(BlockList& list) {
    for (int i = 0; i < list.count; ++i)
        for (int j = i + 1; j < list.count; ++j)
            if (IndexAt(list, i) > IndexAt(list, j))
                list.Swap(i, j);
}

// Orders each list by the index in its blocks' first four bytes (unsigned),
// exactly as the exchange sort "for i, for j > i: if key[i] > key[j] swap"
// does, equal indices included. When both sections list their indices alike,
// as the writer saves them, one order serves both.
void SortTable(BlockList& names, BlockList& texts) {
    bool namesDone = !names.blocks || IsAscending(names);
    bool textsDone = !texts.blocks || IsAscending(texts);
    if (namesDone && textsDone)
        return;  // the way tables are saved: the sort swaps nothing
    const int n = std::max(names.count, texts.count);
    uint32_t* keys = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    uint32_t* order = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    for (BlockList* list : {&names, &texts}) {
        if (list == &names ? namesDone : textsDone)
            continue;
        bool ordered = keys && order;
        for (int i = 0; ordered && i < list->count; ++i)
            keys[i] = IndexAt(*list, i);
        ordered = ordered && ExchangeSortOrder(keys, list->count, order) == 1;
        if (!ordered) {
            ExchangeSortInPlace(*list);
            continue;
        }
        BlockList* twin = nullptr;
        if (list == &names && !textsDone && texts.count == names.count) {
            twin = &texts;
            for (int i = 0; twin && i < texts.count; ++i)
                if (IndexAt(texts, i) != keys[i])
                    twin = nullptr;
        }
        Permute(order, list->count, *list, twin);
        if (twin)
            textsDone = true;
    }
    MemFree(keys);
    MemFree(order);
}

}  // namespace

long long ConvertedTextRoom(uint32_t units, TextEncoding encoding) {
    // Two bytes a unit at most in the code page, three in UTF-8; and the NUL.
    long long room = (encoding == kTextUtf8 ? 3LL : 2LL) * units + 2;
    return room > 0x7FFFFFFE ? -1 : room;
}

int ConvertText(const unsigned char* data, uint32_t units, TextScratch& scratch, const char** text,
                int* length, TextEncoding encoding, unsigned char* loss) {
    int bytes = static_cast<int>(units) * 2;
    long long room = ConvertedTextRoom(units, encoding);
    if (scratch.utf16.length < bytes + 2 && !scratch.utf16.Resize(bytes + 2, 0))
        return -5;
    if (room < 0 || (scratch.converted.length < room && !scratch.converted.Resize(static_cast<int>(room), 0)))
        return -6;
    memcpy(scratch.utf16.data, data, static_cast<size_t>(bytes));
    const uint16_t* wide = reinterpret_cast<const uint16_t*>(scratch.utf16.data);
    char* converted = scratch.converted.data;
    bool exact = true;
    int produced = encoding == kTextUtf8
                       ? EncodeUtf8(wide, static_cast<int>(units), converted, &exact)
                       : PlatformWideToAnsiChecked(wide, static_cast<int>(units), converted, static_cast<int>(room),
                                                   &exact);
    converted[produced > 0 ? produced : 0] = '\0';
    *text = converted;
    int cut = TextLength(converted);
    *length = cut;
    // What a row cannot carry is looked for only where its first byte stands.
    unsigned char lost = exact ? 0 : kLossCharacters;
    if (cut < produced)
        lost |= kLossLineBreaks;  // a NUL ends the text there
    bool lf = cut > 0 && memchr(converted, '\n', cut);
    if ((lf || (cut > 0 && memchr(converted, '\r', cut))) && HasLoneBreak(converted, cut))
        lost |= kLossLineBreaks;
    if (cut > 0 && memchr(converted, '<', cut) && HasBreakTag(converted, cut))
        lost |= kLossLineBreaks;
    if (loss)
        *loss = lost;
    // In UTF-8 no byte of a character looks like LF; in the code page the
    // count steps over double-byte characters.
    if (lf && (encoding == kTextUtf8 || CountDelimiters(converted, '\n') > 0)) {
        *text = FoldLineBreaks(converted, scratch.folded);
        *length = TextLength(*text);
    }
    return 0;
}

unsigned char TextLossAt(int position) {
    int size = 0;
    const char* block = g_stfTable.texts.GetAt(position, &size);
    if (!block || size < kTextBlockTextOffset)
        return 0;
    long long flagAt = kTextBlockTextOffset + static_cast<long long>(ReadU32(block + 8)) + 1;
    return flagAt < size ? static_cast<unsigned char>(block[flagAt]) : 0;
}

int KeptTextAt(int position, const char** bytes, int* units) {
    int size = 0;
    const char* block = g_stfTable.texts.GetAt(position, &size);
    if (!block || size < kTextBlockTextOffset + 1)
        return 0;
    // Behind the NUL and the loss flags.
    long long keptAt = kTextBlockTextOffset + static_cast<long long>(ReadU32(block + 8)) + 2;
    if (keptAt > size)
        return 0;
    *bytes = block + keptAt;
    *units = static_cast<int>((size - keptAt) / 2);
    return 1;
}

int SortedStfReader::Open(const char* path) {
    count_ = 0;
    unsigned char header[kStfHeaderSize];
    if (names_.Open(path, header) != 0 || names_.Count() == 0)
        return 0;
    const int count = names_.Count();

    // Every record whole and both sections ascending, as loading would find
    // them; nothing is converted yet.
    uint32_t longestText = 0, longestName = 0;
    uint32_t last = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char record[kTextRecordHeaderSize];
        const unsigned char* units = nullptr;
        if (names_.NextText(record, &units) != 0 || (i > 0 && ReadU32(record) < last))
            return 0;
        last = ReadU32(record);
        longestText = std::max(longestText, ReadU32(record + 8));
    }
    const size_t namesOffset = names_.Offset();
    for (int i = 0; i < count; ++i) {
        unsigned char record[kNameRecordHeaderSize];
        const unsigned char* bytes = nullptr;
        if (names_.NextName(record, &bytes) != 0 || (i > 0 && ReadU32(record) < last))
            return 0;
        last = ReadU32(record);
        longestName = std::max(longestName, ReadU32(record + 4));
    }

    // The buffers for the longest entry, had now so that nothing runs out
    // once the entries are read: a text of n units converts to 3n bytes at
    // most (2n in the code page), and folding its line breaks doubles that at
    // most. A name takes three bytes a byte at most in UTF-8.
    long long converted = 3LL * longestText;
    if (converted + 2 > 0x3FFFFFFE)
        return 0;
    if ((longestText > 0 && (!scratch_.utf16.Resize(static_cast<int>(2 * longestText) + 2, 0) ||
                             !scratch_.converted.Resize(static_cast<int>(converted) + 2, 0) ||
                             !scratch_.folded.Resize(static_cast<int>(2 * converted + 1), 0))) ||
        texts_.Open(path, header) != 0 || texts_.Count() != count || !names_.Seek(namesOffset))
        return 0;
    longestRow_ = 11 + 2 + 3LL * longestName + 2 * converted;
    count_ = count;
    return 1;
}

int SortedStfReader::Next(uint32_t* index, const char** name, int* nameLength, const char** text,
                          int* textLength, unsigned char* loss) {
    unsigned char textRecord[kTextRecordHeaderSize], nameRecord[kNameRecordHeaderSize];
    const unsigned char* units = nullptr;
    const unsigned char* bytes = nullptr;
    if (texts_.NextText(textRecord, &units) != 0)
        return 0;
    uint32_t count = ReadU32(textRecord + 8);
    *text = "";
    *textLength = 0;
    unsigned char lost = 0;
    if (count > 0 && ConvertText(units, count, scratch_, text, textLength, encoding_, &lost) != 0)
        return 0;
    if (names_.NextName(nameRecord, &bytes) != 0)
        return 0;
    uint32_t length = ReadU32(nameRecord + 4);
    *index = ReadU32(nameRecord);
    *name = reinterpret_cast<const char*>(bytes);
    *nameLength = static_cast<int>(strnlen(*name, length));
    if (loss)
        *loss = lost | NameLoss(*name, static_cast<int>(length), encoding_);
    return 1;
}

int StfRecordReader::Open(const char* path, unsigned char* header) {
    count_ = 0;
    if (!path || !file_.Open(path, "rb"))
        return -1;
    if (!window_.Start(file_.stream))
        return -5;  // no memory for the window, or larger than any table can be
    window_.Ensure(kStfHeaderSize);
    size_t got = std::min(window_.Available(), static_cast<size_t>(kStfHeaderSize));
    if (got == 0)
        return -2;
    memset(header, 0, kStfHeaderSize);
    memcpy(header, window_.Data(), got);
    if (header[0] != kStfMagic0 || (got >= 2 && header[1] != kStfMagic1))
        return -3;
    if (got < kStfHeaderSize)
        return -2;  // a header cut short: its entry count would be made up
    window_.Skip(kStfHeaderSize);
    count_ = std::max(0, static_cast<int>(ReadU32(header + kStfCountOffset)));
    return 0;
}

int StfRecordReader::NextText(unsigned char* record, const unsigned char** units) {
    if (window_.Ensure(kTextRecordHeaderSize) != FileWindow::kReady)
        return -4;  // a record header cut short is as good as none
    memcpy(record, window_.Data(), kTextRecordHeaderSize);
    window_.Skip(kTextRecordHeaderSize);
    uint32_t count = ReadU32(record + 8);
    *units = window_.Data();
    if (count == 0)
        return 0;
    if (count >= kLargestTextLength)
        return -5;
    size_t bytes = static_cast<size_t>(count) * 2;
    // Checked before any buffer is taken: a corrupt length must not make a
    // short file ask for gigabytes.
    FileWindow::Result ready = window_.Ensure(bytes);
    if (ready == FileWindow::kShort)
        return -7;  // the text runs past the end of the file
    if (ready == FileWindow::kNoMemory)
        return -5;
    *units = window_.Data();
    window_.Skip(bytes);  // the bytes stay where they are until the next Ensure
    return 0;
}

int StfRecordReader::NextName(unsigned char* record, const unsigned char** bytes) {
    if (window_.Ensure(kNameRecordHeaderSize) != FileWindow::kReady)
        return -9;
    memcpy(record, window_.Data(), kNameRecordHeaderSize);
    window_.Skip(kNameRecordHeaderSize);
    uint32_t length = ReadU32(record + 4);
    if (length >= kLargestNameLength)
        return -10;
    FileWindow::Result ready = window_.Ensure(length);
    if (ready == FileWindow::kShort)
        return -11;  // the name runs past the end of the file
    if (ready == FileWindow::kNoMemory)
        return -10;
    *bytes = window_.Data();
    window_.Skip(length);
    return 0;
}

int LoadStfTable(const char* path, TextEncoding encoding, FileTexts texts) {
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
    g_stfTable.encoding = encoding;
    g_stfTable.inexactTexts = 0;
    StfRecordReader file;
    int result = file.Open(path, g_stfTable.header);
    if (result != 0)
        return result;
    ReserveFor(g_stfTable.texts, file.Count(), file.BytesLeft(), kTextRecordHeaderSize);
    result = LoadTexts(file, encoding, texts);
    if (result == 0) {
        ReserveFor(g_stfTable.names, file.Count(), file.BytesLeft(), kNameRecordHeaderSize);
        result = LoadNames(file);
    }
    file.Close();
    if (result != 0)
        return result;
    SortTable(g_stfTable.names, g_stfTable.texts);
    return 0;
}
