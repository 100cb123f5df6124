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
#include "platform/platform.h"
#include "stf/program_profile.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

const char kRowFileHeader[] = "index\tname\tvalue\r\n";

namespace {

const char kLineEnd[] = "\r\n";
const char kBreak[] = "<br>";
const char kStfFilter[] = "STF files(*.stf)\0*.stf\0All Files(*.*)\0*.*\0";
const char kTextFilter[] = "TXT files(*.txt)\0*.txt\0All Files(*.*)\0*.*\0";

// The pieces of an entry's row: index, name and text.
struct EntryPieces {
    char index[12];
    int indexLength;
    const char* name;
    int nameLength;
    const char* text;
    int textLength;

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

// False when there is no name block at the position.
bool PiecesAt(int position, EntryPieces& pieces) {
    const char* nameBlock = g_stfTable.names.GetAt(position);
    if (!nameBlock)
        return false;
    const char* textBlock = g_stfTable.texts.GetAt(position);
    pieces.indexLength = FormatIndex(ReadU32(nameBlock), pieces.index);
    pieces.name = nameBlock + kNameBlockNameOffset;
    pieces.nameLength = TextLength(pieces.name);
    pieces.text = textBlock ? textBlock + kTextBlockTextOffset : "";
    pieces.textLength = TextLength(pieces.text);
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

// Writes a row with every CR LF and lone LF as "<br>", so that no entry is
// ever broken across two lines of a text file.
int WriteFoldedRow(ReplacingFile& file, const char* row, int length) {
    int start = 0;
    for (const char* lf; (lf = static_cast<const char*>(memchr(row + start, '\n', length - start)));) {
        int i = static_cast<int>(lf - row);
        int end = (i > start && row[i - 1] == '\r') ? i - 1 : i;
        if (end > start && file.Write(row + start, end - start) != end - start)
            return 0;
        if (file.Write(kBreak, 4) != 4)
            return 0;
        start = i + 1;
    }
    if (length > start && file.Write(row + start, length - start) != length - start)
        return 0;
    return 1;
}

// Asks for another destination when the path names an existing file.
// 1 when the path (possibly replaced) is to be written; 0 when cancelled, or
// when the chosen name cannot be kept (then noMemory is set).
int ChooseDestination(SaveFormat format, TextBuffer& path, bool* noMemory = nullptr) {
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
    dialog.filter = format == Stf ? kStfFilter : kTextFilter;
    dialog.defaultExtension = format == Stf ? "stf" : "txt";
    dialog.initialDirectory = g_moduleDir;
    dialog.flags = kSaveDialogFlags;
    dialog.fileName = chosen;
    dialog.fileNameSize = sizeof chosen;
    if (!PlatformSaveFileDialog(&dialog))
        return 0;
    chosen[sizeof chosen - 1] = '\0';
    if (path.SetString(chosen))
        return 1;
    if (noMemory)
        *noMemory = true;
    return 0;
}

int SaveRowText(const char* path, const RowList& rows, bool showMessages) {
    ReplacingFile file;
    if (!file.Open(path)) {
        if (showMessages)
            ShowError(kMsgCannotCreateOutput);
        return kSaveWriteFailed;
    }
    bool written = file.WriteString(kRowFileHeader) == TextLength(kRowFileHeader);
    for (int i = 0; written && i < rows.count; ++i) {
        int length = 0;
        const char* row = rows.GetAt(i, &length);
        written = WriteFoldedRow(file, row ? row : "", row ? length : 0) &&
                  file.Write(kLineEnd, 2) == 2;
    }
    if (!written || !file.Commit()) {
        if (showMessages)
            ShowError(kMsgOutputFailed);
        return kSaveWriteFailed;
    }
    if (showMessages)
        ShowNotice(kMsgSaved);
    return 0;
}

}  // namespace

int FormatEntryRow(TextBuffer& row, int position, const char* delimiter) {
    EntryPieces pieces;
    if (!PiecesAt(position, pieces))
        return -1;
    int delimiterLength = TextLength(delimiter);
    long long total = pieces.Length(delimiterLength);
    if (total > kLongestRow)
        return -2;

    // One allocation for the whole row; the pieces are copied in place.
    row.Clear();
    if (!row.Resize(static_cast<int>(total), 0))
        return -2;
    CopyRow(pieces, delimiter, delimiterLength, row.data);

    if (CurrentProgram().foldRowLineBreaks && memchr(row.data, '\n', row.length)) {
        if (!row.ReplaceAll("\r\n", 2, kBreak, 4) || !row.ReplaceAll("\n", 1, kBreak, 4))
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

int SaveRowList(SaveFormat format, const char* path, const RowList& rows, bool showMessages) {
    if (!rows.blocks || rows.count < 1) {
        if (showMessages)
            ShowError(kMsgNoData);
        return -1;
    }
    TextBuffer target;
    bool noMemory = TextLength(path) > 0 && !target.SetString(path);
    if (noMemory || !ChooseDestination(format, target, &noMemory)) {
        // Nothing is written; only a cancelled dialog goes without a word.
        if (noMemory && showMessages)
            ShowError(kMsgNoMemory);
        return -2;
    }
    if (format == Stf) {
        if (WriteStfFile(rows, target.Text()) == 0 && showMessages)
            ShowNotice(kMsgSaved);
        return 0;
    }
    return SaveRowText(target.Text(), rows, showMessages);
}

namespace {

// The text file of an export beside path: the rows that nextRow gives
// (1: a row in pieces, 0: no more, -1: the rows cannot be read), each
// written through row, which has room for the longest. 0, -2 or -3 as
// ExportTableAsText.
template <class NextRow>
int WriteExportFile(const char* path, TextBuffer& row, NextRow nextRow) {
    TextBuffer textPath;
    if (!textPath.SetString(path))
        return -2;
    // ui.stf becomes ui.txt; a name of under three bytes gets "txt" appended.
    if (textPath.length >= 3)
        memcpy(textPath.data + textPath.length - 3, "txt", 3);
    else if (!textPath.AppendString("txt"))
        return -2;

    if (!ChooseDestination(Text, textPath))
        return -3;
    ReplacingFile file;
    if (!file.Open(textPath.Text()))
        return -3;
    bool written = file.WriteString(kRowFileHeader) == TextLength(kRowFileHeader);
    EntryPieces pieces;
    for (int next; written && (next = nextRow(pieces)) != 0;) {
        if (next < 0)
            return -3;  // the file is dropped unwritten
        int length = static_cast<int>(pieces.Length(1));
        CopyRow(pieces, "\t", 1, row.data);
        if (memchr(row.data, '\n', length)) {
            written = WriteFoldedRow(file, row.data, length) && file.Write(kLineEnd, 2) == 2;
        } else {
            memcpy(row.data + length, kLineEnd, 2);
            written = file.Write(row.data, length + 2) == length + 2;
        }
    }
    if (!written || !file.Commit())
        return -3;
    return 0;
}

}  // namespace

// The export writes the rows straight from the table through one buffer sized
// for the longest row: a table of a million entries needs no second copy of
// itself as a row list. The file is the one BuildRowList and SaveRowList
// would write, and it fails where they would, before any dialog.
int ExportTableAsText(const char* path) {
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
    return WriteExportFile(path, row, [&](EntryPieces& next) {
        while (position < count)
            if (PiecesAt(position++, next))
                return 1;
        return 0;
    });
}

int ExportStfFileAsText(const char* path) {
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
    return WriteExportFile(path, row, [&](EntryPieces& next) {
        if (left == 0)
            return 0;
        --left;
        uint32_t index;
        if (!entries.Next(&index, &next.name, &next.nameLength, &next.text, &next.textLength))
            return -1;
        next.indexLength = FormatIndex(index, next.index);
        return 1;
    });
}
