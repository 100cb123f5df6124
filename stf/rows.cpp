// Rows of the loaded table and the save procedure shared by both programs.
#include "stf/rows.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "common/file_stream.h"
#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "common/unicode.h"
#include "platform/platform.h"
#include "stf/loss_lines.h"
#include "stf/program_profile.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

const char kRowFileHeader[] = "index\tname\tvalue\r\n";

namespace {

const char kLineEnd[] = "\r\n";
const char kBreak[] = "<br>";
const char kStfFilter[] = "STF files(*.stf)\0*.stf\0All Files(*.*)\0*.*\0";

}  // namespace

const char kRowFileFilter[] =
    "TXT files(*.txt)\0*.txt\0UTF-8 TXT files(*.txt)\0*.txt\0All Files(*.*)\0*.*\0";

namespace {

// The pieces of an entry's row: index, name and text.
struct EntryPieces {
    char index[12];
    int indexLength;
    const char* name;
    int nameLength;
    const char* text;
    int textLength;
    unsigned char loss;

    long long Length(int delimiterLength) const {
        return static_cast<long long>(indexLength) + 2LL * delimiterLength + nameLength + textLength;
    }
};

const long long kLongestRow = 0x7FFFFFFE;

// The index as "%d" writes it (4294967295 is -1); the number of bytes.
int FormatIndex(uint32_t index, char* out) {
    char digits[10];
    int count = 0;
    int32_t value = static_cast<int32_t>(index);
    uint32_t magnitude = value < 0 ? 0u - index : index;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int length = 0;
    if (value < 0)
        out[length++] = '-';
    while (count)
        out[length++] = digits[--count];
    out[length] = '\0';
    return length;
}

// Entries are mostly read one position after the other, while their blocks
// lie where the file had them: the blocks a few positions ahead are asked
// for early, so that a table out of order is not read one cache miss at a time.
// (In the function itself: a helper of its own would count as one without
// effects, and the compiler would drop its calls.)
const int kPrefetchAhead = 8;

// False when there is no name block at the position.
bool PiecesAt(int position, EntryPieces& pieces) {
#if defined(__GNUC__)
    for (const BlockList* list : {&g_stfTable.names, &g_stfTable.texts}) {
        if (position >= 0 && position < list->count - kPrefetchAhead && list->blocks) {
            if (const char* block = list->blocks[position + kPrefetchAhead]) {
                __builtin_prefetch(block);
                __builtin_prefetch(block + 64);
            }
        }
    }
#endif
    const char* nameBlock = g_stfTable.names.GetAt(position);
    if (!nameBlock)
        return false;
    const char* textBlock = g_stfTable.texts.GetAt(position);
    pieces.indexLength = FormatIndex(ReadU32(nameBlock), pieces.index);
    pieces.name = nameBlock + kNameBlockNameOffset;
    pieces.nameLength = TextLength(pieces.name);
    pieces.text = textBlock ? textBlock + kTextBlockTextOffset : "";
    pieces.textLength = TextLength(pieces.text);
    pieces.loss = TextLossAt(position) |
                  NameLoss(pieces.name, static_cast<int>(ReadU32(nameBlock + 4)), g_stfTable.encoding);
    return true;
}

// Writes index, delimiter, name, delimiter, text at out, which has room.
void CopyRow(const EntryPieces& pieces, const char* delimiter, int delimiterLength, char* out) {
    for (const auto& piece : {std::make_pair(static_cast<const char*>(pieces.index), pieces.indexLength),
                              std::make_pair(delimiter, delimiterLength),
                              std::make_pair(pieces.name, pieces.nameLength),
                              std::make_pair(delimiter, delimiterLength),
                              std::make_pair(pieces.text, pieces.textLength)}) {
        if (piece.second > 0)
            memcpy(out, piece.first, piece.second);
        out += piece.second;
    }
}

// Writes a row with every CR LF, lone LF and lone CR as "<br>", so that no
// entry is ever broken across two lines of a text file, which a reader would
// take for another row or a directive.
int WriteFoldedRow(ReplacingFile& file, const char* row, int length) {
    int start = 0;
    for (int i = start; i < length; ++i) {
        if (row[i] != '\r' && row[i] != '\n')
            continue;
        if (i > start && file.Write(row + start, i - start) != i - start)
            return 0;
        if (file.Write(kBreak, 4) != 4)
            return 0;
        if (row[i] == '\r' && i + 1 < length && row[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (length > start && file.Write(row + start, length - start) != length - start)
        return 0;
    return 1;
}

bool HasLineBreak(const char* row, int length) {
    return memchr(row, '\n', length) || memchr(row, '\r', length);
}

// Code page 932 bytes as UTF-8 into out, kept from call to call; the UTF-8
// text, or null when memory runs out.
const char* AnsiToUtf8(const char* text, int length, TextBuffer& wide, TextBuffer& out, int* outLength) {
    *outLength = 0;
    if (length <= 0)
        return "";
    if (length > 0x7FFFFFFE / 3)
        return nullptr;
    if ((wide.length < 2 * length + 2 && !wide.Resize(2 * length + 2, 0)) ||
        (out.length < 3 * length + 1 && !out.Resize(3 * length + 1, 0)))
        return nullptr;
    uint16_t* units = reinterpret_cast<uint16_t*>(wide.data);
    int n = PlatformAnsiToWide(text, length, units, length);
    *outLength = EncodeUtf8(units, n > 0 ? n : 0, out.data, nullptr);
    out.data[*outLength] = '\0';
    return out.data;
}

// UTF-8 bytes as code page 932 (its plain conversion) into out, kept from
// call to call; the text, or null when memory runs out.
const char* Utf8ToAnsi(const char* text, int length, TextBuffer& wide, TextBuffer& out, int* outLength) {
    *outLength = 0;
    if (length <= 0)
        return "";
    if (length > 0x3FFFFFF0 || (wide.length < 2 * length + 2 && !wide.Resize(2 * length + 2, 0)) ||
        (out.length < 2 * length + 1 && !out.Resize(2 * length + 1, 0)))
        return nullptr;
    uint16_t* units = reinterpret_cast<uint16_t*>(wide.data);
    int n = DecodeUtf8(text, length, units, nullptr);
    *outLength = n > 0 ? PlatformWideToAnsi(units, n, out.data, 2 * length + 1) : 0;
    out.data[*outLength] = '\0';
    return out.data;
}

// Asks for another destination when the path names an existing file.
// 1 when the path (possibly replaced) is to be written; 0 when cancelled, or
// when the chosen name cannot be kept (then noMemory is set). For a row text
// file, encoding preselects its file type and receives the one chosen (All
// Files keeps it).
int ChooseDestination(SaveFormat format, TextBuffer& path, bool* noMemory = nullptr,
                      TextEncoding* encoding = nullptr) {
    FileStream probe;
    if (!probe.Open(path.Text(), "rb"))
        return 1;
    probe.Close();

    char chosen[kPathBufferSize] = {0};
    const char* text = path.Text();
    int slash = FindDelimiter(text, '\\', 1, 0);
    if (slash < 0)
        slash = FindDelimiter(text, '/', 1, 0);
    const char* prefill = slash < 0 ? text : text + slash + 1;
    snprintf(chosen, sizeof chosen, "%s", prefill);

    FileDialog dialog = {};
    dialog.owner = g_ownerWindow;
    dialog.title = kTitleSameNameExists;
    dialog.filter = format == Stf ? kStfFilter : kRowFileFilter;
    dialog.defaultExtension = format == Stf ? "stf" : "txt";
    dialog.initialDirectory = g_moduleDir;
    dialog.flags = kSaveDialogFlags;
    dialog.fileName = chosen;
    dialog.fileNameSize = sizeof chosen;
    if (format == Text && encoding)
        dialog.filterIndex = *encoding == kTextUtf8 ? kRowFilterUtf8 : kRowFilterAnsi;
    if (!PlatformSaveFileDialog(&dialog))
        return 0;
    if (format == Text && encoding && dialog.filterIndex == kRowFilterAnsi)
        *encoding = kTextAnsi;
    if (format == Text && encoding && dialog.filterIndex == kRowFilterUtf8)
        *encoding = kTextUtf8;
    chosen[sizeof chosen - 1] = '\0';
    if (path.SetString(chosen))
        return 1;
    if (noMemory)
        *noMemory = true;
    return 0;
}

// Writes the header line: after the byte order mark in a UTF-8 file.
bool WriteRowFileHeader(ReplacingFile& file, TextEncoding encoding) {
    if (encoding == kTextUtf8 && file.Write(kUtf8Bom, kUtf8BomLength) != kUtf8BomLength)
        return false;
    return file.WriteString(kRowFileHeader) == TextLength(kRowFileHeader);
}

// A row in UTF-8 whose value is a kept text: the row's index and name (up to
// its second delimiter, converted) and the text's own code units, every
// character of them. Null when memory runs out.
const char* KeptRowToUtf8(const char* row, int length, const KeptEntry& kept, TextBuffer& wide, TextBuffer& out,
                          int* outLength) {
    int first = FindDelimiter(row, '\t', 0, 0);
    int second = first < 0 ? -1 : FindDelimiter(row + first + 1, '\t', 0, 0);
    int head = second < 0 ? length : first + 1 + second + 1;
    TextBuffer headUtf8;
    int headLength = 0;
    const char* converted = AnsiToUtf8(row, head, wide, headUtf8, &headLength);
    if (!converted)
        return nullptr;
    long long room = headLength + 3LL * kept.textUnits + 1;
    if (room > 0x7FFFFFFE || (out.length < room && !out.Resize(static_cast<int>(room), 0)))
        return nullptr;
    if (headLength > 0)
        memcpy(out.data, converted, static_cast<size_t>(headLength));
    // The kept bytes need not stand at an even address.
    if (kept.textUnits > 0 && (wide.length < 2 * kept.textUnits && !wide.Resize(2 * kept.textUnits, 0)))
        return nullptr;
    if (kept.textUnits > 0)
        memcpy(wide.data, kept.text, 2 * static_cast<size_t>(kept.textUnits));
    int text = kept.textUnits > 0
                   ? EncodeUtf8(reinterpret_cast<const uint16_t*>(wide.data), kept.textUnits, out.data + headLength, nullptr)
                   : 0;
    *outLength = headLength + text;
    out.data[*outLength] = '\0';
    return out.data;
}

int SaveRowText(const char* path, const RowList& rows, bool showMessages, TextEncoding encoding, int entriesLost,
                bool rowsInUtf8, const KeptEntries* kept) {
    ReplacingFile file;
    if (!file.Open(path)) {
        if (showMessages)
            ShowError(kMsgCannotCreateOutput);
        return kSaveWriteFailed;
    }
    bool written = WriteRowFileHeader(file, encoding);
    TextBuffer wide, utf8;
    for (int i = 0; written && i < rows.count; ++i) {
        int length = 0;
        const char* row = rows.GetAt(i, &length);
        if (!row)
            length = 0;
        KeptEntry keptEntry = kept && encoding == kTextUtf8 && !rowsInUtf8 ? kept->At(i) : KeptEntry{};
        if (row && keptEntry.text) {
            row = KeptRowToUtf8(row, length, keptEntry, wide, utf8, &length);
            if (!row) {
                if (showMessages)
                    ShowError(kMsgNoMemory);
                return kSaveWriteFailed;
            }
        } else if (row && (encoding == kTextUtf8) != rowsInUtf8) {
            row = rowsInUtf8 ? Utf8ToAnsi(row, length, wide, utf8, &length) : AnsiToUtf8(row, length, wide, utf8, &length);
            if (!row) {
                if (showMessages)
                    ShowError(kMsgNoMemory);
                return kSaveWriteFailed;
            }
        }
        written = WriteFoldedRow(file, row ? row : "", length) && file.Write(kLineEnd, 2) == 2;
    }
    if (!written || !file.Commit()) {
        if (showMessages)
            ShowError(kMsgOutputFailed);
        return kSaveWriteFailed;
    }
    if (showMessages && entriesLost > 0) {
        char message[256];
        snprintf(message, sizeof message, kMsgSavedWithLosses, entriesLost);
        ShowError(message);
    } else if (showMessages) {
        ShowNotice(kMsgSaved);
    }
    return 0;
}

}  // namespace

unsigned char NameLoss(const char* name, int length, TextEncoding encoding) {
    // A row with an empty name is refused when it is written back.
    if (length <= 0)
        return kLossName;
    // The usual name, printable ASCII only, loses nothing in any encoding:
    // one pass over it decides.
    int plain = 0;
    while (plain < length && static_cast<unsigned char>(name[plain]) >= 0x20 &&
           static_cast<unsigned char>(name[plain]) < 0x80)
        ++plain;
    if (plain == length)
        return 0;
    // Any such byte, also where it would be the second byte of a character.
    for (const char* p = name; p < name + length; ++p)
        if (*p == '\t' || *p == '\r' || *p == '\n' || *p == '\0')
            return kLossName;
    bool lastIsLead = false;
    for (int i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (IsSjisLeadByte(c) && i + 1 < length)
            ++i;
        else
            lastIsLead = IsSjisLeadByte(c);
    }
    if (lastIsLead)
        return kLossName;
    if (encoding != kTextUtf8)
        return 0;
    // Every byte below 0x80 comes back as it is; the rest must survive the
    // way to Unicode and back.
    int i = 0;
    while (i < length && static_cast<unsigned char>(name[i]) < 0x80)
        ++i;
    if (i == length)
        return 0;
    uint16_t units[64];
    char back[128];
    TextBuffer wideBuffer, backBuffer;
    uint16_t* wide = units;
    char* again = back;
    if (length > 64) {
        if (!wideBuffer.Resize(2 * length, 0) || !backBuffer.Resize(2 * length, 0))
            return kLossName;  // cannot be shown to survive
        wide = reinterpret_cast<uint16_t*>(wideBuffer.data);
        again = backBuffer.data;
    }
    int n = PlatformAnsiToWide(name, length, wide, length);
    bool exact = false;
    int m = n > 0 ? PlatformWideToAnsiChecked(wide, n, again, 2 * length, &exact) : 0;
    return exact && m == length && memcmp(again, name, length) == 0 ? 0 : kLossName;
}

int CountTableLosses(TextEncoding encoding) {
    int lost = 0;
    int count = g_stfTable.EntryCount();
    for (int position = 0; position < count; ++position) {
        const char* nameBlock = g_stfTable.names.GetAt(position);
        if (!nameBlock)
            continue;
        // Texts of an ANSI table lost what they lost at the load in either encoding.
        unsigned char loss = TextLossAt(position) |
                             NameLoss(nameBlock + kNameBlockNameOffset, static_cast<int>(ReadU32(nameBlock + 4)),
                                      encoding);
        if (loss)
            ++lost;
    }
    return lost;
}

int MakeExportTextPath(const char* stfPath, TextBuffer& textPath) {
    if (!textPath.SetString(stfPath))
        return 0;
    // ui.stf becomes ui.txt; a name of under three bytes gets "txt" appended.
    if (textPath.length >= 3)
        memcpy(textPath.data + textPath.length - 3, "txt", 3);
    else if (!textPath.AppendString("txt"))
        return 0;
    return 1;
}

bool StartsWithUtf8Bom(const char* path) {
    FileStream file;
    char head[kUtf8BomLength];
    return file.Open(path, "rb") && file.Read(head, kUtf8BomLength) == kUtf8BomLength &&
           memcmp(head, kUtf8Bom, kUtf8BomLength) == 0;
}

int FormatEntryRow(TextBuffer& row, int position, const char* delimiter) {
    EntryPieces pieces;
    if (!PiecesAt(position, pieces))
        return -1;
    int delimiterLength = TextLength(delimiter);
    long long total = pieces.Length(delimiterLength);
    if (total > kLongestRow)
        return -2;

    // One block for the whole row, the buffer's own when it has one (a list
    // of rows made one after the other then reuses it); the pieces are
    // copied in place.
    if (!row.Resize(static_cast<int>(total), row.data ? 1 : 0))
        return -2;
    CopyRow(pieces, delimiter, delimiterLength, row.data);

    if (CurrentProgram().foldRowLineBreaks && HasLineBreak(row.data, row.length)) {
        if (!row.ReplaceAll("\r\n", 2, kBreak, 4) || !row.ReplaceAll("\n", 1, kBreak, 4) ||
            !row.ReplaceAll("\r", 1, kBreak, 4))
            return -2;
    }
    return 0;
}

int BuildRowList(RowList& rows) {
    const BlockList& names = g_stfTable.names;
    if (!names.HasEntries() || !names.GetAt(0))
        return -1;
    int count = g_stfTable.EntryCount();
    if (count > 0)
        rows.Reserve(rows.count + count);
    int errors = 0;
    TextBuffer row;
    for (int position = 0; position < count; ++position) {
        int result = FormatEntryRow(row, position, "\t");
        if (result == -1)
            continue;  // no entry there (only after a failed load)
        if (result != 0) {
            ++errors;
            continue;
        }
        // The row's block becomes the list's: it is already sized exactly.
        int length = row.length;
        char* block = row.Attach(nullptr, 0);
        if (!rows.AddBlock(block, length)) {
            rows.ReleaseBlock(block);
            ++errors;
        }
    }
    return errors ? -2 : 0;
}

int SaveRowList(SaveFormat format, const char* path, const RowList& rows, bool showMessages,
                RowFileOptions* options) {
    if (!rows.blocks || rows.count < 1) {
        if (showMessages)
            ShowError(kMsgNoData);
        return -1;
    }
    TextBuffer target;
    bool noMemory = TextLength(path) > 0 && !target.SetString(path);
    TextEncoding encoding = (options && options->utf8) || (format == Text && !noMemory && StartsWithUtf8Bom(target.Text()))
                                ? kTextUtf8
                                : kTextAnsi;
    if (noMemory || !ChooseDestination(format, target, &noMemory, &encoding)) {
        // Nothing is written; only a cancelled dialog goes without a word.
        if (noMemory && showMessages)
            ShowError(kMsgNoMemory);
        return -2;
    }
    if (format == Stf) {
        // The writer has shown its own box; the caller still needs to know
        // that nothing was saved.
        if (WriteStfFile(rows, target.Text(), kTextAnsi, nullptr, options ? options->kept : nullptr) != 0)
            return kSaveWriteFailed;
        if (showMessages)
            ShowNotice(kMsgSaved);
        return 0;
    }
    int lost = options && options->countLosses ? options->countLosses(encoding) : 0;
    int result = SaveRowText(target.Text(), rows, showMessages, encoding, lost, options && options->rowsInUtf8,
                             options ? options->kept : nullptr);
    if (options && result == 0) {
        options->written = encoding;
        options->entriesLost = lost;
    }
    return result;
}

namespace {

// The text file of an export beside path: the rows that nextRow gives
// (1: a row in pieces, 0: no more, -1: the rows cannot be read), each
// written through row, which grows to the longest. useEncoding(encoding) is
// told the encoding of the file once it is known (false: -3). 0, -2 or -3 as
// ExportTableAsText.
template <class UseEncoding, class NextRow>
int WriteExportFile(const char* path, TextBuffer& row, RowFileOptions* options, UseEncoding useEncoding,
                    NextRow nextRow) {
    TextBuffer textPath;
    if (!MakeExportTextPath(path, textPath))
        return -2;

    // UTF-8 when asked for, and when the file that will be replaced is UTF-8.
    TextEncoding encoding =
        (options && options->utf8) || StartsWithUtf8Bom(textPath.Text()) ? kTextUtf8 : kTextAnsi;
    if (!ChooseDestination(Text, textPath, nullptr, &encoding) || !useEncoding(encoding))
        return -3;
    ReplacingFile file;
    if (!file.Open(textPath.Text()))
        return -3;
    bool written = WriteRowFileHeader(file, encoding);
    GatheredOutput output(file);
    EntryPieces pieces;
    TextBuffer wide, utf8Name;
    LossLines lossLines;
    int lost = 0;
    for (int next; written && (next = nextRow(pieces)) != 0;) {
        if (next < 0)
            return -3;  // the file is dropped unwritten
        if (pieces.loss) {
            ++lost;
            lossLines.Add(textPath.Text(), ParseDecimal(pieces.index), pieces.name, pieces.nameLength);
        }
        if (encoding == kTextUtf8 && pieces.nameLength > 0) {
            pieces.name = AnsiToUtf8(pieces.name, pieces.nameLength, wide, utf8Name, &pieces.nameLength);
            if (!pieces.name)
                return -3;
        }
        long long needed = pieces.Length(1) + 2;
        if (needed > kLongestRow || (row.length < needed && !row.Resize(static_cast<int>(needed), 0)))
            return -3;
        int length = static_cast<int>(pieces.Length(1));
        // Straight into the output, unless the row holds a line break to fold.
        char* room = output.Room(static_cast<size_t>(length) + 2);
        char* at = room ? room : row.data;
        CopyRow(pieces, "\t", 1, at);
        if (HasLineBreak(at, length)) {
            if (room)
                memcpy(row.data, room, length);
            written = output.Flush() && WriteFoldedRow(file, row.data, length) && file.Write(kLineEnd, 2) == 2;
        } else if (room) {
            memcpy(room + length, kLineEnd, 2);
            output.Used(static_cast<size_t>(length) + 2);
        } else {
            memcpy(row.data + length, kLineEnd, 2);
            written = output.Put(row.data, static_cast<size_t>(length) + 2);
        }
    }
    written = written && output.Flush();
    if (!written || !file.Commit())
        return -3;
    if (options) {
        options->written = encoding;
        options->entriesLost = lost;
    }
    return 0;
}

}  // namespace

// The export writes the rows straight from the table through one buffer sized
// for the longest row: a table of a million entries needs no second copy of
// itself as a row list. The file is the one BuildRowList and SaveRowList
// would write, and it fails where they would, before any dialog.
int ExportTableAsText(const char* path, RowFileOptions* options) {
    const BlockList& names = g_stfTable.names;
    if (!names.HasEntries() || !names.GetAt(0))
        return -1;
    const BlockList& texts = g_stfTable.texts;
    const int count = g_stfTable.EntryCount();
    int rows = 0;
    long long longest = 0;
    EntryPieces pieces;
    for (int position = 0; position < count; ++position) {
        int nameSize = 0;
        if (!names.GetAt(position, &nameSize))
            continue;  // no entry there (only after a failed load)
        // A block of n bytes holds a text of n - header bytes at most: the
        // blocks themselves are only read when the row is written.
        long long length = 11 + 2 + std::max(nameSize - kNameBlockNameOffset, 0) +
                           std::max(texts.GetLength(position) - kTextBlockTextOffset, 0);
        if (length > kLongestRow) {
            PiecesAt(position, pieces);
            length = pieces.Length(1);
            if (length > kLongestRow)
                return -1;
        }
        longest = std::max(longest, length);
        ++rows;
    }
    TextBuffer row;
    if (!row.Resize(static_cast<int>(longest + 2), 0))
        return -1;
    if (rows == 0) {
        // As SaveRowList refuses an empty row list, after the path is made.
        TextBuffer textPath;
        return textPath.SetString(path) ? -3 : -2;
    }
    int position = 0;
    auto useEncoding = [&](TextEncoding encoding) {
        // The texts are read again in the encoding of the file when the
        // table holds them in the other one.
        return encoding == g_stfTable.encoding || LoadStfTable(path, encoding) == 0;
    };
    return WriteExportFile(path, row, options, useEncoding, [&](EntryPieces& next) {
        while (position < count)
            if (PiecesAt(position++, next))
                return 1;
        return 0;
    });
}

int ExportStfFileAsText(const char* path, RowFileOptions* options) {
    SortedStfReader entries;
    if (!entries.Open(path) || entries.LongestRow() > kLongestRow)
        return kExportNeedsLoad;
    TextBuffer row;
    if (!row.Resize(static_cast<int>(entries.LongestRow() + 2), 0))
        return kExportNeedsLoad;
    // The table a load would have filled is left empty, as a load begins.
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
    int left = entries.Count();
    auto useEncoding = [&](TextEncoding encoding) {
        entries.SetEncoding(encoding);
        return true;
    };
    return WriteExportFile(path, row, options, useEncoding, [&](EntryPieces& next) {
        if (left == 0)
            return 0;
        --left;
        uint32_t index;
        if (!entries.Next(&index, &next.name, &next.nameLength, &next.text, &next.textLength, &next.loss))
            return -1;
        next.indexLength = FormatIndex(index, next.index);
        return 1;
    });
}
