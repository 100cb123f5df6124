// Rows of the loaded table and the save procedure shared by both programs.
#include "stf/rows.h"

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
#include "stf/stf_table.h"
#include "stf/stf_writer.h"

const char kRowFileHeader[] = "index\tname\tvalue\r\n";

namespace {

const char kLineEnd[] = "\r\n";
const char kBreak[] = "<br>";
const char kStfFilter[] = "STF files(*.stf)\0*.stf\0All Files(*.*)\0*.*\0";
const char kTextFilter[] = "TXT files(*.txt)\0*.txt\0All Files(*.*)\0*.*\0";

// Writes a row with every CR LF and lone LF as "<br>", so that no entry is
// ever broken across two lines of a text file.
int WriteFoldedRow(ReplacingFile& file, const char* row, int length) {
    int start = 0;
    for (int i = 0; i < length; ++i) {
        if (row[i] != '\n')
            continue;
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
// 1 when the path (possibly replaced) is to be written, 0 when cancelled.
int ChooseDestination(SaveFormat format, TextBuffer& path) {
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
    return path.SetString(chosen) ? 1 : 0;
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
    const char* nameBlock = g_stfTable.names.GetAt(position);
    if (!nameBlock)
        return -1;
    const char* textBlock = g_stfTable.texts.GetAt(position);
    const char* name = nameBlock + kNameBlockNameOffset;
    const char* text = textBlock ? textBlock + kTextBlockTextOffset : "";

    char index[16];
    int indexLength = snprintf(index, sizeof index, "%d", static_cast<int>(ReadU32(nameBlock)));
    int delimiterLength = TextLength(delimiter);
    int nameLength = TextLength(name);
    int textLength = TextLength(text);
    long long total = static_cast<long long>(indexLength) + 2LL * delimiterLength + nameLength + textLength;
    if (total > 0x7FFFFFFE)
        return -2;

    // One allocation for the whole row; the pieces are copied in place.
    row.Clear();
    if (!row.Resize(static_cast<int>(total), 0))
        return -2;
    char* out = row.data;
    for (const auto& piece : {std::make_pair(static_cast<const char*>(index), indexLength),
                              std::make_pair(delimiter, delimiterLength),
                              std::make_pair(name, nameLength),
                              std::make_pair(delimiter, delimiterLength),
                              std::make_pair(text, textLength)}) {
        if (piece.second > 0)
            memcpy(out, piece.first, piece.second);
        out += piece.second;
    }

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
    target.SetString(path);
    if (!ChooseDestination(format, target))
        return -2;
    if (format == Stf) {
        if (WriteStfFile(rows, target.Text()) == 0 && showMessages)
            ShowNotice(kMsgSaved);
        return 0;
    }
    return SaveRowText(target.Text(), rows, showMessages);
}

int ExportTableAsText(const char* path) {
    RowList rows;
    if (BuildRowList(rows) != 0)
        return -1;
    TextBuffer textPath;
    if (!textPath.SetString(path))
        return -2;
    // ui.stf becomes ui.txt; a name of under three bytes gets "txt" appended.
    if (textPath.length >= 3)
        memcpy(textPath.data + textPath.length - 3, "txt", 3);
    else if (!textPath.AppendString("txt"))
        return -2;
    if (SaveRowList(Text, textPath.Text(), rows, false) != 0)
        return -3;
    return 0;
}
