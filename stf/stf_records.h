// What the STF reader and the converter's streamed export share: the file
// seen through a moving window, and the conversion of a text record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/file_stream.h"
#include "common/memory.h"
#include "common/text_buffer.h"
#include "stf/stf_table.h"

const size_t kWindowSize = 1 << 18;
const size_t kLargestFile = 0x7FFFFFFF;

// The file seen through a window that moves along it: one read per window
// instead of one per record, and no copy of the whole file in memory, which
// for a large table would cost as much again as the table itself.
class FileWindow {
public:
    enum Result { kReady, kShort, kNoMemory };

    FileWindow() = default;
    ~FileWindow() { MemFree(bytes_); }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    // Looks at the stream from offset on, taking the window the first time;
    // 0 when memory runs out or the file is larger than any table can be.
    int Start(FILE* stream, size_t offset = 0) {
        stream_ = stream;
        pos_ = end_ = 0;
        offset_ = offset;
        sized_ = atEnd_ = false;
        if (fseek(stream_, 0, SEEK_END) == 0) {
            long end = ftell(stream_);
            if (end >= 0 && static_cast<size_t>(end) >= offset) {
                sized_ = true;
                left_ = static_cast<size_t>(end) - offset;
            }
        }
        if (fseek(stream_, static_cast<long>(offset), SEEK_SET) != 0 || (sized_ && left_ > kLargestFile))
            return 0;
        if (!bytes_) {
            bytes_ = static_cast<unsigned char*>(MemAlloc(kWindowSize));
            capacity_ = kWindowSize;
        }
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
    // Bytes of the file not taken yet; 0 when its size is unknown.
    size_t Left() const { return sized_ ? left_ : 0; }
    // The offset in the file of Data().
    size_t Offset() const { return offset_; }
    const unsigned char* Data() const { return bytes_ + pos_; }
    size_t Available() const { return end_ - pos_; }
    void Skip(size_t n) {
        pos_ += n;
        left_ -= n;
        offset_ += n;
    }

private:
    FILE* stream_ = nullptr;
    unsigned char* bytes_ = nullptr;
    size_t capacity_ = 0;
    size_t pos_ = 0;   // first byte not taken
    size_t end_ = 0;   // end of the bytes read
    size_t left_ = 0;  // bytes of the file not taken, when sized_
    size_t offset_ = 0;  // of the first byte not taken
    bool sized_ = false;
    bool atEnd_ = false;
};

// Bytes for a file gathered into large writes: the records of a table are
// small, and a call into the C library for each costs more than copying them.
// The buffer is part of the object (on the stack), so that there is no
// allocation to fail. A write that falls short marks the file failed, so
// that it is never put in place of the target; the caller learns it from
// Flush or the file's Commit.
class GatheredOutput {
public:
    explicit GatheredOutput(ReplacingFile& file) : file_(file) {}
    GatheredOutput(const GatheredOutput&) = delete;
    GatheredOutput& operator=(const GatheredOutput&) = delete;

    // Where the next n bytes can be put, to be followed by Used; nullptr when
    // they do not fit in the buffer (then Put them).
    char* Room(size_t n) {
        if (n > kSize || (kSize - fill_ < n && !Flush()))
            return nullptr;
        return bytes_ + fill_;
    }
    void Used(size_t n) { fill_ += n; }
    // 1 when the bytes went into the buffer or the file.
    int Put(const void* data, size_t n) {
        if (n == 0)
            return 1;
        if (char* room = Room(n)) {
            memcpy(room, data, n);
            Used(n);
            return 1;
        }
        return Flush() && file_.Write(data, static_cast<int>(n)) == static_cast<int>(n);
    }
    // Everything gathered so far to the file; 1, or 0 when the write fell short.
    int Flush() {
        size_t n = fill_;
        fill_ = 0;
        return n == 0 || file_.Write(bytes_, static_cast<int>(n)) == static_cast<int>(n);
    }

private:
    static const size_t kSize = 1 << 16;
    ReplacingFile& file_;
    size_t fill_ = 0;
    char bytes_[kSize];
};

// The records of an STF file one at a time, in file order, with the checks
// and result codes of LoadStfTable: the one place that parses the layout for
// every table model (the ANSI table and the Unicode table).
class StfRecordReader {
public:
    // Opens path and reads the header into header (13 bytes; what the file
    // lacks stays as it was). 0, or -1 (no path, cannot open), -2 (empty or
    // cut-short header), -3 (no magic) or -5 (no memory).
    int Open(const char* path, unsigned char* header);
    // The entry count of the header; 0 when it is 0 or less.
    int Count() const { return count_; }
    // Bytes of the file after those read; 0 when its size is unknown.
    size_t BytesLeft() const { return window_.Left(); }
    // Where the next record starts in the file.
    size_t Offset() const { return window_.Offset(); }
    // Goes on reading at offset (of a record that an earlier walk of the
    // same file found there, such as the first name record); 1, or 0.
    int Seek(size_t offset) { return window_.Start(file_.stream, offset); }
    // The next text record: its 12 header bytes and its 2 * units bytes of
    // UTF-16LE, valid until the next call. 0, -4, -5 or -7.
    int NextText(unsigned char* record, const unsigned char** units);
    // The next name record: its 8 header bytes and its bytes, valid until the
    // next call. 0, -9, -10 or -11.
    int NextName(unsigned char* record, const unsigned char** bytes);
    void Close() { file_.Close(); }

private:
    FileStream file_;
    FileWindow window_;
    int count_ = 0;
};

// Working buffers of the text conversion, kept from record to record.
struct TextScratch {
    TextBuffer utf16;      // aligned copy of a record's code units
    TextBuffer converted;  // in the ANSI code page
    TextBuffer folded;     // with "<br>" for CR LF
};

const uint32_t kLargestTextLength = 0x3FFFFFFF;  // 2n + 2 must stay a positive int
const uint32_t kLargestNameLength = 0x7FFFFFFF;

// The text of units UTF-16LE code units (0 < units < kLargestTextLength) as
// the table holds it: in the ANSI code page (or UTF-8), each CR LF as "<br>",
// up to its first NUL. 0, -5 (no buffer for the code units) or -6 (none for
// the text). *loss (may be null) gets the text's loss flags, found in the
// same passes as the conversion.
int ConvertText(const unsigned char* data, uint32_t units, TextScratch& scratch, const char** text,
                int* length, TextEncoding encoding = kTextAnsi, unsigned char* loss = nullptr);
// The buffer a converted text of units code units needs, its NUL included;
// -1 when that is more than an int can count.
long long ConvertedTextRoom(uint32_t units, TextEncoding encoding);

// The entries of an STF file one at a time, in file order, without loading
// the table: for a file that loads without error and whose texts and names
// both stand in ascending order of index, which the sort leaves as they are.
class SortedStfReader {
public:
    // 1 when the file is such a file and the buffers for its longest entry
    // could be had; 0 otherwise, and loading the file says why, or sorts it.
    int Open(const char* path);
    int Count() const { return count_; }
    // At least the byte length of any row of the file's entries, delimiters
    // of one byte and the index included, in either encoding.
    long long LongestRow() const { return longestRow_; }
    // The encoding of the texts that Next gives (the ANSI code page at first).
    void SetEncoding(TextEncoding encoding) { encoding_ = encoding; }
    // The next entry: its name record's index, its name up to the first NUL,
    // its text as the table holds it; valid until the next call. *loss gets
    // the text's loss flags and kLossName for a name no row can carry. 0 when
    // the file no longer reads as it did when opened.
    int Next(uint32_t* index, const char** name, int* nameLength, const char** text, int* textLength,
             unsigned char* loss = nullptr);

private:
    StfRecordReader texts_, names_;
    TextScratch scratch_;
    int count_ = 0;
    long long longestRow_ = 0;
    TextEncoding encoding_ = kTextAnsi;
};
