/*
 * Keeps the workbench's unsaved edits as one text line per edit beside the table. JournalRecord
 * writes an edit as space-separated hex fields, followed by an FNV-1a check of everything before
 * it. AppendJournal adds one such line, and RewriteJournal replaces the whole file, or deletes it
 * when no edits remain. ReadJournal loads the bytes and passes them to ReadJournalRecords. That
 * function parses each line with ParseRecord, counts lines that fail, and keeps only the latest
 * edit for each position, index and name.
 */
#include "quillkit/serve/journal.h"

#include <cstdint>
#include <map>
#include <tuple>

#include "common/file_stream.h"
#include "platform/platform.h"

namespace {
const char kHex[] = "0123456789abcdef";

// The same 64-bit FNV-1a runs when a record is written and when it is read, so changing it would
// make every existing line fail its check.
uint64_t Check(const char* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<unsigned char>(bytes[i]);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Writes the low 4*digits bits, most significant digit first; for example, value 0x2a with 4
// digits appends "002a".
void AppendHex(std::string& out, uint64_t value, int digits) {
    for (int k = digits - 1; k >= 0; --k)
        out += kHex[(value >> (4 * k)) & 15];
}

// Texts and names go as hex (of UTF-16 code units, of bytes): any text, a
// lone surrogate or a line break included, stays on its line. "-" is empty.
void AppendUnits(std::string& out, std::u16string_view text) {
    if (text.empty()) out += '-';
    for (char16_t unit : text) AppendHex(out, unit, 4);
}
void AppendBytes(std::string& out, std::string_view bytes) {
    if (bytes.empty()) out += '-';
    for (char byte : bytes) AppendHex(out, static_cast<unsigned char>(byte), 2);
}

// Accepts 1 to 16 lowercase hex digits only, which is what AppendHex writes; uppercase is
// rejected, and "00ff" gives 255.
bool ParseHex(std::string_view text, uint64_t* value) {
    if (text.empty() || text.size() > 16) return false;
    *value = 0;
    for (char c : text) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        *value = *value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}
// "-" stands for an empty text, as AppendUnits writes it; otherwise each four digits are one code
// unit, so a length not divisible by four fails.
bool ParseUnits(std::string_view text, std::u16string* out) {
    out->clear();
    if (text == "-") return true;
    if (text.empty() || text.size() % 4) return false;
    uint64_t unit;
    for (size_t at = 0; at < text.size(); at += 4) {
        if (!ParseHex(text.substr(at, 4), &unit)) return false;
        *out += static_cast<char16_t>(unit);
    }
    return true;
}
bool ParseBytes(std::string_view text, std::string* out) {
    out->clear();
    if (text == "-") return true;
    if (text.empty() || text.size() % 2) return false;
    uint64_t byte;
    for (size_t at = 0; at < text.size(); at += 2) {
        if (!ParseHex(text.substr(at, 2), &byte)) return false;
        *out += static_cast<char>(byte);
    }
    return true;
}

// "edit ENTRY INDEX NAME BEFORE AFTER CHECK", CHECK over what precedes " CHECK".
bool ParseRecord(std::string_view line, JournalEdit* edit) {
    // The check is the last field and covers every byte before its space, so a line damaged or cut
    // anywhere fails here before any field is parsed.
    size_t space = line.rfind(' ');
    uint64_t check, entry, index;
    if (space == std::string_view::npos || !ParseHex(line.substr(space + 1), &check) ||
        check != Check(line.data(), space))
        return false;
    std::vector<std::string_view> fields;
    std::string_view rest = line.substr(0, space);
    // Splits on single spaces; two spaces in a row give an empty field, which the hex parsers
    // reject.
    for (size_t at = 0;;) {
        size_t end = rest.find(' ', at);
        fields.push_back(rest.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) break;
        at = end + 1;
    }
    // The index field may hold up to 16 digits, so it is bounded to 32 bits before the narrowing
    // below.
    if (fields.size() != 6 || fields[0] != "edit" || !ParseHex(fields[1], &entry) || !ParseHex(fields[2], &index) ||
        index > UINT32_MAX || !ParseBytes(fields[3], &edit->name) || !ParseUnits(fields[4], &edit->before) ||
        !ParseUnits(fields[5], &edit->after))
        return false;
    edit->entry = static_cast<size_t>(entry);
    edit->index = static_cast<uint32_t>(index);
    return true;
}
}  // namespace

std::string JournalPathFor(const std::string& table) { return table + ".journal"; }

std::string JournalRecord(const JournalEdit& edit) {
    std::string out = "edit ";
    AppendHex(out, edit.entry, 8);
    out += ' ';
    AppendHex(out, edit.index, 8);
    out += ' ';
    AppendBytes(out, edit.name);
    out += ' ';
    AppendUnits(out, edit.before);
    out += ' ';
    AppendUnits(out, edit.after);
    uint64_t check = Check(out.data(), out.size());
    out += ' ';
    AppendHex(out, check, 16);
    out += '\n';
    return out;
}

std::vector<JournalEdit> ReadJournalRecords(const std::string& bytes, size_t* skipped) {
    std::vector<JournalEdit> edits;
    // Each key maps to the position of its latest record; an earlier record is marked with
    // SIZE_MAX and removed in the second pass, so records A, B, A' keep B then A'.
    std::map<std::tuple<size_t, uint32_t, std::string>, size_t> last;  // -> position in edits
    size_t bad = 0;
    for (size_t at = 0; at < bytes.size();) {
        size_t end = bytes.find('\n', at);
        // A last line without '\n' is counted as skipped even if its text would parse.
        if (end == std::string::npos) {
            ++bad;  // the last line, torn before its end
            break;
        }
        JournalEdit edit;
        if (ParseRecord(std::string_view(bytes).substr(at, end - at), &edit)) {
            auto key = std::make_tuple(edit.entry, edit.index, edit.name);
            auto found = last.find(key);
            if (found != last.end()) edits[found->second].entry = SIZE_MAX;  // replaced: dropped below
            last[key] = edits.size();
            edits.push_back(std::move(edit));
        } else {
            ++bad;
        }
        at = end + 1;
    }
    std::vector<JournalEdit> kept;
    for (JournalEdit& edit : edits)
        if (edit.entry != SIZE_MAX) kept.push_back(std::move(edit));
    if (skipped) *skipped = bad;
    return kept;
}

bool AppendJournal(const std::string& path, const JournalEdit& edit) {
    FileStream file;
    if (!file.Open(path.c_str(), "ab")) return false;
    std::string record = JournalRecord(edit);
    // The record is reported as kept only when every byte was written and Finish returns 1; Finish
    // runs even after a short write.
    bool whole = file.Write(record.data(), static_cast<int>(record.size())) == static_cast<int>(record.size());
    return file.Finish() == 1 && whole;
}

bool RewriteJournal(const std::string& path, const std::vector<JournalEdit>& edits) {
    // With no edits, an absent journal is already right, and an existing one must be deleted.
    if (edits.empty())
        return !PlatformPathExists(path.c_str()) || PlatformDeleteFile(path.c_str()) == 1;
    ReplacingFile file;
    if (!file.Open(path.c_str())) return false;
    for (const JournalEdit& edit : edits) {
        std::string record = JournalRecord(edit);
        file.Write(record.data(), static_cast<int>(record.size()));
    }
    // Individual writes are not checked in the loop; Failed() catches any of them before Commit
    // puts the file in place.
    return !file.Failed() && file.Commit() == 1;
}

bool ReadJournal(const std::string& path, std::vector<JournalEdit>* edits, std::string* message, size_t* skipped) {
    edits->clear();
    if (skipped) *skipped = 0;
    // An absent journal is no error: the edits stay empty and the result is true.
    if (!PlatformPathExists(path.c_str())) return true;
    FileStream file;
    if (!file.Open(path.c_str(), "rb")) {
        *message = path + ": 読めません";
        return false;
    }
    std::string bytes;
    char buffer[65536];
    // Reads in 64 KiB pieces until Read returns zero or less; ferror then tells a read error apart
    // from end of file.
    for (int n; (n = file.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<size_t>(n));
    if (ferror(file.stream)) {
        *message = path + ": 読めません";
        return false;
    }
    *edits = ReadJournalRecords(bytes, skipped);
    return true;
}
