// Reads an STF file into g_stfTable: header, text records, name records,
// then both lists sorted by index.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/file_stream.h"
#include "common/memory.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "platform/platform.h"
#include "stf/exchange_order.h"
#include "stf/stf_table.h"

StfTable g_stfTable;

int StfTable::EntryCount() const {
    return static_cast<int>(ReadU32(header + kStfCountOffset));
}

namespace {

const uint32_t kLargestTextLength = 0x3FFFFFFF;  // 2n + 2 must stay a positive int
const uint32_t kLargestNameLength = 0x7FFFFFFF;
const int kBreakGrowth = 260;

// The whole file in memory: one read instead of one per record.
struct FileImage {
    unsigned char* bytes = nullptr;
    size_t size = 0;
    ~FileImage() { MemFree(bytes); }
};

// 1 when the file was read to its end, 0 when it was too large or memory ran out.
int ReadWholeFile(FileStream& file, FileImage& image) {
    size_t capacity = 1 << 16;
    if (fseek(file.stream, 0, SEEK_END) == 0) {
        long end = ftell(file.stream);
        if (end > 0)
            capacity = static_cast<size_t>(end) + 1;  // +1 so the end of file is seen at once
        fseek(file.stream, 0, SEEK_SET);
    }
    for (;;) {
        if (capacity > 0x7FFFFFFFu)
            return 0;
        unsigned char* bigger = static_cast<unsigned char*>(MemRealloc(image.bytes, capacity));
        if (!bigger)
            return 0;
        image.bytes = bigger;
        image.size += fread(image.bytes + image.size, 1, capacity - image.size, file.stream);
        if (image.size < capacity)
            return 1;  // end of file (or a read error, which ends the data as well)
        capacity *= 2;
    }
}

// Replaces every CR LF by "<br>"; the text stays as it was when memory runs out.
void FoldLineBreaks(TextBuffer& converted, int capacity) {
    TextBuffer out;
    if (!out.Resize(capacity, 0))
        return;
    int used = 0;
    for (const char* p = converted.data; *p;) {
        if (used + 4 > out.length && !out.Resize(out.length + kBreakGrowth, 1))
            return;
        if (p[0] == '\r' && p[1] == '\n') {
            memcpy(out.data + used, "<br>", 4);
            used += 4;
            p += 2;
        } else {
            out.data[used++] = *p++;
        }
    }
    out.data[used] = '\0';
    if (used + 1 > converted.length && !converted.Resize(used + 1, 1))
        return;
    memcpy(converted.data, out.data, static_cast<size_t>(used) + 1);
}

// Appends a block of `headerSize` record bytes, the text and a NUL; the
// recorded length counts the NUL.
int AddRecordBlock(BlockList& list, const unsigned char* record, int headerSize, const char* text,
                   int textLength) {
    int size = headerSize + textLength + 1;
    char* block = list.ResizeBlock(size, nullptr);
    if (!block)
        return 0;
    memcpy(block, record, headerSize);
    if (textLength > 0)
        memcpy(block + headerSize, text, textLength);
    if (!list.AddBlock(block, size)) {
        list.ReleaseBlock(block);
        return 0;
    }
    return 1;
}

int LoadTexts(const FileImage& image, size_t& pos, int count) {
    TextBuffer utf16;     // aligned copy of a record's code units
    TextBuffer converted;
    for (int i = 0; i < count; ++i) {
        size_t left = image.size - pos;
        if (left < kTextRecordHeaderSize)
            return -4;  // a record header cut short is as good as none
        unsigned char record[kTextRecordHeaderSize];
        memcpy(record, image.bytes + pos, kTextRecordHeaderSize);
        pos += kTextRecordHeaderSize;
        uint32_t units = ReadU32(record + 8);

        int textLength = 0;
        const char* text = "";
        if (units > 0) {
            if (units >= kLargestTextLength)
                return -5;
            int bytes = static_cast<int>(units) * 2;
            // Checked before the buffers are taken: a corrupt length must not
            // make a short file ask for gigabytes.
            if (image.size - pos < static_cast<size_t>(bytes))
                return -7;  // the text runs past the end of the file
            if (utf16.length < bytes + 2 && !utf16.Resize(bytes + 2, 0))
                return -5;
            if (converted.length < bytes + 2 && !converted.Resize(bytes + 2, 0))
                return -6;
            memcpy(utf16.data, image.bytes + pos, bytes);
            pos += bytes;

            int produced = PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(utf16.data),
                                              static_cast<int>(units), converted.data, bytes + 2);
            converted.data[produced > 0 ? produced : 0] = '\0';
            if (produced > 0 && memchr(converted.data, '\n', produced) &&
                CountDelimiters(converted.data, '\n') > 0)
                FoldLineBreaks(converted, bytes + 2);
            text = converted.data;
            textLength = TextLength(text);
        }
        WriteU32(record + 8, static_cast<uint32_t>(textLength));
        if (!AddRecordBlock(g_stfTable.texts, record, kTextRecordHeaderSize, text, textLength))
            return -8;
    }
    return 0;
}

int LoadNames(const FileImage& image, size_t& pos, int count) {
    for (int i = 0; i < count; ++i) {
        if (image.size - pos < kNameRecordHeaderSize)
            return -9;
        const unsigned char* record = image.bytes + pos;
        pos += kNameRecordHeaderSize;
        uint32_t length = ReadU32(record + 4);
        if (length >= kLargestNameLength)
            return -10;
        if (image.size - pos < length)
            return -11;  // the name runs past the end of the file
        // A name of length 0 is what the writer makes of an empty name.
        if (!AddRecordBlock(g_stfTable.names, record, kNameRecordHeaderSize,
                            reinterpret_cast<const char*>(image.bytes + pos), static_cast<int>(length)))
            return -12;
        pos += length;
    }
    return 0;
}

uint32_t IndexAt(const BlockList& list, int position) {
    return list.blocks[position] ? ReadU32(list.blocks[position]) : 0;
}

// Orders the list by the index in each block's first four bytes (unsigned),
// exactly as the exchange sort "for i, for j > i: if key[i] > key[j] swap"
// does, equal indices included.
void SortByIndex(BlockList& list) {
    const int n = list.count;
    if (n < 2 || !list.blocks)
        return;
    bool ascending = true;
    for (int i = 1; i < n && ascending; ++i)
        ascending = IndexAt(list, i - 1) <= IndexAt(list, i);
    if (ascending)
        return;  // the way tables are saved: the sort swaps nothing

    uint32_t* keys = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    uint32_t* order = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) * static_cast<size_t>(n)));
    bool ordered = false;
    if (keys && order) {
        for (int i = 0; i < n; ++i)
            keys[i] = IndexAt(list, i);
        ordered = ExchangeSortOrder(keys, n, order) == 1;
    }
    if (ordered) {
        // Each cycle of the permutation moves round once; a done slot points at itself.
        for (int start = 0; start < n; ++start) {
            if (order[start] == static_cast<uint32_t>(start))
                continue;
            char* block = list.blocks[start];
            int length = list.lengths[start];
            int to = start;
            for (;;) {
                int from = static_cast<int>(order[to]);
                order[to] = static_cast<uint32_t>(to);
                if (from == start) {
                    list.blocks[to] = block;
                    list.lengths[to] = length;
                    break;
                }
                list.blocks[to] = list.blocks[from];
                list.lengths[to] = list.lengths[from];
                to = from;
            }
        }
    } else {
        // Without memory for the quick way, the sort itself, which needs none.
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (IndexAt(list, i) > IndexAt(list, j))
                    list.Swap(i, j);
    }
    MemFree(keys);
    MemFree(order);
}

}  // namespace

int LoadStfTable(const char* path) {
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
    if (!path)
        return -1;
    FileStream file;
    if (!file.Open(path, "rb"))
        return -1;
    FileImage image;
    if (!ReadWholeFile(file, image))
        return -5;  // no memory for the file's bytes, or larger than any table can be
    file.Close();

    if (image.size == 0)
        return -2;
    memset(g_stfTable.header, 0, kStfHeaderSize);
    memcpy(g_stfTable.header, image.bytes, std::min<size_t>(image.size, kStfHeaderSize));
    if (g_stfTable.header[0] != kStfMagic0 || (image.size >= 2 && g_stfTable.header[1] != kStfMagic1))
        return -3;
    if (image.size < kStfHeaderSize)
        return -2;  // a header cut short: its entry count would be made up

    size_t pos = kStfHeaderSize;
    int count = g_stfTable.EntryCount();
    int result = LoadTexts(image, pos, count);
    if (result == 0)
        result = LoadNames(image, pos, count);
    if (result != 0)
        return result;
    SortByIndex(g_stfTable.names);
    SortByIndex(g_stfTable.texts);
    return 0;
}
