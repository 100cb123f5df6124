// Loads and writes STF files with their texts as UTF-16, through the same
// record reader, exchange-sort order and replacing file as the ANSI table.
#include "stf/unicode_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "common/file_stream.h"
#include "stf/exchange_order.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"

namespace {

const uint64_t kLargestNamePool = 0xFFFFFFFFu;

bool IsAscending(const MemVector<uint32_t>& keys) {
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i - 1] > keys[i])
            return false;
    return true;
}

// Where the exchange sort takes each position from; empty when the keys are
// in order already, which is how every writer saves tables.
void SortOrder(const MemVector<uint32_t>& keys, std::vector<uint32_t>& order) {
    order.clear();
    if (IsAscending(keys))
        return;
    order.resize(keys.size());
    if (ExchangeSortOrder(keys.data(), static_cast<int>(keys.size()), order.data()) == 1)
        return;
    // No memory for the quick way: the sort itself, slow but the same order.
    std::vector<uint32_t> sorted(keys.begin(), keys.end());
    for (size_t p = 0; p < order.size(); ++p) order[p] = static_cast<uint32_t>(p);
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = i + 1; j < sorted.size(); ++j)
            if (sorted[i] > sorted[j]) {
                std::swap(sorted[i], sorted[j]);
                std::swap(order[i], order[j]);
            }
}

using NamePool = std::basic_string<char, std::char_traits<char>, MemAllocator<char>>;

// A name record as read, before the names are paired with the texts.
struct NameRecord {
    uint32_t index;
    uint32_t length;
    uint32_t at;
};

int LoadRecords(StfRecordReader& file, UnicodeTable& table, MemVector<uint32_t>& textKeys,
                MemVector<NameRecord>& names, NamePool& namePool) {
    const size_t count = static_cast<size_t>(file.Count());
    // The file's size bounds what it can hold; without it, the pools grow.
    size_t left = file.BytesLeft();
    size_t fits = left ? std::min(count, left / (kTextRecordHeaderSize + kNameRecordHeaderSize)) : 0;
    try {
        if (!table.Reserve(fits, 0, left / 2))
            return -8;
        textKeys.reserve(fits);
        names.reserve(fits);
        namePool.reserve(left);
    } catch (const std::bad_alloc&) {
        return -8;
    }
    for (size_t i = 0; i < count; ++i) {
        unsigned char record[kTextRecordHeaderSize];
        const unsigned char* units = nullptr;
        int result = file.NextText(record, &units);
        if (result != 0)
            return result;
        // UTF-16LE on a little-endian machine: the units are taken as they stand.
        std::u16string_view text(reinterpret_cast<const char16_t*>(units), ReadU32(record + 8));
        try {
            if (!table.Append(ReadU32(record), std::string_view(), text))
                return -8;
            textKeys.push_back(ReadU32(record));
        } catch (const std::bad_alloc&) {
            return -8;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        unsigned char record[kNameRecordHeaderSize];
        const unsigned char* bytes = nullptr;
        int result = file.NextName(record, &bytes);
        if (result != 0)
            return result;
        uint32_t length = ReadU32(record + 4);
        if (namePool.size() + length > kLargestNamePool)
            return -12;
        try {
            names.push_back({ReadU32(record), length, static_cast<uint32_t>(namePool.size())});
            namePool.append(reinterpret_cast<const char*>(bytes), length);
        } catch (const std::bad_alloc&) {
            return -12;
        }
    }
    return 0;
}

}  // namespace

bool UnicodeTable::Store(std::string_view name, std::u16string_view text, Slot& slot) {
    if (text.size() >= kLargestTextLength || name.size() >= kLargestNameLength ||
        names_.size() + name.size() > kLargestNamePool)
        return false;
    try {
        // Room first, so that a failure leaves both pools as they were.
        if (texts_.capacity() - texts_.size() < text.size())
            texts_.reserve(std::max(texts_.size() + text.size(), 2 * texts_.capacity()));
        if (names_.capacity() - names_.size() < name.size())
            names_.reserve(std::max(names_.size() + name.size(), 2 * names_.capacity()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    slot.textAt = texts_.size();
    slot.textUnits = static_cast<uint32_t>(text.size());
    // Copied as bytes: the units of a file's record stand at odd addresses.
    texts_.resize(texts_.size() + text.size());
    if (!text.empty())
        memcpy(&texts_[slot.textAt], static_cast<const void*>(text.data()), text.size() * 2);
    slot.nameAt = static_cast<uint32_t>(names_.size());
    slot.nameLength = static_cast<uint32_t>(name.size());
    names_.append(name.data(), name.size());
    return true;
}

bool UnicodeTable::Append(uint32_t index, std::string_view name, std::u16string_view text) {
    try {
        if (entries_.size() == entries_.capacity())
            entries_.reserve(std::max<size_t>(16, 2 * entries_.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    Slot slot{index, 0, 0, 0, 0};
    if (!Store(name, text, slot))
        return false;
    entries_.push_back(slot);
    return true;
}

// Takes the pool's live values together, in the order they stand, leaving
// out entry skip's (which is being replaced) and the dead space: in place
// when capacity is 0, else into a new pool of that capacity. False, with
// nothing changed, when memory for the order or the new pool runs out.
template <typename Char, typename At>
bool UnicodeTable::Compact(Pool<Char>& pool, size_t& dead, size_t capacity, size_t skip, At Slot::*at,
                           uint32_t Slot::*length) {
    try {
        if (capacity > 0) {
            Pool<Char> fresh;
            fresh.reserve(capacity);
            for (size_t e = 0; e < entries_.size(); ++e) {
                Slot& slot = entries_[e];
                size_t n = e == skip ? 0 : slot.*length;
                At from = slot.*at;
                slot.*at = static_cast<At>(fresh.size());
                fresh.append(pool.data() + from, n);
            }
            entries_[skip].*length = 0;
            pool.swap(fresh);
        } else {
            // Moving each value down over the space before it needs the
            // entries in the order their values stand.
            MemVector<uint32_t> order(entries_.size());
            for (size_t e = 0; e < order.size(); ++e) order[e] = static_cast<uint32_t>(e);
            std::sort(order.begin(), order.end(),
                      [&](uint32_t a, uint32_t b) { return entries_[a].*at < entries_[b].*at; });
            entries_[skip].*length = 0;
            size_t to = 0;
            for (uint32_t e : order) {
                Slot& slot = entries_[e];
                size_t n = slot.*length;
                if (n > 0 && static_cast<size_t>(slot.*at) != to)
                    memmove(&pool[to], &pool[slot.*at], n * sizeof(Char));
                slot.*at = static_cast<At>(to);
                to += n;
            }
            pool.resize(to);  // smaller: nothing is allocated
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    dead = 0;
    return true;
}

template <typename Char, typename At>
bool UnicodeTable::Replace(Pool<Char>& pool, size_t& dead, size_t largest, size_t i,
                           std::basic_string_view<Char> value, At Slot::*at, uint32_t Slot::*length) {
    Slot& slot = entries_[i];
    const size_t old = slot.*length, n = value.size();
    if (n <= old) {
        // Over the old value, which the new one may be part of.
        if (n > 0)
            memmove(&pool[slot.*at], value.data(), n * sizeof(Char));
        slot.*length = static_cast<uint32_t>(n);
        dead += old - n;
        return true;
    }
    const size_t live = pool.size() - dead - old;
    if (live + n > largest)
        return false;
    std::basic_string<Char> copy;  // outlives the pool's move: the value may be read from it
    if (pool.capacity() - pool.size() < n || pool.size() + n > largest) {
        // The pool moves, or its values do: a value taken from the pool
        // itself is copied first.
        const Char* begin = pool.data();
        if (!std::less<const Char*>()(value.data(), begin) && std::less<const Char*>()(value.data(), begin + pool.size())) {
            try {
                copy.assign(value);
            } catch (const std::bad_alloc&) {
                return false;
            }
            value = copy;
        }
        // The space of replaced values comes back in place once it is worth
        // a pass over the pool (an eighth of it), or whenever the pool cannot
        // grow; else the pool grows by an eighth, its live values only.
        const bool fitsInPlace = pool.capacity() - live >= n;
        const bool worthIt = dead + old >= pool.size() / 8;
        const size_t grown = live + n + (live + n) / 8 + 16;
        if (!(fitsInPlace && worthIt && Compact(pool, dead, 0, i, at, length)) &&
            !Compact(pool, dead, grown, i, at, length) && !(fitsInPlace && Compact(pool, dead, 0, i, at, length)))
            return false;
    } else {
        dead += old;
    }
    slot.*at = static_cast<At>(pool.size());
    pool.append(value.data(), n);  // within the capacity: nothing is allocated
    slot.*length = static_cast<uint32_t>(n);
    return true;
}

bool UnicodeTable::SetName(size_t i, std::string_view name) {
    if (name.size() >= kLargestNameLength)
        return false;
    return Replace(names_, deadNames_, kLargestNamePool, i, name, &Slot::nameAt, &Slot::nameLength);
}

bool UnicodeTable::SetText(size_t i, std::u16string_view text) {
    if (text.size() >= kLargestTextLength)
        return false;
    return Replace(texts_, deadTexts_, SIZE_MAX, i, text, &Slot::textAt, &Slot::textUnits);
}

size_t UnicodeTable::MemoryBytes() const {
    return entries_.capacity() * sizeof(Slot) + names_.capacity() + texts_.capacity() * sizeof(char16_t);
}

bool UnicodeTable::Reserve(size_t entries, size_t nameBytes, size_t textUnits) {
    try {
        entries_.reserve(entries_.size() + entries);
        names_.reserve(names_.size() + nameBytes);
        texts_.reserve(texts_.size() + textUnits);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void UnicodeTable::Clear() {
    deadNames_ = deadTexts_ = 0;
    decltype(entries_)().swap(entries_);
    decltype(names_)().swap(names_);
    decltype(texts_)().swap(texts_);
}

void UnicodeTable::Reorder(const std::vector<uint32_t>& order) {
    // Each cycle of the permutation moves round once; a done slot of the
    // copy of order points at itself.
    std::vector<uint32_t> from = order;
    for (size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start)
            continue;
        Slot first = entries_[start];
        size_t to = start;
        for (;;) {
            size_t source = from[to];
            from[to] = static_cast<uint32_t>(to);
            if (source == start)
                break;
            entries_[to] = entries_[source];
            to = source;
        }
        entries_[to] = first;
    }
}

int LoadUnicodeTable(const char* path, UnicodeTable& table) {
    table.Clear();
    StfRecordReader file;
    unsigned char header[kStfHeaderSize] = {};
    int result = file.Open(path, header);
    MemVector<uint32_t> textKeys;
    MemVector<NameRecord> names;
    NamePool namePool;
    if (result == 0)
        result = LoadRecords(file, table, textKeys, names, namePool);
    file.Close();
    if (result == 0) {
        // The texts and the names each in the exchange sort's order, then the
        // i-th name with the i-th text; the index shown is the name's.
        try {
            std::vector<uint32_t> order;
            SortOrder(textKeys, order);
            if (!order.empty())
                table.Reorder(order);
            MemVector<uint32_t>().swap(textKeys);
            MemVector<uint32_t> nameKeys(names.size());
            for (size_t i = 0; i < names.size(); ++i) nameKeys[i] = names[i].index;
            SortOrder(nameKeys, order);
            // The names stay where they were read; each entry points at its own.
            table.names_.swap(namePool);
            for (size_t p = 0; p < names.size(); ++p) {
                const NameRecord& name = names[order.empty() ? p : order[p]];
                UnicodeTable::Slot& slot = table.entries_[p];
                slot.index = name.index;
                slot.nameAt = name.at;
                slot.nameLength = name.length;
            }
        } catch (const std::bad_alloc&) {
            result = -8;
        }
    }
    if (result != 0)
        table.Clear();
    return result;
}

int UnicodeTableStream::Open(const char* path) {
    count_ = 0;
    unsigned char header[kStfHeaderSize];
    // First the whole file as loading would read it, both sections ascending.
    if (names_.Open(path, header) != 0)
        return 0;
    const int count = names_.Count();
    uint32_t last = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char record[kTextRecordHeaderSize];
        const unsigned char* units = nullptr;
        if (names_.NextText(record, &units) != 0 || (i > 0 && ReadU32(record) < last))
            return 0;
        last = ReadU32(record);
    }
    const size_t namesOffset = names_.Offset();
    for (int i = 0; i < count; ++i) {
        unsigned char record[kNameRecordHeaderSize];
        const unsigned char* bytes = nullptr;
        if (names_.NextName(record, &bytes) != 0 || (i > 0 && ReadU32(record) < last))
            return 0;
        last = ReadU32(record);
    }
    // Then one reader on the texts and one on the names, side by side.
    if (texts_.Open(path, header) != 0 || !names_.Seek(namesOffset))
        return 0;
    count_ = static_cast<size_t>(count);
    return 1;
}

bool UnicodeTableStream::Next(UnicodeEntry& entry) {
    unsigned char textRecord[kTextRecordHeaderSize], nameRecord[kNameRecordHeaderSize];
    const unsigned char* units = nullptr;
    const unsigned char* bytes = nullptr;
    if (texts_.NextText(textRecord, &units) != 0 || names_.NextName(nameRecord, &bytes) != 0)
        return false;
    try {
        text_.resize(ReadU32(textRecord + 8));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!text_.empty())
        memcpy(&text_[0], units, text_.size() * 2);
    entry.index = ReadU32(nameRecord);
    entry.name = std::string_view(reinterpret_cast<const char*>(bytes), ReadU32(nameRecord + 4));
    entry.text = text_;
    return true;
}

const char* UnicodeTableLoadError(int result) {
    switch (result) {
    case 0: return "";
    case -1: return "ファイルを開けません";
    case -2: return "ファイルが空か、ヘッダーが途中で切れています";
    case -3: return "STF ファイルではありません";
    case -4: case -7: return "テキストの部分が途中で切れています";
    case -9: case -11: return "名前の部分が途中で切れています";
    case -5: case -10: return "どのテーブルにも入らない大きさのレコードがあるか、メモリーが足りません";
    default: return "メモリーが足りません";
    }
}

int WriteUnicodeTable(const UnicodeTable& table, const char* path) {
    return WriteUnicodeEntries(table.Count(), [&](size_t i) { return table.Entry(i); }, path);
}

bool StfReadersTake(uint64_t entries, uint64_t longestTextUnits, uint64_t fileBytes) {
    return entries < 0x7FFFFFFF && longestTextUnits < kLargestTextLength && fileBytes <= kLargestFile;
}

namespace {

// Whether the readers take the file of these entries.
bool EntriesFit(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt) {
    if (count >= 0x7FFFFFFF)
        return false;
    uint64_t fileBytes = kStfHeaderSize, longestText = 0;
    for (size_t i = 0; i < count; ++i) {
        const UnicodeEntry entry = entryAt(i);
        fileBytes += kTextRecordHeaderSize + 2 * uint64_t{entry.text.size()} + kNameRecordHeaderSize + entry.name.size();
        longestText = std::max<uint64_t>(longestText, entry.text.size());
    }
    return StfReadersTake(count, longestText, fileBytes);
}

// The records into the open file, not yet committed: 0, or -4. With a
// hasher, every byte written goes through it too.
int WriteRecords(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, ReplacingFile& file,
                 FingerprintHasher* hasher) {
    // Records gather in a buffer that goes out a megabyte at a time.
    std::string buffer;
    const size_t kChunk = 1 << 20;
    auto flush = [&] {
        if (hasher)
            hasher->Add(buffer.data(), buffer.size());
        for (size_t at = 0; at < buffer.size(); at += kChunk)
            file.Write(buffer.data() + at, static_cast<int>(std::min(kChunk, buffer.size() - at)));
        buffer.clear();
    };
    try {
        buffer.reserve(2 * kChunk);
        unsigned char header[kStfHeaderSize] = {kStfMagic0, kStfMagic1, 0x00, 0x00, 0x01};
        WriteU32(header + 5, static_cast<uint32_t>(count) + 1);
        WriteU32(header + kStfCountOffset, static_cast<uint32_t>(count));
        buffer.append(reinterpret_cast<const char*>(header), kStfHeaderSize);
        for (size_t i = 0; i < count; ++i) {
            const UnicodeEntry entry = entryAt(i);
            std::u16string_view text = entry.text;
            unsigned char record[kTextRecordHeaderSize];
            WriteU32(record, entry.index);
            WriteU32(record + 4, kReservedField);
            WriteU32(record + 8, static_cast<uint32_t>(text.size()));
            buffer.append(reinterpret_cast<const char*>(record), kTextRecordHeaderSize);
            buffer.append(reinterpret_cast<const char*>(text.data()), text.size() * 2);
            if (buffer.size() >= kChunk)
                flush();
        }
        for (size_t i = 0; i < count; ++i) {
            const UnicodeEntry entry = entryAt(i);
            std::string_view name = entry.name;
            unsigned char record[kNameRecordHeaderSize];
            WriteU32(record, entry.index);
            WriteU32(record + 4, static_cast<uint32_t>(name.size()));
            buffer.append(reinterpret_cast<const char*>(record), kNameRecordHeaderSize);
            buffer.append(name.data(), name.size());
            if (buffer.size() >= kChunk)
                flush();
        }
        flush();
    } catch (const std::bad_alloc&) {
        return -4;  // the temporary file goes with the ReplacingFile
    }
    return file.Failed() ? -4 : 0;
}

}  // namespace

int WriteUnicodeEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const char* path) {
    return WriteUnicodeEntries(count, entryAt, path, nullptr);
}

int WriteUnicodeEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const char* path,
                        const std::function<bool(const FileFingerprint&)>& beforeReplace) {
    if (!EntriesFit(count, entryAt))
        return -5;
    ReplacingFile file;
    if (!file.Open(path))
        return -3;
    FingerprintHasher hasher;
    // A short write or a failed flush ends here, before the target is touched.
    if (int result = WriteRecords(count, entryAt, file, beforeReplace ? &hasher : nullptr))
        return result;
    // The bytes go to the disk before anything is put in place on their account.
    if (beforeReplace && fflush(file.file.stream) != 0)
        return -4;
    if (beforeReplace && !beforeReplace(hasher.Finish()))
        return -6;  // the temporary file goes with the ReplacingFile
    return file.Commit() ? 0 : -4;
}

int WriteUnicodeEntriesInto(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, ReplacingFile& file,
                            FileFingerprint* written) {
    if (!EntriesFit(count, entryAt))
        return -5;
    FingerprintHasher hasher;
    if (int result = WriteRecords(count, entryAt, file, written ? &hasher : nullptr))
        return result;
    if (written) {
        if (fflush(file.file.stream) != 0)
            return -4;
        *written = hasher.Finish();
    }
    return 0;
}
