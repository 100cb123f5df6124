/*
 * Tests the reading and writing of one entry's index, name and value in the global STF table, and
 * the handlers that show the selected entry and store typed fields. A name block holds a 4-byte
 * little-endian index, a 4-byte length, the bytes and a zero. A text block adds a 4-byte field
 * between the index and the length, which is 0xFFFFFFFF in a new block. GetEntryField, given a
 * null buffer and size -1, returns the size needed, terminator included; given a buffer, it fills
 * it and returns 0. SetEntryField replaces a block with a newly built one. The handlers work
 * through FakeView and store only into g_currentEntry.
 */
#include "editor/entry_editing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/memory.h"
#include "editor/tests/stf_fixture.h"
#include "stf/rows.h"
#include "stf/stf_table.h"

namespace {

std::string Field(int position, EntryField field) {
    // The first call asks only for the size; -1 means there is no entry, which returns "(none)".
    int needed = GetEntryField(position, field, nullptr, -1);
    if (needed < 1)
        return "(none)";
    // Filling the buffer with 'z' shows whether GetEntryField really wrote the terminator at
    // needed - 1 and no zero before it.
    std::string buffer(static_cast<size_t>(needed), 'z');
    EXPECT_EQ(GetEntryField(position, field, &buffer[0], needed), 0);
    EXPECT_EQ(buffer[needed - 1], '\0');
    buffer.resize(strlen(buffer.c_str()));
    EXPECT_EQ(static_cast<int>(buffer.size()), needed - 1);
    return buffer;
}

// Copies the block's bytes by the length GetAt reports, or returns "(none)" when the position has
// no block.
std::string BlockBytes(const BlockList& list, int position) {
    int length = 0;
    const char* block = list.GetAt(position, &length);
    return block ? std::string(block, static_cast<size_t>(length)) : "(none)";
}

class EntryTable : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTable();
        g_currentEntry = -1;
        AddEntry(7, "a", "x<br>y");
        // Index 0xFFFFFFFB reads back as -5, and 0x01020304 is the text block's middle field,
        // which later tests expect to survive a new value.
        AddEntry(0xFFFFFFFBu, "", "", 0x01020304u);
        AddEntry(12, "name", "value");
    }
    void TearDown() override {
        // Turning fault injection off here keeps a failed test from leaving it on for the next
        // one.
        MemFailAt(0);
        ResetTable();
        g_currentEntry = -1;
    }
};

// --- GetEntryField --------------------------------------------------------

TEST_F(EntryTable, GetEntryFieldGivesEachFieldWithItsSize) {
    struct Case {
        int position;
        EntryField field;
        const char* text;
    } cases[] = {
        {0, EntryField::Index, "7"},      {0, EntryField::Name, "a"},  {0, EntryField::Value, "x<br>y"},
        {1, EntryField::Index, "-5"},     {1, EntryField::Name, ""},   {1, EntryField::Value, ""},
        {2, EntryField::Index, "12"},     {2, EntryField::Name, "name"}, {2, EntryField::Value, "value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.position) + "/" + std::to_string(static_cast<int>(c.field)));
        // The size returned always counts the terminator: "7" needs 2.
        EXPECT_EQ(GetEntryField(c.position, c.field, nullptr, -1), static_cast<int>(strlen(c.text)) + 1);
        EXPECT_EQ(Field(c.position, c.field), c.text);
    }
}

TEST_F(EntryTable, GetEntryFieldCutsToTheBufferAndAlwaysTerminates) {
    char buffer[8];
    memset(buffer, 'z', sizeof buffer);
    // Size 3 gives two bytes plus the terminator, and size 1 gives only the terminator; the result
    // is still 0 when the text is cut.
    EXPECT_EQ(GetEntryField(2, EntryField::Value, buffer, 3), 0);
    EXPECT_STREQ(buffer, "va");
    memset(buffer, 'z', sizeof buffer);
    EXPECT_EQ(GetEntryField(2, EntryField::Name, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(EntryTable, GetEntryFieldWithoutNameBlockFails) {
    char buffer[8] = "keep";
    // Positions before, just past and far past the table have no name block; the buffer argument
    // is never written there.
    for (int position : {-1, 3, 1000}) {
        EXPECT_EQ(GetEntryField(position, EntryField::Index, nullptr, -1), -1);
        EXPECT_EQ(GetEntryField(position, EntryField::Name, buffer, sizeof buffer), -1);
    }
    ResetTable();
    EXPECT_EQ(GetEntryField(0, EntryField::Value, nullptr, -1), -1);
}

TEST_F(EntryTable, GetEntryFieldNeverReadsPastABlockWhoseLengthFieldLies) {
    // A name block whose length field claims far more than the block holds.
    WriteU32(g_stfTable.names.GetAt(2) + 4, 0x7FFFFFF0u);
    EXPECT_EQ(GetEntryField(2, EntryField::Name, nullptr, -1), 5);
    EXPECT_EQ(Field(2, EntryField::Name), "name");
}

// An entry with a name block but no text block has an empty value, and
// storing a value gives it a text block.
TEST(EntryWithoutTextBlock, ValueReadsEmptyAndStoringCreatesTheBlock) {
    ResetTable();
    AddEntry(1, "one", "first");
    AddNameOnly(5, "five");
    AddNameOnly(9, "nine");
    ASSERT_EQ(g_stfTable.texts.count, 1);

    // A missing text block reads as an empty value of size 1.
    EXPECT_EQ(GetEntryField(2, EntryField::Value, nullptr, -1), 1);
    EXPECT_EQ(Field(2, EntryField::Value), "");
    EXPECT_EQ(RowOf(2), "9 nine ");
    EXPECT_EQ(SetEntryField(2, EntryField::Index, "10", 2), 0);  // only the name block to change
    EXPECT_EQ(NameBlockIndex(2), 10u);

    // Storing a value creates the text block: index 10, the FFFFFFFF middle field, length 3, "new"
    // and a zero, 16 bytes in all; texts grows to 3.
    EXPECT_EQ(SetEntryField(2, EntryField::Value, "new", 3), 0);
    ASSERT_EQ(g_stfTable.texts.count, 3);
    EXPECT_EQ(BlockBytes(g_stfTable.texts, 2), std::string("\x0A\0\0\0\xFF\xFF\xFF\xFF\x03\0\0\0new\0", 16));
    EXPECT_EQ(g_stfTable.texts.GetAt(1), nullptr);  // the entry between keeps its gap
    EXPECT_EQ(RowOf(1), "5 five ");
    EXPECT_EQ(RowOf(2), "10 nine new");
    // From now on the index goes into both blocks.
    EXPECT_EQ(SetEntryField(2, EntryField::Index, "11", 2), 0);
    EXPECT_EQ(TextBlockIndex(2), 11u);

    RowList rows;
    EXPECT_EQ(BuildRowList(rows), 0);
    ASSERT_EQ(rows.count, 3);
    EXPECT_STREQ(rows.GetAt(2), "11\tnine\tnew");
    // A plain TEST has no TearDown, so the table is cleared here.
    ResetTable();
}

// --- SetEntryField ----------------------------------------------------------

TEST_F(EntryTable, IndexIsReadAsAtoiReadsItAndStoredInBothBlocks) {
    struct Case {
        const char* typed;
        uint32_t stored;
        const char* shown;
    } cases[] = {
        {"12abc", 12u, "12"},
        {"-5", 4294967291u, "-5"},
        {"", 0u, "0"},
        {"  +42", 42u, "42"},
        {"abc", 0u, "0"},
        {"4294967297", 1u, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(SetEntryField(0, EntryField::Index, c.typed, static_cast<int>(strlen(c.typed))), 0);
        EXPECT_EQ(NameBlockIndex(0), c.stored);
        EXPECT_EQ(TextBlockIndex(0), c.stored);
        EXPECT_EQ(Field(0, EntryField::Index), c.shown);
        EXPECT_EQ(RowOf(0), std::string(c.shown) + " a x<br>y");
    }
}

TEST_F(EntryTable, ALongerNameGetsANewBlockLaidOutAsTheReaderLaysItOut) {
    const char* name = "a much longer name";
    // The new block is 8 header bytes plus the 18 name bytes plus a zero, 27 in all, with the
    // length field holding 0x12.
    ASSERT_EQ(SetEntryField(0, EntryField::Name, name, 18), 0);
    EXPECT_EQ(BlockBytes(g_stfTable.names, 0), std::string("\x07\0\0\0\x12\0\0\0", 8) + name + '\0');
    EXPECT_EQ(Field(0, EntryField::Name), name);
    EXPECT_EQ(Field(0, EntryField::Value), "x<br>y");  // the text block is left alone
}

TEST_F(EntryTable, AValueKeepsItsBlocksIndexAndReservedField) {
    // The new text block keeps the index 0xFFFFFFFB and the middle field 0x01020304, stores length
    // 11, and is 12 + 11 + 1 = 24 bytes.
    ASSERT_EQ(SetEntryField(1, EntryField::Value, "Good<br>bye", 11), 0);
    EXPECT_EQ(BlockBytes(g_stfTable.texts, 1),
              std::string("\xFB\xFF\xFF\xFF\x04\x03\x02\x01\x0B\0\0\0Good<br>bye\0", 24));
    EXPECT_EQ(RowOf(1), "-5  Good<br>bye");
}

TEST_F(EntryTable, EmptyTextsAndTheGivenLengthAreStoredExactly) {
    // Empty texts give a 9-byte name block and a 13-byte text block, each ending in its zero.
    ASSERT_EQ(SetEntryField(2, EntryField::Name, "", 0), 0);
    ASSERT_EQ(SetEntryField(2, EntryField::Value, "", 0), 0);
    EXPECT_EQ(BlockBytes(g_stfTable.names, 2), std::string("\x0C\0\0\0\0\0\0\0\0", 9));
    EXPECT_EQ(BlockBytes(g_stfTable.texts, 2), std::string("\x0C\0\0\0\xFF\xFF\xFF\xFF\0\0\0\0\0", 13));
    EXPECT_EQ(RowOf(2), "12  ");

    // Only the given length is stored, so "abcdef" with length 3 becomes "abc".
    ASSERT_EQ(SetEntryField(2, EntryField::Name, "abcdef", 3), 0);
    EXPECT_EQ(Field(2, EntryField::Name), "abc");
}

TEST_F(EntryTable, NoNameBlockRefusesEveryFieldAndChangesNothing) {
    // Every field is refused with -1 at positions 3 and -1, and neither list grows.
    for (int f = 0; f < kEntryFieldCount; ++f) {
        EXPECT_EQ(SetEntryField(3, static_cast<EntryField>(f), "9", 1), -1);
        EXPECT_EQ(SetEntryField(-1, static_cast<EntryField>(f), "9", 1), -1);
    }
    EXPECT_EQ(g_stfTable.names.count, 3);
    EXPECT_EQ(g_stfTable.texts.count, 3);
}

TEST_F(EntryTable, WithoutMemoryTheEntryKeepsItsOldBlock) {
    struct Case {
        EntryField field;
        long failAt;
        int result;
    } cases[] = {
        {EntryField::Name, 1, -2},   // building the new name block
        {EntryField::Name, 2, -3},   // the list's block for it
        {EntryField::Value, 1, -4},
        {EntryField::Value, 2, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const BlockList& list = c.field == EntryField::Name ? g_stfTable.names : g_stfTable.texts;
        const char* before = list.GetAt(2);
        std::string bytes = BlockBytes(list, 2);
        MemFailAt(c.failAt);
        EXPECT_EQ(SetEntryField(2, c.field, "replacement", 11), c.result);
        MemFailAt(0);
        EXPECT_EQ(list.GetAt(2), before);
        EXPECT_EQ(BlockBytes(list, 2), bytes);
    }
    EXPECT_EQ(RowOf(2), "12 name value");
}

// --- The two handlers -------------------------------------------------------

class EditingHandlers : public EntryTable {
protected:
    void SetUp() override {
        EntryTable::SetUp();
        // The list lines start as the table rows, so any later change to view.lines comes from the
        // handlers.
        view.lines = {RowOf(0), RowOf(1), RowOf(2)};
    }
    void Select(int line) {
        view.selected = line;
        ShowSelectedEntry(view);
    }
    std::string Shown(EntryField field) { return view.fields[static_cast<int>(field)]; }

    FakeView view;
};

TEST_F(EditingHandlers, SelectingFillsTheFieldsAndStoresNothing) {
    Select(2);
    ASSERT_EQ(g_currentEntry, 2);
    // Filling the fields of entry 0 notifies three times while entry 2 is
    // still the one on record; none of that may reach either entry.
    Select(0);
    EXPECT_EQ(Shown(EntryField::Index), "7");
    EXPECT_EQ(Shown(EntryField::Name), "a");
    EXPECT_EQ(Shown(EntryField::Value), "x<br>y");
    EXPECT_EQ(g_currentEntry, 0);
    EXPECT_EQ(RowOf(0), "7 a x<br>y");
    EXPECT_EQ(RowOf(2), "12 name value");
    // An empty log means no list line was deleted or inserted, so nothing was stored.
    EXPECT_TRUE(view.log.empty());
}

TEST_F(EditingHandlers, SelectingNoEntryLeavesTheFieldsAndStoringRefused) {
    // -1 and 3 are both recorded as the current entry, but the fields keep entry 1 and typing
    // stores nothing.
    for (int line : {-1, 3}) {
        SCOPED_TRACE(line);
        Select(1);
        Select(line);
        EXPECT_EQ(g_currentEntry, line);
        EXPECT_EQ(Shown(EntryField::Index), "-5");
        view.Type(EntryField::Index, "99");
        EXPECT_EQ(NameBlockIndex(1), 4294967291u);
        EXPECT_TRUE(view.log.empty());
    }
}

TEST_F(EditingHandlers, TypingInOneFieldStoresAllThreeAndRebuildsTheLineInPlace) {
    Select(0);
    // The index field changes without a notification of its own; the next
    // change anywhere stores it along.
    view.fields[static_cast<int>(EntryField::Index)] = "8";
    view.Type(EntryField::Name, "ab");
    // One change notification stores all three fields, so the index set without its own
    // notification reaches both blocks.
    EXPECT_EQ(NameBlockIndex(0), 8u);
    EXPECT_EQ(TextBlockIndex(0), 8u);
    EXPECT_EQ(Field(0, EntryField::Name), "ab");
    EXPECT_EQ(Field(0, EntryField::Value), "x<br>y");
    EXPECT_EQ(view.lines, (std::vector<std::string>{"8 ab x<br>y", "-5  ", "12 name value"}));
    // The line is rebuilt in place by deleting and inserting at the same position.
    EXPECT_EQ(view.log, (std::vector<std::string>{"delete 0", "insert 0"}));
}

TEST_F(EditingHandlers, TheIndexFieldKeepsWhatWasTypedWhileTheLineShowsTheNumber) {
    struct Case {
        const char* typed;
        const char* line;
    } cases[] = {
        {"12abc", "12 a x<br>y"},
        {"", "0 a x<br>y"},
        {"-5", "-5 a x<br>y"},
    };
    Select(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        view.Type(EntryField::Index, c.typed);
        EXPECT_EQ(Shown(EntryField::Index), c.typed);
        EXPECT_EQ(view.lines[0], c.line);
    }
    // After the last case the stored index is 4294967291, so selecting the entry again shows "-5",
    // not the text that was typed.
    EXPECT_EQ(NameBlockIndex(0), 4294967291u);
    Select(1);
    Select(0);
    EXPECT_EQ(Shown(EntryField::Index), "-5");
}

// Fields that grew beyond their old sizes are read back whole when the entry is selected again,
// not cut to the old lengths.
TEST_F(EditingHandlers, LongerTextsAreShownWholeWhenTheEntryIsSelectedAgain) {
    Select(0);
    view.Type(EntryField::Name, "a name that grew");
    view.Type(EntryField::Value, "a value that grew well beyond its old size");
    Select(2);
    EXPECT_EQ(Shown(EntryField::Name), "name");
    Select(0);
    EXPECT_EQ(Shown(EntryField::Name), "a name that grew");
    EXPECT_EQ(Shown(EntryField::Value), "a value that grew well beyond its old size");
    EXPECT_EQ(view.lines[0], "7 a name that grew a value that grew well beyond its old size");
}

TEST_F(EditingHandlers, OnlyTheBytesReallyReadAreStored) {
    Select(2);
    // lengthSlack makes the view report 3 more bytes than the field holds; the stored length is 2
    // and the block is 11 bytes.
    view.lengthSlack = 3;  // the reported length overstates the text
    view.Type(EntryField::Name, "nm");
    EXPECT_EQ(GetEntryField(2, EntryField::Name, nullptr, -1), 3);
    EXPECT_EQ(BlockBytes(g_stfTable.names, 2), std::string("\x0C\0\0\0\x02\0\0\0nm\0", 11));
}

// SetUp leaves g_currentEntry at -1, so no typing reaches the table or the list.
TEST_F(EditingHandlers, NothingIsStoredWhileNoEntryIsCurrent) {
    view.Type(EntryField::Name, "typed");
    view.Type(EntryField::Index, "1");
    EXPECT_EQ(RowOf(0), "7 a x<br>y");
    EXPECT_TRUE(view.log.empty());
}

}  // namespace
