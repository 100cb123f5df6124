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

const size_t kWindowSize = 1 << 18;
const size_t kLargestFile = 0x7FFFFFFF;

// The file seen through a window that moves along it: one read per window
// instead of one per record, and no copy of the whole file in memory, which
// for a large table would cost as much again as the table itself.
class FileWindow {
public:
    enum Result { kReady, kShort, kNoMemory };

    explicit FileWindow(FILE* stream) : stream_(stream) {}
    ~FileWindow() { MemFree(bytes_); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Takes the window and learns the file's size; 0 when memory runs out or
    // the file is larger than any table can be.
    int Start() {
        if (fseek(stream_, 0, SEEK_END) == 0) {
            long end = ftell(stream_);
            if (end >= 0) {
                sized_ = true;
                left_ = static_cast<size_t>(end);
            }
            fseek(stream_, 0, SEEK_SET);
        }
        if (sized_ && left_ > kLargestFile)
            return 0;
        bytes_ = static_cast<unsigned char*>(MemAlloc(kWindowSize));
        capacity_ = kWindowSize;
        return bytes_ ? 1 : 0;
    }

    // Makes the next n bytes readable at Data(). kShort when the file ends
    // before them: a file whose size is known gets no window for bytes it
    // cannot hold, so a corrupt length never asks for gigabytes.
    Result Ensure(size_t n) {
        if (end_ - pos_ >= n)
            return kReady;
        // What a short file holds is still read, so that Available() tells it.
        size_t want = sized_ && n > left_ ? std::min(left_, capacity_) : n;
        memmove(bytes_, bytes_ + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
        if (want > capacity_) {
            unsigned char* bigger = static_cast<unsigned char*>(MemRealloc(bytes_, want));
            if (!bigger)
                return kNoMemory;
            bytes_ = bigger;
            capacity_ = want;
        }
        while (end_ < want && !atEnd_) {
            size_t got = fread(bytes_ + end_, 1, capacity_ - end_, stream_);
            atEnd_ = got == 0;  // the end, or a read error, which ends the data as well
            end_ += got;
        }
        return end_ >= n ? kReady : kShort;
    }
    const unsigned char* Data() const { return bytes_ + pos_; }
    size_t Available() const { return end_ - pos_; }
    void Skip(size_t n) {
        pos_ += n;
        left_ -= n;
    }

private:
    FILE* stream_;
    unsigned char* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t pos_ = 0;   // first byte not taken
    size_t end_ = 0;   // end of the bytes read
    size_t left_ = 0;  // bytes of the file not taken, when sized_
    bool sized_ = false;
    bool atEnd_ = false;
};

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

int LoadTexts(FileWindow& file, int count) {
    TextBuffer utf16;     // aligned copy of a record's code units
    TextBuffer converted;
    TextBuffer folded;
    for (int i = 0; i < count; ++i) {
        if (file.Ensure(kTextRecordHeaderSize) != FileWindow::kReady)
            return -4;  // a record header cut short is as good as none
        unsigned char record[kTextRecordHeaderSize];
        memcpy(record, file.Data(), kTextRecordHeaderSize);
        file.Skip(kTextRecordHeaderSize);
        uint32_t units = ReadU32(record + 8);

        int textLength = 0;
        const char* text = "";
        if (units > 0) {
            if (units >= kLargestTextLength)
                return -5;
            int bytes = static_cast<int>(units) * 2;
            // Checked before the buffers are taken: a corrupt length must not
            // make a short file ask for gigabytes.
            FileWindow::Result ready = file.Ensure(static_cast<size_t>(bytes));
            if (ready == FileWindow::kShort)
                return -7;  // the text runs past the end of the file
            if (ready == FileWindow::kNoMemory)
                return -5;
            if (utf16.length < bytes + 2 && !utf16.Resize(bytes + 2, 0))
                return -5;
            if (converted.length < bytes + 2 && !converted.Resize(bytes + 2, 0))
                return -6;
            memcpy(utf16.data, file.Data(), bytes);
            file.Skip(static_cast<size_t>(bytes));

            int produced = PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(utf16.data),
                                              static_cast<int>(units), converted.data, bytes + 2);
            converted.data[produced > 0 ? produced : 0] = '\0';
            text = converted.data;
            if (produced > 0 && memchr(converted.data, '\n', produced) &&
                CountDelimiters(converted.data, '\n') > 0)
                text = FoldLineBreaks(converted.data, folded);
            textLength = TextLength(text);
        }
        WriteU32(record + 8, static_cast<uint32_t>(textLength));
        if (!AddRecordBlock(g_stfTable.texts, record, kTextRecordHeaderSize, text, textLength))
            return -8;
    }
    return 0;
}

int LoadNames(FileWindow& file, int count) {
    for (int i = 0; i < count; ++i) {
        if (file.Ensure(kNameRecordHeaderSize) != FileWindow::kReady)
            return -9;
        unsigned char record[kNameRecordHeaderSize];
        memcpy(record, file.Data(), kNameRecordHeaderSize);
        file.Skip(kNameRecordHeaderSize);
        uint32_t length = ReadU32(record + 4);
        if (length >= kLargestNameLength)
            return -10;
        FileWindow::Result ready = file.Ensure(length);
        if (ready == FileWindow::kShort)
            return -11;  // the name runs past the end of the file
        if (ready == FileWindow::kNoMemory)
            return -10;
        // A name of length 0 is what the writer makes of an empty name.
        if (!AddRecordBlock(g_stfTable.names, record, kNameRecordHeaderSize,
                            reinterpret_cast<const char*>(file.Data()), static_cast<int>(length)))
            return -12;
        file.Skip(length);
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
    FileWindow window(file.stream);
    if (!window.Start())
        return -5;  // no memory for the window, or larger than any table can be

    window.Ensure(kStfHeaderSize);
    size_t got = std::min(window.Available(), static_cast<size_t>(kStfHeaderSize));
    if (got == 0)
        return -2;
    memset(g_stfTable.header, 0, kStfHeaderSize);
    memcpy(g_stfTable.header, window.Data(), got);
    if (g_stfTable.header[0] != kStfMagic0 || (got >= 2 && g_stfTable.header[1] != kStfMagic1))
        return -3;
    if (got < kStfHeaderSize)
        return -2;  // a header cut short: its entry count would be made up
    window.Skip(kStfHeaderSize);

    int count = g_stfTable.EntryCount();
    int result = LoadTexts(window, count);
    if (result == 0)
        result = LoadNames(window, count);
    file.Close();
    if (result != 0)
        return result;
    SortByIndex(g_stfTable.names);
    SortByIndex(g_stfTable.texts);
    return 0;
}
