// Writes rows as one STF file: header, a text record per row, a name record
// per row, both in row order.
#include "stf/stf_writer.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/file_stream.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "common/unicode.h"
#include "platform/platform.h"
#include "stf/loss_lines.h"
#include "stf/program_profile.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"

namespace {

// The fields of one row, split at the field delimiter.
struct RowFields {
    int index;
    const char* name;
    int nameLength;   // up to the next delimiter; -1 when none follows the name
    const char* value;
};

// Position of the next delimiter at or after `from`, stepping over
// double-byte characters; -1 when there is none.
int NextDelimiter(const char* row, int from, int delimiter) {
    int found = FindDelimiter(row + from, delimiter, 0, 0);
    return found < 0 ? -1 : from + found;
}

// The same in UTF-8, where no byte of a character looks like a delimiter,
// and a byte that would lead a double-byte character in the code page does not.
int NextUtf8Delimiter(const char* row, int from, int delimiter) {
    const char* found = strchr(row + from, delimiter);
    return found && delimiter ? static_cast<int>(found - row) : -1;
}

RowFields SplitRow(const char* row, TextEncoding encoding = kTextAnsi) {
    RowFields fields;
    fields.index = ParseDecimal(row);
    auto next = encoding == kTextUtf8 ? NextUtf8Delimiter : NextDelimiter;
    int first = next(row, 0, g_fieldDelimiter);
    int nameStart = first < 0 ? 0 : first + 1;
    int second = first < 0 ? -1 : next(row, nameStart, g_fieldDelimiter);
    fields.name = row + nameStart;
    fields.nameLength = second < 0 ? -1 : second - nameStart;
    fields.value = second < 0 ? row : row + second + 1;
    return fields;
}

// The message for a row whose index does not fit: the row's first bytes.
void ShowIndexOutOfRange(const char* row) {
    char shown[40];
    int length = 0;
    while (length < static_cast<int>(sizeof shown) - 1 && row[length] && row[length] != g_fieldDelimiter &&
           static_cast<unsigned char>(row[length]) < 0x80)
        ++length;
    memcpy(shown, row, static_cast<size_t>(length));
    shown[length] = '\0';
    char message[256];
    snprintf(message, sizeof message, kMsgIndexOutOfRange, shown);
    ShowError(message);
}

// Whether a conversion from the code page made U+30FB of bytes other than
// that character's own (81 45): a lead byte without a valid second byte, or
// a pair that names no character. Such bytes cannot come back.
bool HasMalformedAnsi(const char* text, int length, const uint16_t* wide, int units) {
    int dots = 0;
    for (int i = 0; i < units; ++i)
        dots += wide[i] == 0x30FB;
    if (dots == 0)
        return false;
    int own = 0;
    for (int i = 0; i < length;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsSjisLeadByte(c) && i + 1 < length && text[i + 1] != '\0') {
            own += c == 0x81 && static_cast<unsigned char>(text[i + 1]) == 0x45;
            i += 2;
        } else {
            ++i;
        }
    }
    return dots > own;
}

const char* RowAt(const BlockList& rows, int position) {
    const char* row = rows.GetAt(position);
    return row ? row : "";
}

// Creates the directories of path that do not exist yet. Separators are
// found outside double-byte characters, so a second byte 0x5C inside a
// Japanese directory name never cuts it. 0 only when memory runs out.
int CreateOutputDirectories(const char* path) {
    TextBuffer copy;
    if (!copy.SetString(path))
        return 0;
    char* dir = copy.data;
    // The last separator after the first byte: backslash first, then slash.
    int cut = -1;
    for (int want : {'\\', '/'}) {
        for (int at = NextDelimiter(dir, 0, want); at >= 0; at = NextDelimiter(dir, at + 1, want))
            if (at >= 1)
                cut = at;
        if (cut >= 0)
            break;
    }
    if (cut < 0)
        return 1;
    dir[cut] = '\\';
    dir[cut + 1] = '\0';

    for (int i = 0;; ++i) {
        char c = dir[i];
        if (c != '\0' && c != '\\' && c != '/') {
            if (IsSjisLeadByte(c) && dir[i + 1])
                ++i;
            continue;
        }
        dir[i] = '\0';
        bool exists = (i == 0 && PlatformEmptyPrefixIsRoot()) || PlatformPathExists(dir);
        if (!exists && !PlatformCreateDirectory(dir))
            return 1;  // what could not be made shows when the file is opened
        if (c == '\0')
            return 1;
        dir[i] = '\\';
    }
}

// Replaces every "<br>" and then every "<BR>" by CR LF, in place, in one
// pass: a CR LF put in never completes a tag, so the second replacement finds
// what it would have found in the text as it was. The new length.
int FoldBreakTags(char* text, int length) {
    int out = 0;
    int in = 0;
    for (const char* less; (less = static_cast<const char*>(memchr(text + in, '<', length - in)));) {
        int at = static_cast<int>(less - text);
        if (at + 4 > length)
            break;
        if (memcmp(less, "<br>", 4) != 0 && memcmp(less, "<BR>", 4) != 0) {
            at += 1;  // a "<" that starts no tag is copied like any byte
            memmove(text + out, text + in, at - in);
            out += at - in;
            in = at;
            continue;
        }
        memmove(text + out, text + in, at - in);
        out += at - in;
        text[out++] = '\r';
        text[out++] = '\n';
        in = at + 4;
    }
    memmove(text + out, text + in, length - in);
    out += length - in;
    text[out] = '\0';
    return out;
}

// Reused working buffers, so that a table of a million rows does not
// allocate twice per row.
struct ValueScratch {
    TextBuffer copy;
    TextBuffer utf16;
};

// Converts a row's value into UTF-16LE with real line breaks; the code units
// or a negative result after its message. In UTF-8 *exact turns false for
// malformed bytes.
int ConvertValue(const char* value, ValueScratch& scratch, int* units, TextEncoding encoding = kTextAnsi,
                 bool* exact = nullptr) {
    int length = TextLength(value);
    // Most values hold no "<" at all, and then neither a tag to fold. (UTF-8
    // needs no more room than a unit a byte, whatever the count.)
    bool anyLessThan = memchr(value, '<', length) != nullptr;
    int lessThans = anyLessThan ? CountDelimiters(value, '<') : 0;
    long long wideBytes = 3LL * length + 2LL * lessThans + 4;
    if (scratch.copy.length < length + 1 && !scratch.copy.Resize(length + 1, 0)) {
        ShowError(kMsgNoMemory1);
        return -5;
    }
    // The UTF-16 text goes behind room for its record's header, so that the
    // record is written in one go.
    long long bufferBytes = wideBytes + kTextRecordHeaderSize;
    if (bufferBytes > 0x7FFFFFFE ||
        (scratch.utf16.length < bufferBytes && !scratch.utf16.Resize(static_cast<int>(bufferBytes), 0))) {
        ShowError(kMsgNoMemory2);
        return -6;
    }
    const char* text = value;
    int shrunk = length;
    if (anyLessThan) {
        memcpy(scratch.copy.data, value, static_cast<size_t>(length) + 1);
        shrunk = FoldBreakTags(scratch.copy.data, length);
        text = scratch.copy.data;
    }
    uint16_t* wide = reinterpret_cast<uint16_t*>(scratch.utf16.data + kTextRecordHeaderSize);
    if (encoding == kTextUtf8)
        *units = DecodeUtf8(text, shrunk, wide, exact);
    else
        *units = shrunk > 0 ? PlatformAnsiToWide(text, shrunk, wide, static_cast<int>(wideBytes / 2)) : 0;
    if (encoding != kTextUtf8 && exact && HasMalformedAnsi(text, shrunk, wide, *units))
        *exact = false;
    return 0;
}

// A UTF-8 name as code page 932 bytes in out; false when it cannot be named
// exactly (the bytes are then those of the plain conversion) or memory runs out.
bool Utf8NameToAnsi(const char* name, int length, TextBuffer& wide, TextBuffer& out, int* outLength) {
    *outLength = 0;
    if (length <= 0)
        return true;
    if (length > 0x3FFFFFF0 || (wide.length < 2 * length + 2 && !wide.Resize(2 * length + 2, 0)) ||
        (out.length < 2 * length + 1 && !out.Resize(2 * length + 1, 0)))
        return false;
    bool exact = true;
    uint16_t* units = reinterpret_cast<uint16_t*>(wide.data);
    int n = DecodeUtf8(name, length, units, &exact);
    bool converted = false;
    *outLength = n > 0 ? PlatformWideToAnsiChecked(units, n, out.data, 2 * length + 1, &converted) : 0;
    return exact && converted;
}

}  // namespace

int WriteStfFile(const BlockList& rows, const char* path, TextEncoding encoding, int* entriesLost,
                 const KeptEntries* kept) {
    if (entriesLost)
        *entriesLost = 0;
    if (!rows.blocks || !rows.lengths || rows.count < 1) {
        ShowError(kMsgNoData);
        return -1;
    }
    const ProgramProfile& program = CurrentProgram();
    TextBuffer resolved;
    if (program.resolveOutputPath) {
        int result = program.resolveOutputPath(path, resolved);
        if (result == kResolveNotExact) {
            // Never written under another name than the one asked for.
            char message[kPathBufferSize];
            snprintf(message, sizeof message, kMsgPathNotShiftJis, path ? path : "");
            ShowError(message);
            return -3;
        }
        if (result == kResolveNoDirectory) {
            if (program.showPathWhenOutputFails)
                ShowError(path ? path : "");
            ShowError(kMsgCannotCreateOutput);
            return -3;
        }
        if (result != 1) {
            ShowError(kMsgNoMemory);
            return -2;
        }
        path = resolved.Text();
    }
    if (!path)
        path = "";

    if (!CreateOutputDirectories(path)) {
        ShowError(kMsgNoMemory);
        return -2;
    }

    ReplacingFile file;
    if (!file.Open(path)) {
        if (program.showPathWhenOutputFails)
            ShowError(path);
        ShowError(kMsgCannotCreateOutput);
        return -3;
    }

    const int count = rows.count;
    unsigned char header[kStfHeaderSize] = {kStfMagic0, kStfMagic1, 0x00, 0x00, 0x01};
    WriteU32(header + 5, static_cast<uint32_t>(count) + 1);
    WriteU32(header + kStfCountOffset, static_cast<uint32_t>(count));
    GatheredOutput output(file);
    if (!output.Put(header, kStfHeaderSize)) {
        ShowError(kMsgOutputFailed);
        return -4;
    }

    // A byte per row, had only once a row of a UTF-8 file is found lost.
    TextBuffer lostRows;
    int unrecorded = 0;  // without memory for the bytes, still counted
    auto markLost = [&](int i) {
        if (lostRows.data || lostRows.Resize(count, 0))
            lostRows.data[i] = 1;
        else
            ++unrecorded;
    };
    ValueScratch scratch;
    for (int i = 0; i < count; ++i) {
        int rowLength = 0;
        const char* row = rows.GetAt(i, &rowLength);
        if (!row)
            row = "";
        bool fits = true;
        ParseDecimal(row, &fits);
        if (!fits) {
            ShowIndexOutOfRange(row);
            return -8;
        }
        RowFields fields = SplitRow(row, encoding);
        KeptEntry keptEntry = kept ? kept->At(i) : KeptEntry{};
        // A NUL inside the row's bytes ends the row there: what follows it is lost.
        if (!keptEntry.text && !keptEntry.value && rowLength > TextLength(row))
            markLost(i);
        if (keptEntry.text) {
            unsigned char record[kTextRecordHeaderSize];
            int units = keptEntry.textUnits > 0 ? keptEntry.textUnits : 0;
            WriteU32(record, static_cast<uint32_t>(fields.index));
            WriteU32(record + 4, kReservedField);
            WriteU32(record + 8, static_cast<uint32_t>(units));
            output.Put(record, kTextRecordHeaderSize);
            output.Put(keptEntry.text, static_cast<size_t>(units) * 2);
            continue;
        }
        int units = 0;
        bool exact = true;
        int result = ConvertValue(keptEntry.value ? keptEntry.value : fields.value, scratch, &units, encoding, &exact);
        if (result != 0)
            return result;
        if (!exact)
            markLost(i);
        unsigned char* record = reinterpret_cast<unsigned char*>(scratch.utf16.data);
        WriteU32(record, static_cast<uint32_t>(fields.index));
        WriteU32(record + 4, kReservedField);
        WriteU32(record + 8, static_cast<uint32_t>(units));
        output.Put(record, kTextRecordHeaderSize + static_cast<size_t>(units) * 2);
    }

    TextBuffer wideName, ansiName;
    for (int i = 0; i < count; ++i) {
        RowFields fields = SplitRow(RowAt(rows, i), encoding);
        KeptEntry keptEntry = kept ? kept->At(i) : KeptEntry{};
        int length = fields.nameLength;
        if (keptEntry.name) {
            fields.name = keptEntry.name;
            length = keptEntry.nameLength > 0 ? keptEntry.nameLength : 0;
        } else if (length < 0) {
            length = program.checkNameWrites ? 0 : TextLength(fields.name);
        }
        const char* name = fields.name;
        // Kept names are the file's own bytes, whatever the rows' encoding.
        if (!keptEntry.name && encoding == kTextUtf8 && length > 0) {
            if (!Utf8NameToAnsi(name, length, wideName, ansiName, &length))
                markLost(i);
            name = ansiName.data ? ansiName.data : "";
        }
        unsigned char record[kNameRecordHeaderSize];
        WriteU32(record, static_cast<uint32_t>(fields.index));
        WriteU32(record + 4, static_cast<uint32_t>(length));
        output.Put(record, kNameRecordHeaderSize);
        bool written = length > 0 && output.Put(name, static_cast<size_t>(length));
        if (program.checkNameWrites && !written) {
            ShowError(kMsgOutputFailed);
            return -7;
        }
    }

    // Short writes and a failed flush end here, before the old file is touched.
    if (!output.Flush() || !file.Commit()) {
        ShowError(kMsgOutputFailed);
        return -4;
    }
    if (program.fileWritten)
        program.fileWritten(path);
    if (lostRows.data || unrecorded) {
        LossLines lines;
        int lost = unrecorded;
        for (int i = 0; lostRows.data && i < count; ++i) {
            if (!lostRows.data[i])
                continue;
            ++lost;
            RowFields fields = SplitRow(RowAt(rows, i), encoding);
            int length = fields.nameLength < 0 ? 0 : fields.nameLength;
            const char* name = fields.name;
            if (encoding == kTextUtf8) {
                Utf8NameToAnsi(fields.name, length, wideName, ansiName, &length);
                name = ansiName.data ? ansiName.data : "";
            }
            lines.Add(path, fields.index, name, length);
        }
        if (entriesLost)
            *entriesLost = lost;
    }
    return 0;
}
