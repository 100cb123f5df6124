#include "editor/entry_editing.h"

#include <cstdio>
#include <cstring>

#include "common/globals.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "editor/table_changes.h"
#include "stf/rows.h"
#include "stf/stf_table.h"

int g_currentEntry = -1;
bool g_toldUnshowableReplaced = false;

namespace {

// One byte of EntryEdit bits per entry of the loaded table.
struct EntryMarks {
    unsigned char* edits = nullptr;
    int count = 0;
    ~EntryMarks() { MemFree(edits); }
} g_entryMarks;

// Offset of the length field in a name block and in a text block.
const int kNameBlockLengthOffset = 4;
const int kTextBlockLengthOffset = 8;

// The length a block records for its text, never more than the block holds
// before its NUL, so that a stray length field cannot make us read past it.
int StoredTextLength(const char* block, int blockSize, int lengthOffset, int textOffset) {
    uint32_t recorded = ReadU32(block + lengthOffset);
    int room = blockSize - textOffset - 1;
    if (room < 0)
        room = 0;
    return recorded < static_cast<uint32_t>(room) ? static_cast<int>(recorded) : room;
}

// Replaces the block at the position with header + text + NUL. The new block
// is built first and only then stored, so a failure at either step leaves the
// entry with its old block. A position past the list's end (an entry that
// never had a text block) is added to the list.
int ReplaceBlock(BlockList& list, int position, const unsigned char* header, int headerSize,
                 const char* text, int length, int notBuilt, int notStored) {
    if (length > 0x7FFFFFFF - headerSize - 2)
        return notBuilt;
    int size = headerSize + length + 1;
    char* built = static_cast<char*>(MemAlloc(static_cast<size_t>(size)));
    if (!built)
        return notBuilt;
    memcpy(built, header, headerSize);
    if (length > 0)
        memcpy(built + headerSize, text, length);
    built[size - 1] = '\0';

    if (position >= list.count && !list.SetCount(position + 1)) {
        MemFree(built);
        return notStored;
    }
    char* stored = list.ResizeBlock(size, nullptr);
    if (!stored) {
        MemFree(built);
        return notStored;
    }
    memcpy(stored, built, size);
    MemFree(built);
    if (list.blocks[position])
        list.ReleaseBlock(list.blocks[position]);
    list.blocks[position] = stored;
    list.lengths[position] = size;
    return 0;
}

}  // namespace

namespace {

// The text of a field as the entry holds it (the index formatted into
// index): 0, or -1 when there is no name block at the position.
int FieldText(int position, EntryField field, char (&index)[16], const char** text, int* length) {
    int nameSize = 0;
    const char* nameBlock = g_stfTable.names.GetAt(position, &nameSize);
    if (!nameBlock)
        return -1;
    *text = "";
    *length = 0;
    switch (field) {
    case EntryField::Index:
        *length = snprintf(index, sizeof index, "%d", static_cast<int>(ReadU32(nameBlock)));
        *text = index;
        break;
    case EntryField::Name:
        *text = nameBlock + kNameBlockNameOffset;
        *length = StoredTextLength(nameBlock, nameSize, kNameBlockLengthOffset, kNameBlockNameOffset);
        break;
    case EntryField::Value: {
        // An entry without a text block has an empty value.
        int textSize = 0;
        const char* textBlock = g_stfTable.texts.GetAt(position, &textSize);
        if (textBlock) {
            *text = textBlock + kTextBlockTextOffset;
            *length = StoredTextLength(textBlock, textSize, kTextBlockLengthOffset, kTextBlockTextOffset);
        }
        break;
    }
    }
    return 0;
}

// Whether the text of an edit field differs from what the entry would show
// in it: the stored text up to its first NUL, or for the index its number.
bool FieldDiffers(int position, EntryField field, const char* typed, int length) {
    char index[16];
    const char* text = nullptr;
    int stored = 0;
    if (FieldText(position, field, index, &text, &stored) != 0)
        return true;  // storing it is refused, as it always was
    if (field == EntryField::Index)
        return static_cast<uint32_t>(ParseDecimal(typed)) != ReadU32(g_stfTable.names.GetAt(position));
    int shown = static_cast<int>(strnlen(text, static_cast<size_t>(stored)));
    return shown != length || (length > 0 && memcmp(text, typed, static_cast<size_t>(length)) != 0);
}

void MarkEntryEdited(int position, EntryField field) {
    if (position < 0 || position >= g_entryMarks.count)
        return;
    static const unsigned char bits[] = {kIndexEdited, kNameEdited, kTextEdited};
    g_entryMarks.edits[position] |= bits[static_cast<int>(field)];
}

}  // namespace

int StartEntryMarks(int count) {
    StopEntryMarks();
    if (count <= 0)
        return 1;
    g_entryMarks.edits = static_cast<unsigned char*>(MemAlloc(static_cast<size_t>(count)));
    if (!g_entryMarks.edits)
        return 0;
    memset(g_entryMarks.edits, 0, static_cast<size_t>(count));
    g_entryMarks.count = count;
    return 1;
}

void StopEntryMarks() {
    MemFree(g_entryMarks.edits);
    g_entryMarks.edits = nullptr;
    g_entryMarks.count = 0;
}

bool EntryMarksCover(int count) {
    return count <= 0 ? g_entryMarks.count == 0 && count == 0 : g_entryMarks.count == count;
}

unsigned EntryEditsAt(int position) {
    if (position < 0 || position >= g_entryMarks.count)
        return 0;
    return g_entryMarks.edits[position];
}

int GetEntryField(int position, EntryField field, char* buffer, int size) {
    char index[16];
    const char* text = nullptr;
    int length = 0;
    if (FieldText(position, field, index, &text, &length) != 0)
        return -1;

    if (!buffer && size == -1)
        return length + 1;
    if (!buffer || size < 1)
        return 0;
    int n = length < size - 1 ? length : size - 1;
    if (n > 0)
        memcpy(buffer, text, n);
    buffer[n] = '\0';
    return 0;
}

int SetEntryField(int position, EntryField field, const char* text, int length) {
    BlockList& names = g_stfTable.names;
    BlockList& texts = g_stfTable.texts;
    char* nameBlock = names.GetAt(position);
    if (!nameBlock)
        return -1;
    char* textBlock = texts.GetAt(position);
    if (!text) {
        text = "";
        length = 0;
    }
    if (length < 0)
        length = 0;

    switch (field) {
    case EntryField::Index: {
        uint32_t index = static_cast<uint32_t>(ParseDecimal(text));
        WriteU32(nameBlock, index);
        if (textBlock)
            WriteU32(textBlock, index);
        return 0;
    }
    case EntryField::Name: {
        unsigned char header[kNameBlockNameOffset];
        WriteU32(header, ReadU32(nameBlock));
        WriteU32(header + kNameBlockLengthOffset, static_cast<uint32_t>(length));
        return ReplaceBlock(names, position, header, kNameBlockNameOffset, text, length, -2, -3);
    }
    case EntryField::Value: {
        // The same text stored again keeps its block, and with it what the
        // load knew of the characters it could not carry.
        int textSize = 0;
        if (textBlock) {
            texts.GetAt(position, &textSize);
            int stored = StoredTextLength(textBlock, textSize, kTextBlockLengthOffset, kTextBlockTextOffset);
            if (stored == length && memcmp(textBlock + kTextBlockTextOffset, text, length) == 0)
                return 0;
        }
        // A missing text block is made from the name block's index.
        unsigned char header[kTextBlockTextOffset];
        WriteU32(header, ReadU32(textBlock ? textBlock : nameBlock));
        WriteU32(header + 4, textBlock ? ReadU32(textBlock + 4) : kReservedField);
        WriteU32(header + kTextBlockLengthOffset, static_cast<uint32_t>(length));
        return ReplaceBlock(texts, position, header, kTextBlockTextOffset, text, length, -4, -5);
    }
    }
    return -1;
}

void ShowSelectedEntry(EntryView& view) {
    // The fields' change notifications arrive while they are being filled;
    // with no current entry they store nothing half-filled.
    g_currentEntry = -1;
    int selected = view.SelectedLine();
    TextBuffer buffer;
    for (int f = 0; f < kEntryFieldCount; ++f) {
        EntryField field = static_cast<EntryField>(f);
        int needed = GetEntryField(selected, field, nullptr, -1);
        if (needed < 1)
            continue;
        if (buffer.length < needed && !buffer.Resize(needed, 0))
            continue;
        GetEntryField(selected, field, buffer.data, needed);
        view.ShowField(field, buffer.data);
    }
    g_currentEntry = selected;
}

void StoreEntryFields(EntryView& view) {
    int position = g_currentEntry;
    if (position == -1)
        return;
    // Every change looks at all three fields; those that differ are stored.
    TextBuffer buffer;
    bool replacedUnshowable = false;
    for (int f = 0; f < kEntryFieldCount; ++f) {
        EntryField field = static_cast<EntryField>(f);
        int length = view.FieldTextLength(field);
        if (length < 0)
            length = 0;
        if (length > 0x7FFFFFF0)
            continue;
        if (buffer.length < length + 1) {
            if (!buffer.Resize(length + 1, 0))
                continue;
        } else {
            memset(buffer.data, 0, static_cast<size_t>(buffer.length) + 1);
        }
        view.ReadField(field, buffer.data, length + 1);
        // The reported length may exceed what was read (it is an upper bound
        // for ANSI text); store only the bytes really there.
        int read = TextLength(buffer.data);
        if (read < length)
            length = read;
        if (!FieldDiffers(position, field, buffer.data, length))
            continue;
        // The first change of a kept text gives up what the code page could
        // not show of it.
        bool unshowable = field == EntryField::Value && position < g_entryMarks.count &&
                          !(EntryEditsAt(position) & kTextEdited) && (TextLossAt(position) & kLossCharacters);
        if (SetEntryField(position, field, buffer.data, length) == 0) {
            MarkEntryEdited(position, field);
            NoteEntryEdited(position);
            replacedUnshowable = replacedUnshowable || unshowable;
        }
    }
    TextBuffer row;
    if (FormatEntryRow(row, position, " ") == 0) {
        view.DeleteLine(position);
        view.InsertLine(position, row.Text());
    }
    if (replacedUnshowable && !g_toldUnshowableReplaced) {
        g_toldUnshowableReplaced = true;
        ShowNotice(kMsgUnshowableReplaced);
    }
}
