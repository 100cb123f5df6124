#include "editor/editor_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "editor/tests/stf_fixture.h"
#include "editor/win32/resource.h"
#include "platform/posix/cp932.h"
#include "stf/stf_table.h"

namespace {

std::string Utf8Of(const char* sjis) {
    return Cp932ToUtf8(sjis);
}

const int kIdOk = 1;
const int kIdCancel = 2;
const int kListSelectionChanged = 1;
const int kListDoubleClicked = 2;
const int kEditChanged = 0x300;
const int kEditUpdated = 0x400;

class EditorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTable();
        g_currentEntry = -1;
        g_currentPath[0] = '\0';
        snprintf(g_moduleDir, sizeof g_moduleDir, "c:\\tools\\quill");
    }
    void TearDown() override {
        ResetTable();
        g_currentEntry = -1;
        g_currentPath[0] = '\0';
        g_moduleDir[0] = '\0';
    }

    // Writes name as an STF file of the given entries, texts in reverse
    // order, and loads it as the user would have chosen it.
    std::string LoadFile(const std::string& name, const std::vector<FixtureEntry>& entries) {
        std::vector<FixtureEntry> texts(entries.rbegin(), entries.rend());
        dir.Write(name, StfFile(texts, entries));
        std::string path = dir.Path(name);
        EXPECT_EQ(LoadChosenStf(view, path.c_str()), 0);
        return path;
    }

    TempDir dir;
    FakeView view;
};

const std::vector<FixtureEntry> kTwoEntries = {
    {1, "greeting", "Hello"},
    {2, "farewell", "Good\r\nbye"},
};

TEST(LoadedCaption, KeepsTheCaptionUpToItsFirstSpaceAndAppendsThePath) {
    struct Case {
        const char* caption;
        const char* expected;
    } cases[] = {
        {"Quillpad", "Quillpad C:\\work\\ui.stf"},
        {"Quillpad D:\\old\\a b.stf", "Quillpad C:\\work\\ui.stf"},
        {" leading space", " leading space C:\\work\\ui.stf"},  // a space at 0 does not count
        {"", " C:\\work\\ui.stf"},
        // The second byte of a double-byte character is never the space...
        {"\x95\x20\x8F\x57 old", "\x95\x20\x8F\x57 C:\\work\\ui.stf"},
        // ...but a lead byte at the very end does not hide the terminator.
        {"ab\x95", "ab\x95 C:\\work\\ui.stf"},
        {"\x95\xD2\x8F\x57 x", "\x95\xD2\x8F\x57 C:\\work\\ui.stf"},  // 編集
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TextBuffer result;
        ASSERT_EQ(MakeLoadedCaption(c.caption, "C:\\work\\ui.stf", result), 1);
        EXPECT_STREQ(result.Text(), c.expected);
    }
}

TEST(TextPath, TheLastThreeBytesBecomeTxt) {
    struct Case {
        const char* stf;
        const char* text;
    } cases[] = {
        {"D:\\work\\ui.stf", "D:\\work\\ui.txt"},
        {"D:\\work\\table", "D:\\work\\tatxt"},
        {"abc", "txt"},
        {"ab", "ab"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TextBuffer result;
        ASSERT_EQ(MakeTextPath(c.stf, result), 1);
        EXPECT_STREQ(result.Text(), c.text) << c.stf;
    }
}

TEST_F(EditorCommands, LoadAsksForAnStfFileAndCancellingChangesNothing) {
    g_currentEntry = 4;
    view.fields[0] = "4";
    view.lines = {"kept"};
    EXPECT_EQ(DispatchCommand(view, IDC_LOAD_STF, 0), kDialogStaysOpen);

    ASSERT_TRUE(view.dialogShown);
    EXPECT_STREQ(view.lastDialog.title, kTitleOpenFile);
    const char filter[] = "STF files(*.stf)\0*.stf\0All Files(*.*)\0*.*\0";
    EXPECT_EQ(view.lastFilter, std::string(filter, sizeof filter - 1));
    EXPECT_STREQ(view.lastDialog.defaultExtension, "stf");
    EXPECT_STREQ(view.lastDialog.initialDirectory, "c:\\tools\\quill");
    EXPECT_EQ(view.lastDialog.flags, 0x81804u);
    EXPECT_EQ(view.lastDialog.fileNameSize, 1024);
    EXPECT_EQ(view.lastDialog.owner, g_ownerWindow);

    EXPECT_EQ(g_currentEntry, 4);
    EXPECT_EQ(view.lines, std::vector<std::string>{"kept"});
    EXPECT_EQ(view.caption, "Quillpad");
    EXPECT_TRUE(view.log.empty());
}

TEST_F(EditorCommands, LoadFillsOneLinePerEntryInIndexOrder) {
    std::vector<FixtureEntry> entries = kTwoEntries;
    entries.push_back({3, "silent", ""});
    view.fields[1] = "old name";
    view.chooseResult = 1;
    dir.Write("ui.stf", StfFile({entries[2], entries[1], entries[0]}, entries));
    view.chosenPath = dir.Path("ui.stf");
    EXPECT_EQ(DispatchCommand(view, IDC_LOAD_STF, 0), kDialogStaysOpen);

    EXPECT_EQ(view.lines, (std::vector<std::string>{"1 greeting Hello", "2 farewell Good<br>bye", "3 silent "}));
    EXPECT_EQ(view.log, (std::vector<std::string>{"reset", "begin 3", "end"}));
    EXPECT_EQ(view.caption, "Quillpad " + view.chosenPath);
    EXPECT_STREQ(g_currentPath, view.chosenPath.c_str());
    for (const std::string& field : view.fields)
        EXPECT_EQ(field, "");
    EXPECT_EQ(g_currentEntry, -1);
}

TEST_F(EditorCommands, ASecondLoadReplacesThePathInTheCaption) {
    LoadFile("first.stf", kTwoEntries);
    std::string second = LoadFile("second.stf", {{5, "five", "V"}});
    EXPECT_EQ(view.caption, "Quillpad " + second);
    EXPECT_STREQ(g_currentPath, second.c_str());
    EXPECT_EQ(view.lines, std::vector<std::string>{"5 five V"});
}

TEST_F(EditorCommands, AFailedLoadEmptiesTheListAndKeepsEverythingElse) {
    std::string loaded = LoadFile("ui.stf", kTwoEntries);
    view.selected = 1;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    ASSERT_EQ(view.fields[1], "farewell");

    dir.Write("broken.stf", "\xAB\xCD not an stf file");
    for (const std::string& name : {std::string("broken.stf"), std::string("missing.stf")}) {
        SCOPED_TRACE(name);
        EXPECT_LT(LoadChosenStf(view, dir.Path(name).c_str()), 0);
        EXPECT_TRUE(view.lines.empty());
        EXPECT_EQ(view.caption, "Quillpad " + loaded);
        EXPECT_STREQ(g_currentPath, loaded.c_str());
        EXPECT_EQ(view.fields[1], "farewell");
        EXPECT_EQ(g_currentEntry, -1);
    }
    // The fields still show the old entry, but typing stores nothing.
    view.Type(EntryField::Name, "changed");
    EXPECT_TRUE(view.lines.empty());
    EXPECT_EQ(view.log.back(), "reset");
}

TEST_F(EditorCommands, TypingRightAfterALoadStoresNothing) {
    LoadFile("ui.stf", kTwoEntries);
    view.Type(EntryField::Index, "9");
    EXPECT_EQ(RowOf(0), "1 greeting Hello");
    EXPECT_EQ(view.lines[0], "1 greeting Hello");
}

TEST_F(EditorCommands, DispatchActsOnlyOnTheCommandsItKnows) {
    LoadFile("ui.stf", kTwoEntries);
    view.selected = 0;
    struct Case {
        int id;
        int code;
        int result;
        int currentEntry;  // after the command
        const char* line0;
    } cases[] = {
        {kIdOk, 0, kDialogStaysOpen, -1, "1 greeting Hello"},
        {IDC_ENTRY_LIST, kListDoubleClicked, kDialogStaysOpen, -1, "1 greeting Hello"},
        {IDC_FIELD_NAME, kEditChanged, kDialogStaysOpen, -1, "1 greeting Hello"},  // nothing selected yet
        {IDC_ENTRY_LIST, kListSelectionChanged, kDialogStaysOpen, 0, "1 greeting Hello"},
        {IDC_FIELD_NAME, kEditUpdated, kDialogStaysOpen, 0, "1 greeting Hello"},
        {1007, kEditChanged, kDialogStaysOpen, 0, "1 greeting Hello"},
        {IDC_FIELD_VALUE, kEditChanged, kDialogStaysOpen, 0, "1 typed Hello"},
        {kIdCancel, 0, kEditorExitCode, 0, "1 typed Hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.code));
        view.fields[1] = "typed";  // what an EN_CHANGE would store
        EXPECT_EQ(DispatchCommand(view, c.id, c.code), c.result);
        EXPECT_EQ(g_currentEntry, c.currentEntry);
        EXPECT_EQ(view.lines[0], c.line0);
    }
    EXPECT_EQ(kEditorExitCode, 2);
}

// Editing the index leaves the entry where it is, and SAVE TEXT writes the
// table in list order beside the loaded file, one line per entry even when
// a text holds a lone LF.
TEST_F(EditorCommands, SaveTextWritesTheRowsInListOrderOneLineEach) {
    LoadFile("ui.stf", {{1, "greeting", "Hello"}, {2, "mixed", "x\r\ny\nz"}});
    view.selected = 0;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    view.Type(EntryField::Index, "99");
    EXPECT_EQ(view.lines[0], "99 greeting Hello");

    ASSERT_FALSE(dir.Exists("ui.txt"));
    EXPECT_EQ(DispatchCommand(view, IDC_SAVE_TEXT, 0), kDialogStaysOpen);
    std::string written;
    ASSERT_TRUE(dir.Read("ui.txt", &written));
    EXPECT_EQ(written, "index\tname\tvalue\r\n99\tgreeting\tHello\r\n2\tmixed\tx<br>y<br>z\r\n");
    // The list line itself keeps the raw LF, as the table does.
    EXPECT_EQ(view.lines[1], "2 mixed x<br>y\nz");
}

// SAVE TEXT writes what it can and says how many entries its file cannot
// give back: the count follows the edits, for an entry whose text the user
// typed is the user's.
TEST_F(EditorCommands, SaveTextSaysHowManyEntriesItsFileCannotGiveBack) {
    LoadFile("ui.stf", {{1, "greeting", "Hello"}, {2, "mixed", "x\r\ny\nz"}, {3, "tag", "a<br>b"}});
    auto saveAndTell = [&] {
        std::remove(dir.Path("ui.txt").c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(SaveTextCommand(), 0);
        return testing::internal::GetCapturedStderr();
    };
    char message[256];
    snprintf(message, sizeof message, kMsgSavedWithLosses, 2);
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n");

    view.selected = 1;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    view.Type(EntryField::Name, "mixed2");
    snprintf(message, sizeof message, kMsgSavedWithLosses, 2);
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n")
        << "the text as loaded still lost its lone LF";
    view.Type(EntryField::Value, "x<br>y<br>z");
    snprintf(message, sizeof message, kMsgSavedWithLosses, 1);
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n");

    view.selected = 2;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    view.Type(EntryField::Value, "a<br>b!");
    EXPECT_EQ(saveAndTell(), "\xE9\x80\x9A\xE7\x9F\xA5: " + Utf8Of(kMsgSaved) + "\n");
    std::string written;
    ASSERT_TRUE(dir.Read("ui.txt", &written));
    EXPECT_EQ(written, "index\tname\tvalue\r\n1\tgreeting\tHello\r\n2\tmixed2\tx<br>y<br>z\r\n3\ttag\ta<br>b!\r\n");
}

TEST_F(EditorCommands, SavingBeforeAnyLoadFindsNoData) {
    EXPECT_EQ(SaveStfCommand(), -1);
    EXPECT_EQ(SaveTextCommand(), -1);
    EXPECT_EQ(DispatchCommand(view, IDC_SAVE_STF, 0), kDialogStaysOpen);
    EXPECT_EQ(DispatchCommand(view, IDC_SAVE_TEXT, 0), kDialogStaysOpen);
}

// A row that memory could not hold is never left out of a saved file: the
// save is refused instead, and what is written is always the whole table.
TEST_F(EditorCommands, SaveTextWritesTheWholeTableOrNothingWhenMemoryRunsOut) {
    LoadFile("ui.stf", kTwoEntries);
    const std::string whole = "index\tname\tvalue\r\n1\tgreeting\tHello\r\n2\tfarewell\tGood<br>bye\r\n";
    bool refusedForRows = false;
    for (long n = 1; n < 200; ++n) {
        MemFailAt(n);
        int result = SaveTextCommand();
        MemFailAt(0);
        std::string written;
        if (dir.Read("ui.txt", &written)) {
            EXPECT_EQ(written, whole) << "allocation " << n;
            EXPECT_EQ(result, 0);
            std::remove(dir.Path("ui.txt").c_str());
        } else {
            EXPECT_NE(result, 0) << "allocation " << n;
            refusedForRows = refusedForRows || result == -2;
        }
    }
    EXPECT_TRUE(refusedForRows);
}

TEST_F(EditorCommands, ATableOfTwoHundredThousandEntriesFillsTheListInOneGo) {
    const int count = 200000;
    std::vector<FixtureEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.push_back({static_cast<uint32_t>(i + 1), "n" + std::to_string(i), "t" + std::to_string(i)});
    LoadFile("big.stf", entries);

    ASSERT_EQ(static_cast<int>(view.lines.size()), count);
    EXPECT_EQ(view.log, (std::vector<std::string>{"reset", "begin 200000", "end"}));
    EXPECT_EQ(view.lines[0], "1 n0 t0");
    EXPECT_EQ(view.lines[count - 1], "200000 n199999 t199999");

    view.selected = count - 1;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    view.Type(EntryField::Value, "last");
    EXPECT_EQ(view.lines[count - 1], "200000 n199999 last");
    EXPECT_EQ(static_cast<int>(view.lines.size()), count);
}

}  // namespace
