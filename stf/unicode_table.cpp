// Loads and writes STF files with their texts as UTF-16, through the same
// record reader, exchange-sort order and replacing file as the ANSI table.
#include "stf/unicode_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/file_stream.h"
#include "stf/exchange_order.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"

namespace {

// Entries reserved before the count is proved by the records read: a header
// may claim two billion entries in a file of twenty bytes.
const int kFirstReservation = 1 << 20;

bool IsAscending(const std::vector<uint32_t>& keys) {
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i - 1] > keys[i])
            return false;
    return true;
}

// Where the exchange sort takes each position from; empty when the keys are
// in order already, which is how every writer saves tables.
void SortOrder(const std::vector<uint32_t>& keys, std::vector<uint32_t>& order) {
    order.clear();
    if (IsAscending(keys))
        return;
    order.resize(keys.size());
    if (ExchangeSortOrder(keys.data(), static_cast<int>(keys.size()), order.data()) == 1)
        return;
    // No memory for the quick way: the sort itself, slow but the same order.
    std::vector<uint32_t> sorted = keys;
    for (size_t p = 0; p < order.size(); ++p) order[p] = static_cast<uint32_t>(p);
    for (size_t i = 0; i < sorted.size(); ++i)
        for (size_t j = i + 1; j < sorted.size(); ++j)
            if (sorted[i] > sorted[j]) {
                std::swap(sorted[i], sorted[j]);
                std::swap(order[i], order[j]);
            }
}

int LoadRecords(StfRecordReader& file, UnicodeTable& table, std::vector<uint32_t>& textKeys,
                std::vector<uint32_t>& nameKeys, std::vector<std::string>& names) {
    const int count = file.Count();
    try {
        table.entries.reserve(std::min(count, kFirstReservation));
        textKeys.reserve(std::min(count, kFirstReservation));
    } catch (const std::bad_alloc&) {
        return -8;
    }
    for (int i = 0; i < count; ++i) {
        unsigned char record[kTextRecordHeaderSize];
        const unsigned char* units = nullptr;
        int result = file.NextText(record, &units);
        if (result != 0)
            return result;
        try {
            table.entries.emplace_back();
            textKeys.push_back(ReadU32(record));
            std::u16string& text = table.entries.back().text;
            text.resize(ReadU32(record + 8));
            if (!text.empty())
                memcpy(&text[0], units, text.size() * 2);  // UTF-16LE on a little-endian machine
        } catch (const std::bad_alloc&) {
            return -8;
        }
    }
    try {
        names.reserve(std::min(count, kFirstReservation));
        nameKeys.reserve(std::min(count, kFirstReservation));
    } catch (const std::bad_alloc&) {
        return -12;
    }
    for (int i = 0; i < count; ++i) {
        unsigned char record[kNameRecordHeaderSize];
        const unsigned char* bytes = nullptr;
        int result = file.NextName(record, &bytes);
        if (result != 0)
            return result;
        try {
            nameKeys.push_back(ReadU32(record));
            names.emplace_back(reinterpret_cast<const char*>(bytes), ReadU32(record + 4));
        } catch (const std::bad_alloc&) {
            return -12;
        }
    }
    return 0;
}

// Pairs the i-th name with the i-th text after each list is sorted on its
// own, as the ANSI table does; the index shown is the name's.
int PairSorted(UnicodeTable& table, const std::vector<uint32_t>& textKeys, const std::vector<uint32_t>& nameKeys,
               std::vector<std::string>& names) {
    std::vector<uint32_t> textOrder, nameOrder;
    try {
        SortOrder(textKeys, textOrder);
        SortOrder(nameKeys, nameOrder);
        if (!textOrder.empty()) {
            std::vector<UnicodeEntry> sorted(table.entries.size());
            for (size_t p = 0; p < sorted.size(); ++p)
                sorted[p].text = std::move(table.entries[textOrder[p]].text);
            table.entries.swap(sorted);
        }
    } catch (const std::bad_alloc&) {
        return -8;
    }
    for (size_t p = 0; p < table.entries.size(); ++p) {
        size_t from = nameOrder.empty() ? p : nameOrder[p];
        table.entries[p].index = nameKeys[from];
        table.entries[p].name = std::move(names[from]);
    }
    return 0;
}

}  // namespace

int LoadUnicodeTable(const char* path, UnicodeTable& table) {
    table.entries.clear();
    StfRecordReader file;
    unsigned char header[kStfHeaderSize] = {};
    int result = file.Open(path, header);
    std::vector<uint32_t> textKeys, nameKeys;
    std::vector<std::string> names;
    if (result == 0)
        result = LoadRecords(file, table, textKeys, nameKeys, names);
    file.Close();
    if (result == 0)
        result = PairSorted(table, textKeys, nameKeys, names);
    if (result != 0)
        table.entries.clear();
    return result;
}

const char* UnicodeTableLoadError(int result) {
    switch (result) {
    case 0: return "";
    case -1: return "cannot open the file";
    case -2: return "the file is empty or its header is cut short";
    case -3: return "not an STF file";
    case -4: case -7: return "the texts section is cut short";
    case -9: case -11: return "the names section is cut short";
    case -5: case -10: return "a record is larger than any table can hold, or memory ran out";
    default: return "memory ran out";
    }
}

int WriteUnicodeTable(const UnicodeTable& table, const char* path) {
    const size_t count = table.entries.size();
    if (count >= 0x7FFFFFFF)
        return -5;
    for (const UnicodeEntry& entry : table.entries)
        if (entry.text.size() >= kLargestTextLength || entry.name.size() >= kLargestNameLength)
            return -5;
    ReplacingFile file;
    if (!file.Open(path))
        return -3;
    unsigned char header[kStfHeaderSize] = {kStfMagic0, kStfMagic1, 0x00, 0x00, 0x01};
    WriteU32(header + 5, static_cast<uint32_t>(count) + 1);
    WriteU32(header + kStfCountOffset, static_cast<uint32_t>(count));
    file.Write(header, kStfHeaderSize);
    for (const UnicodeEntry& entry : table.entries) {
        unsigned char record[kTextRecordHeaderSize];
        WriteU32(record, entry.index);
        WriteU32(record + 4, kReservedField);
        WriteU32(record + 8, static_cast<uint32_t>(entry.text.size()));
        file.Write(record, kTextRecordHeaderSize);
        if (!entry.text.empty())  // a text larger than an int was refused above
            file.Write(entry.text.data(), static_cast<int>(entry.text.size() * 2));
    }
    for (const UnicodeEntry& entry : table.entries) {
        unsigned char record[kNameRecordHeaderSize];
        WriteU32(record, entry.index);
        WriteU32(record + 4, static_cast<uint32_t>(entry.name.size()));
        file.Write(record, kNameRecordHeaderSize);
        if (!entry.name.empty())
            file.Write(entry.name.data(), static_cast<int>(entry.name.size()));
    }
    // A short write or a failed flush ends here, before the target is touched.
    return file.Commit() ? 0 : -4;
}
