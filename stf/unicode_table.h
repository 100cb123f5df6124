// A string table with its texts exactly as the STF file holds them: UTF-16
// code units and name bytes, nothing converted, nothing lost. For the tools
// that work in Unicode (quillkit) and for whoever must keep a table's texts
// whole while showing them in the ANSI code page.
//
// Order: loading puts the entries in the order that LoadStfTable leaves them
// (names and texts each sorted by index with the table's exchange sort, then
// paired by position), so position i here is entry i there. Writing saves
// the entries in the order they stand, as WriteStfFile does with its rows, so
// a table loaded and written comes back with the same entries.
//
// Memory: the texts of all entries stand in one pool of code units and the
// names in one pool of bytes; an entry is an index and two places in the
// pools (24 bytes). A million entries take about what their file takes, with
// no allocation per entry, so loading one costs about what LoadStfTable costs.
// Changing an entry's text or name writes the new one over the old one when
// it fits, else at the end of its pool; the space it leaves is taken back by
// moving the pool's texts together, in place, or when the pool must grow
// anyway, so that a long session of edits keeps the table about its size.
//
// Views (std::string_view, std::u16string_view) into the pools stay valid
// until the table changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fingerprint.h"
#include "common/memory.h"
#include "stf/stf_records.h"

// One entry seen through views into its table.
struct UnicodeEntry {
    uint32_t index;
    std::string_view name;     // the name record's bytes, as stored (NULs included)
    std::u16string_view text;  // the text record's UTF-16 code units, as stored
};

class UnicodeTable {
public:
    size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    UnicodeEntry Entry(size_t i) const { return {entries_[i].index, Name(i), Text(i)}; }
    uint32_t Index(size_t i) const { return entries_[i].index; }
    std::string_view Name(size_t i) const {
        return std::string_view(names_.data() + entries_[i].nameAt, entries_[i].nameLength);
    }
    std::u16string_view Text(size_t i) const {
        return std::u16string_view(texts_.data() + entries_[i].textAt, entries_[i].textUnits);
    }

    // Changes; each false, with the table as it was, when memory runs out or
    // a text or name is larger than an STF file can hold.
    bool Append(uint32_t index, std::string_view name, std::u16string_view text);
    void SetIndex(size_t i, uint32_t index) { entries_[i].index = index; }
    bool SetName(size_t i, std::string_view name);
    bool SetText(size_t i, std::u16string_view text);
    // Room for this many more entries, name bytes and code units, so that
    // appending them neither moves the pools nor fails half way.
    bool Reserve(size_t entries, size_t nameBytes, size_t textUnits);
    void Clear();
    // The bytes the table holds on the heap: its entries and both pools.
    size_t MemoryBytes() const;

    // Puts entry order[p] at position p (order a permutation of 0..Count()-1).
    void Reorder(const std::vector<uint32_t>& order);

private:
    // Loading hands the pool of names read to the table whole.
    friend int LoadUnicodeTable(const char* path, UnicodeTable& table);

    struct Slot {
        uint32_t index;
        uint32_t nameLength;
        uint32_t textUnits;
        uint32_t nameAt;  // the pools stay below 4 GiB: STF files are smaller than 2 GiB
        uint64_t textAt;
    };
    template <typename Char>
    using Pool = std::basic_string<Char, std::char_traits<Char>, MemAllocator<Char>>;
    std::vector<Slot, MemAllocator<Slot>> entries_;
    Pool<char> names_;
    Pool<char16_t> texts_;
    // Units of each pool that no entry uses any more.
    size_t deadNames_ = 0;
    size_t deadTexts_ = 0;

    bool Store(std::string_view name, std::u16string_view text, Slot& slot);
    template <typename Char, typename At>
    bool Replace(Pool<Char>& pool, size_t& dead, size_t largest, size_t i, std::basic_string_view<Char> value,
                 At Slot::*at, uint32_t Slot::*length);
    template <typename Char, typename At>
    bool Compact(Pool<Char>& pool, size_t& dead, size_t capacity, size_t skip, At Slot::*at,
                 uint32_t Slot::*length);
};

// The entries of an STF file one at a time, in the reader's order, without
// holding the table: for a file that loads without error and whose texts and
// names both stand in ascending order of index, as every writer saves them,
// so that the sort changes nothing. For other files Open says no, and the
// table is to be loaded.
class UnicodeTableStream {
public:
    // 1 when the file is such a file; 0 otherwise.
    int Open(const char* path);
    size_t Count() const { return count_; }
    // The next entry, its views valid until the next call; false when the
    // file no longer reads as it did when opened.
    bool Next(UnicodeEntry& entry);

private:
    StfRecordReader texts_, names_;
    std::u16string text_;  // the units copied to where char16_t may stand
    size_t count_ = 0;
};

// Loads an STF file into table (emptied first), in the reader's order.
// Result: 0, or the code LoadStfTable gives for the same file (-1 to -12:
// -1 cannot open, -2 empty, -3 not an STF file, -4/-7/-9/-11 cut short,
// -5/-6/-8/-10/-12 no memory or a length no table can hold). After a failure
// the table is empty.
int LoadUnicodeTable(const char* path, UnicodeTable& table);

// A short description in Japanese, in UTF-8 (for the programs whose texts
// are Unicode), of a result of LoadUnicodeTable or LoadStfTable
// ("STF ファイルではありません", ...); "" for 0.
const char* UnicodeTableLoadError(int result);

// Writes the entries as an STF file in their order: the 13-byte header, a
// text record per entry (reserved field 0xFFFFFFFF), a name record per entry.
// Goes through ReplacingFile: the target changes only when the whole file is
// written. An empty table gives a valid file with no entries. Result: 0, -3
// when the file cannot be created, -4 when writing it fails (the target is
// then as it was), -5 when the table is too large for the format.
int WriteUnicodeTable(const UnicodeTable& table, const char* path);
// The same for entries made on the way: entryAt(i) for i from 0 to count - 1
// (asked three times for each: for the sizes, its text and its name), so that
// a table made of others' texts is written without copying them.
int WriteUnicodeEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const char* path);
// The same, and once the whole file is written under its temporary name but
// before it replaces the target: beforeReplace(the fingerprint of its bytes),
// so that a file that belongs to it can be put in place first. When that
// says false the target stays as it was, and the result is -6.
int WriteUnicodeEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const char* path,
                        const std::function<bool(const FileFingerprint&)>& beforeReplace);
// The same into a replacement already open, which the caller commits (with
// others, as one set) or abandons: 0, -4 or -5. With written, the
// fingerprint of the bytes written (flushed to the file first).
class ReplacingFile;
int WriteUnicodeEntriesInto(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, ReplacingFile& file,
                            FileFingerprint* written = nullptr);

// Whether the STF readers take a file of these sizes (fewer than 0x7FFFFFFF
// entries, every text shorter than kLargestTextLength units, at most
// kLargestFile bytes in all). The writers refuse with -5 what they would not
// take, so that nothing is written that cannot be read back.
bool StfReadersTake(uint64_t entries, uint64_t longestTextUnits, uint64_t fileBytes);
