/*
 * Exercises the editor's command layer through a FakeView that records list operations, dialogs,
 * save answers and message boxes. The tests cover loading an STF file from the open dialog, the
 * command line or a given path, filling the list, showing and typing into the selected entry,
 * finding lines, saving as STF or as tab-separated text, and closing with or without the save
 * question. The commands work on the global table, g_currentEntry and g_currentPath, so every test
 * starts from an empty table with no current entry, and TearDown clears those globals again.
 * Message boxes are checked as the lines they print on standard error. EditorSession adds a
 * three-entry table, loaded before each test, and an empty search text.
 */
#include "editor/editor_commands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "editor/table_changes.h"
#include "editor/tests/stf_fixture.h"
#include "testsupport/test_support.h"
#include "editor/win32/resource.h"
#include "platform/posix/cp932.h"
#include "stf/stf_table.h"

namespace {

// Converts CP932 bytes to UTF-8 so that a formatted message can be compared with the UTF-8 line a
// message box prints on standard error.
std::string Utf8Of(const char* sjis) {
    return Cp932ToUtf8(sjis);
}

// Button ids and notification codes as DispatchCommand receives them; the tests below show that
// only kListSelectionChanged selects an entry and only kEditChanged stores the fields.
const int kIdOk = 1;
const int kIdCancel = 2;
const int kListSelectionChanged = 1;
const int kListDoubleClicked = 2;
const int kEditChanged = 0x300;
const int kEditUpdated = 0x400;

class EditorCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // With the table reset and g_currentEntry at -1, no entry is on record, so typing stores
        // nothing until a list selection is made.
        ResetTable();
        g_currentEntry = -1;
        g_currentPath[0] = '\0';
        // The open dialog offers this directory as its initial directory, as
        // LoadAsksForAnStfFileAndCancellingChangesNothing checks.
        snprintf(g_moduleDir, sizeof g_moduleDir, "c:\\tools\\quill");
        NoteTableLoaded();  // no edits left over from another test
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
        // The text blocks go into the file in the opposite order to the name blocks, yet the list
        // lines the tests expect still follow the entries' order.
        std::vector<FixtureEntry> texts(entries.rbegin(), entries.rend());
        dir.Write(name, StfFile(texts, entries));
        std::string path = dir.Path(name);
        // EXPECT rather than ASSERT, so a failed load is reported but the caller still gets the
        // path.
        EXPECT_EQ(LoadChosenStf(view, path.c_str()), 0);
        return path;
    }

    TempDir dir;
    FakeView view;
};

// The second text holds a CR LF, which the list line shows as <br>.
const std::vector<FixtureEntry> kTwoEntries = {
    {1, "greeting", "Hello"},
    {2, "farewell", "Good\r\nbye"},
};

// The caption is cut at its first space after position 0, and then a space and the path are
// appended, so a caption that already holds a path loses that path. A double-byte lead byte makes
// the scan skip the byte after it.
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
    // SCOPED_TRACE names the input caption, so a failure shows which case broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        TextBuffer result;
        ASSERT_EQ(MakeLoadedCaption(c.caption, "C:\\work\\ui.stf", result), 1);
        EXPECT_STREQ(result.Text(), c.expected);
    }
}

// The last three bytes are replaced whatever they are: "D:\\work\\table" becomes
// "D:\\work\\tatxt", and a path shorter than three bytes comes back unchanged.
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

// view.chooseResult keeps its default here, so the open dialog is shown but nothing is chosen, and
// neither the table nor the list nor the caption may change.
TEST_F(EditorCommands, LoadAsksForAnStfFileAndCancellingChangesNothing) {
    g_currentEntry = 4;
    view.fields[0] = "4";
    view.lines = {"kept"};
    EXPECT_EQ(DispatchCommand(view, IDC_LOAD_STF, 0), kDialogStaysOpen);

    ASSERT_TRUE(view.dialogShown);
    EXPECT_STREQ(view.lastDialog.title, kTitleOpenFile);
    // The filter is a list of NUL-separated pairs; sizeof - 1 drops only the literal's implicit
    // terminator, so the comparison covers every embedded NUL, including the final one.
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
    // An entry with an empty text still gets its line, ending in the space that separates name
    // from value.
    entries.push_back({3, "silent", ""});
    // A stale name in a field shows that a successful load clears every field.
    view.fields[1] = "old name";
    view.chooseResult = 1;
    dir.Write("ui.stf", StfFile({entries[2], entries[1], entries[0]}, entries));
    view.chosenPath = dir.Path("ui.stf");
    EXPECT_EQ(DispatchCommand(view, IDC_LOAD_STF, 0), kDialogStaysOpen);

    EXPECT_EQ(view.lines, (std::vector<std::string>{"1 greeting Hello", "2 farewell Good<br>bye", "3 silent "}));
    // One reset followed by a single begin/end batch with the entry count means the list is filled
    // in one go, not line by line.
    EXPECT_EQ(view.log, (std::vector<std::string>{"reset", "begin 3", "end"}));
    EXPECT_EQ(view.caption, "Quillpad " + view.chosenPath);
    EXPECT_STREQ(g_currentPath, view.chosenPath.c_str());
    for (const std::string& field : view.fields)
        EXPECT_EQ(field, "");
    // After a load no entry is current until the user selects one.
    EXPECT_EQ(g_currentEntry, -1);
}

// The second caption holds only the second path, because the old path is dropped at the caption's
// first space.
TEST_F(EditorCommands, ASecondLoadReplacesThePathInTheCaption) {
    LoadFile("first.stf", kTwoEntries);
    std::string second = LoadFile("second.stf", {{5, "five", "V"}});
    EXPECT_EQ(view.caption, "Quillpad " + second);
    EXPECT_STREQ(g_currentPath, second.c_str());
    EXPECT_EQ(view.lines, std::vector<std::string>{"5 five V"});
}

// A failed load clears the list and g_currentEntry, but it keeps the caption, the current path and
// the shown fields of the last good load.
TEST_F(EditorCommands, AFailedLoadEmptiesTheListAndKeepsEverythingElse) {
    std::string loaded = LoadFile("ui.stf", kTwoEntries);
    view.selected = 1;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    ASSERT_EQ(view.fields[1], "farewell");

    // Bytes that do not form an STF file; missing.stf covers the file that cannot be opened at
    // all.
    dir.Write("broken.stf", "\xAB\xCD not an stf file");
    for (const std::string& name : {std::string("broken.stf"), std::string("missing.stf")}) {
        SCOPED_TRACE(name);
        // LoadChosenStf reports either kind of failure with a negative result.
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
    // The list was reset by the failed load and received nothing after it, so typing rebuilt no
    // line.
    EXPECT_EQ(view.log.back(), "reset");
}

// A load leaves g_currentEntry at -1, so typing before any selection leaves both the table row
// (RowOf) and the list line as loaded.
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
        // The table was edited: the question comes first, and No ends it.
        {kIdCancel, 0, kEditorExitCode, 0, "1 typed Hello"},
    };
    // One queued answer, used by the final Cancel once the Value change has marked the table
    // edited.
    view.answers = {SaveAnswer::Discard};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.code));
        // Selecting an entry refills the fields, so the name is set again before every command.
        view.fields[1] = "typed";  // what an EN_CHANGE would store
        EXPECT_EQ(DispatchCommand(view, c.id, c.code), c.result);
        EXPECT_EQ(g_currentEntry, c.currentEntry);
        EXPECT_EQ(view.lines[0], c.line0);
    }
    EXPECT_EQ(view.questions, 1);
    EXPECT_EQ(kEditorExitCode, 2);
}

// Editing the index leaves the entry where it is, and SAVE TEXT writes the
// table in list order beside the loaded file, one line per entry even when
// a text holds a lone LF.
TEST_F(EditorCommands, SaveTextWritesTheRowsInListOrderOneLineEach) {
    // The second text holds both a CR LF and a lone LF.
    LoadFile("ui.stf", {{1, "greeting", "Hello"}, {2, "mixed", "x\r\ny\nz"}});
    view.selected = 0;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    // A new index rewrites the line in place: the entry keeps its position even though 99 now
    // sorts after 2.
    view.Type(EntryField::Index, "99");
    EXPECT_EQ(view.lines[0], "99 greeting Hello");

    // The text file sits beside the loaded STF under the name MakeTextPath gives it.
    ASSERT_FALSE(dir.Exists("ui.txt"));
    EXPECT_EQ(DispatchCommand(view, IDC_SAVE_TEXT, 0), kDialogStaysOpen);
    std::string written;
    ASSERT_TRUE(dir.Read("ui.txt", &written));
    // A header row comes first, rows end in CR LF, and both the CR LF and the lone LF are written
    // as <br>, so the file cannot tell them apart.
    EXPECT_EQ(written, "index\tname\tvalue\r\n99\tgreeting\tHello\r\n2\tmixed\tx<br>y<br>z\r\n");
    // The list line itself keeps the raw LF, as the table does.
    EXPECT_EQ(view.lines[1], "2 mixed x<br>y\nz");
}

// SAVE TEXT writes what it can and says how many entries its file cannot
// give back: the count follows the edits, for an entry whose text the user
// typed is the user's.
TEST_F(EditorCommands, SaveTextSaysHowManyEntriesItsFileCannotGiveBack) {
    // Entry 2 holds a lone LF and entry 3 a literal <br>; as loaded, neither text can be read back
    // unchanged from the text file, which gives the count of 2.
    LoadFile("ui.stf", {{1, "greeting", "Hello"}, {2, "mixed", "x\r\ny\nz"}, {3, "tag", "a<br>b"}});
    // Removing ui.txt first makes each save write a fresh file, and standard error is captured to
    // catch the message box.
    auto saveAndTell = [&] {
        std::remove(dir.Path("ui.txt").c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(SaveTextCommand(), 0);
        return testing::internal::GetCapturedStderr();
    };
    char message[256];
    // The expected message is formatted with the count the save should report.
    snprintf(message, sizeof message, kMsgSavedWithLosses, 2);
    // The bytes before ": " are the box's title, compared as raw bytes.
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n");

    view.selected = 1;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    // Changing only the name keeps the loss count at 2, because the value is still the loaded text
    // with its lone LF.
    view.Type(EntryField::Name, "mixed2");
    snprintf(message, sizeof message, kMsgSavedWithLosses, 2);
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n")
        << "the text as loaded still lost its lone LF";
    // Typing the value replaces the loaded text, so entry 2 no longer counts and only entry 3 is
    // left.
    view.Type(EntryField::Value, "x<br>y<br>z");
    snprintf(message, sizeof message, kMsgSavedWithLosses, 1);
    EXPECT_EQ(saveAndTell(), "\xE3\x82\xA8\xE3\x83\xA9\xE3\x83\xBC: " + Utf8Of(message) + "\n");

    view.selected = 2;
    DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    // A typed text containing <br> is the user's own, so no entry counts as lost and the plain
    // notice, with its different title, is shown.
    view.Type(EntryField::Value, "a<br>b!");
    EXPECT_EQ(saveAndTell(), "\xE9\x80\x9A\xE7\x9F\xA5: " + Utf8Of(kMsgSaved) + "\n");
    std::string written;
    ASSERT_TRUE(dir.Read("ui.txt", &written));
    EXPECT_EQ(written, "index\tname\tvalue\r\n1\tgreeting\tHello\r\n2\tmixed2\tx<br>y<br>z\r\n3\ttag\ta<br>b!\r\n");
}

// With no table loaded, both save functions return -1, and dispatching either command still keeps
// the dialog open.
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
    // Fails the nth allocation for each n from 1 to 199; each run must either write the whole file
    // and return 0 or write nothing and return nonzero.
    for (long n = 1; n < 200; ++n) {
        MemFailAt(n);
        int result = SaveTextCommand();
        // Fault injection is turned off right away, so the file checks and the removal below
        // allocate normally.
        MemFailAt(0);
        std::string written;
        if (dir.Read("ui.txt", &written)) {
            EXPECT_EQ(written, whole) << "allocation " << n;
            EXPECT_EQ(result, 0);
            std::remove(dir.Path("ui.txt").c_str());
        } else {
            EXPECT_NE(result, 0) << "allocation " << n;
            // At least one run must fail with -2, the refusal caused by a row that memory could
            // not hold.
            refusedForRows = refusedForRows || result == -2;
        }
    }
    EXPECT_TRUE(refusedForRows);
}

// A table this large checks that the list is filled in one batch and that typing into the last
// entry still reaches the right line.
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
    // Only the last line is rebuilt, and the line count stays the same.
    view.Type(EntryField::Value, "last");
    EXPECT_EQ(view.lines[count - 1], "200000 n199999 last");
    EXPECT_EQ(static_cast<int>(view.lines.size()), count);
}

// PathFromCommandLine skips the program name, quoted or not, and returns 1 with the first
// argument, or 0 and an empty path when there is no argument or only empty quotes. An unclosed
// quote takes the rest of the line.
TEST(CommandLinePath, TakesTheFirstFileAfterTheProgramsName) {
    TempDir dir;
    dir.Write("a b.stf", "x");
    // The blanks case passes as a whole path only because this file exists, unlike "a.stf b.stf",
    // which stops at the first blank.
    const std::string blanks = dir.Path("a b.stf");
    struct Case {
        std::string commandLine;
        int found;
        std::string path;
    } cases[] = {
        {"quillpad.exe", 0, ""},
        {"quillpad.exe   ", 0, ""},
        {"quillpad.exe \"\"", 0, ""},
        {"\"C:\\Program Files\\q\\quillpad.exe\" \"C:\\a b\\ui.stf\"", 1, "C:\\a b\\ui.stf"},
        {"quillpad.exe C:\\x\\ui.stf", 1, "C:\\x\\ui.stf"},
        {"quillpad.exe \"a.stf\" \"b.stf\"", 1, "a.stf"},
        {"quillpad.exe a.stf b.stf", 1, "a.stf"},
        {"quillpad.exe \"no closing quote", 1, "no closing quote"},
        {"quillpad.exe \"\x95\x5C\\\x95\x5C.stf\"", 1, "\x95\x5C\\\x95\x5C.stf"},  // 表\表.stf
        // Unquoted, as an association without quotes hands it over.
        {"quillpad.exe " + blanks + "  ", 1, blanks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        TextBuffer path;
        EXPECT_EQ(PathFromCommandLine(c.commandLine.c_str(), path), c.found);
        EXPECT_EQ(std::string(path.Text()), c.path);
    }
}

// --- Finding a line, and the table's unsaved edits ---------------------------

class EditorSession : public EditorCommands {
protected:
    // An empty search text makes the find commands open the find dialog. Two of the three texts
    // match "hello" in different cases.
    void SetUp() override {
        EditorCommands::SetUp();
        SetSearchText("");
        path = LoadFile("ui.stf", {{1, "greeting", "Hello"}, {2, "farewell", "Bye"}, {3, "other", "hello again"}});
    }
    void TearDown() override {
        SetSearchText("");
        EditorCommands::TearDown();
    }
    void Select(int line) {
        view.selected = line;
        DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    }
    // A command with its message boxes as they show on standard error.
    int Command(int id, std::string* boxes) {
        ::testing::internal::CaptureStderr();
        int result = DispatchCommand(view, id, 0);
        *boxes = ::testing::internal::GetCapturedStderr();
        return result;
    }
    // The loaded file's full path, used by tests that rewrite, remove or reload it.
    std::string path;
};

TEST_F(EditorSession, FindSelectsTheNextLineAndShowsItAsAClickWould) {
    Select(0);
    SetSearchText("HELLO");
    std::string boxes;
    Command(IDM_FIND_NEXT, &boxes);
    EXPECT_EQ(view.selected, 2);
    // The find selects the line through the view, and the fields are filled as a click would fill
    // them.
    EXPECT_EQ(view.log.back(), "select 2");
    EXPECT_EQ(g_currentEntry, 2);
    EXPECT_EQ(view.fields[0], "3");
    EXPECT_EQ(view.fields[1], "other");
    EXPECT_EQ(view.fields[2], "hello again");
    Command(IDM_FIND_NEXT, &boxes);
    EXPECT_EQ(view.selected, 0);  // round to the start
    Command(IDM_FIND_PREVIOUS, &boxes);
    EXPECT_EQ(view.selected, 2);
    EXPECT_EQ(boxes, "");
    // Showing the found entry is no edit.
    EXPECT_FALSE(IsTableChanged());
    // Typing after a find stores into the found entry.
    view.Type(EntryField::Name, "found");
    EXPECT_EQ(view.lines[2], "3 found hello again");
}

// Without a match, a notice box is shown and the selection, the current entry and the find dialog
// are all left alone.
TEST_F(EditorSession, FindWithoutAMatchSaysSoAndKeepsTheSelection) {
    Select(1);
    SetSearchText("\x96\xBC");  // 名
    std::string boxes;
    Command(IDM_FIND_NEXT, &boxes);
    EXPECT_EQ(boxes, testsupport::NoticeBoxLine(u8"見つかりませんでした"));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(g_currentEntry, 1);
    EXPECT_EQ(view.findDialogs, 0);
}

// With nothing searched yet, each of the three commands opens the find dialog instead of
// searching.
TEST_F(EditorSession, CtrlFAndF3WithNothingSearchedOpenTheFindDialog) {
    std::string boxes;
    Command(IDM_FIND, &boxes);
    Command(IDM_FIND_NEXT, &boxes);
    Command(IDM_FIND_PREVIOUS, &boxes);
    EXPECT_EQ(view.findDialogs, 3);
    EXPECT_EQ(view.selected, -1);
    EXPECT_EQ(boxes, "");
}

// The table counts as changed only when stored bytes differ: "3abc" reads as index 3, which the
// entry already has, and a name typed again with the same bytes changes nothing.
TEST_F(EditorSession, OnlyARealEditMarksTheTableChanged) {
    EXPECT_FALSE(IsTableChanged());
    Select(1);  // filling the fields stores nothing
    Select(2);
    view.Type(EntryField::Name, "other");   // the same bytes again
    view.Type(EntryField::Index, "3abc");   // the same index
    EXPECT_FALSE(IsTableChanged());
    view.Type(EntryField::Value, "hello again!");
    EXPECT_TRUE(IsTableChanged());
    view.Type(EntryField::Value, "hello again");  // typed back: still an edit since the load
    EXPECT_TRUE(IsTableChanged());
}

// With no edits, Cancel returns kEditorExitCode without asking.
TEST_F(EditorSession, AnUnchangedTableClosesWithoutAQuestion) {
    Select(0);
    EXPECT_EQ(DispatchCommand(view, kIdCancel, 0), kEditorExitCode);
    EXPECT_EQ(view.questions, 0);
}

// The Stay answer keeps the dialog open and the Discard answer closes it; the file on disk never
// receives the edit.
TEST_F(EditorSession, EscWithEditsAsksAndCancelStaysNoCloses) {
    Select(0);
    view.Type(EntryField::Name, "changed");
    view.answers = {SaveAnswer::Stay, SaveAnswer::Discard};
    EXPECT_EQ(DispatchCommand(view, kIdCancel, 0), kDialogStaysOpen);
    EXPECT_EQ(DispatchCommand(view, kIdCancel, 0), kEditorExitCode);
    EXPECT_EQ(view.questions, 2);
    std::string bytes;
    ASSERT_TRUE(dir.Read("ui.stf", &bytes));
    EXPECT_EQ(bytes.find("changed"), std::string::npos);
}

// Save writes the table to the loaded path without a file dialog, shows the saved notice, clears
// the changed state and closes.
TEST_F(EditorSession, YesWritesTheLoadedFileWithoutADialogThenCloses) {
    Select(0);
    view.Type(EntryField::Name, "changed");
    view.answers = {SaveAnswer::Save};
    std::string boxes;
    EXPECT_EQ(Command(kIdCancel, &boxes), kEditorExitCode);
    EXPECT_EQ(boxes, testsupport::NoticeBoxLine(u8"保存しました"));
    EXPECT_FALSE(IsTableChanged());
    // The file now loads as the table stood.
    ResetTable();
    ASSERT_EQ(LoadStfTable(path.c_str()), 0);
    EXPECT_EQ(RowOf(0), "1 changed Hello");
    EXPECT_EQ(RowOf(2), "3 other hello again");
}

// A directory at the loaded path makes the write fail, so the dialog stays open, the edits stay
// and only an error box is shown.
TEST_F(EditorSession, YesThatCannotSaveStaysWithTheEdits) {
    Select(0);
    view.Type(EntryField::Name, "changed");
    // Something that is no file stands where the loaded file was.
    std::remove(path.c_str());
    std::filesystem::create_directory(path);
    view.answers = {SaveAnswer::Save};
    std::string boxes;
    EXPECT_EQ(Command(kIdCancel, &boxes), kDialogStaysOpen);
    EXPECT_NE(boxes.find(u8"エラー"), std::string::npos);
    EXPECT_EQ(boxes.find(u8"保存しました"), std::string::npos);
    EXPECT_TRUE(IsTableChanged());
    EXPECT_EQ(view.lines[0], "1 changed Hello");
}

// Answering Stay means the open dialog is never shown and the edited table stays.
TEST_F(EditorSession, LoadStfAsksFirstAndCancelKeepsTheTable) {
    Select(0);
    view.Type(EntryField::Name, "changed");
    view.chooseResult = 0;
    view.answers = {SaveAnswer::Stay};
    DispatchCommand(view, IDC_LOAD_STF, 0);
    EXPECT_FALSE(view.dialogShown);
    EXPECT_EQ(view.lines[0], "1 changed Hello");
    EXPECT_TRUE(IsTableChanged());

    // No: the open dialog; a load, even a failed one, leaves nothing to save.
    dir.Write("broken.stf", "not a table");
    view.answers = {SaveAnswer::Discard};
    view.chooseResult = 1;
    view.chosenPath = dir.Path("broken.stf");
    DispatchCommand(view, IDC_LOAD_STF, 0);
    EXPECT_TRUE(view.dialogShown);
    EXPECT_TRUE(view.lines.empty());
    EXPECT_FALSE(IsTableChanged());
    EXPECT_EQ(DispatchCommand(view, kIdCancel, 0), kEditorExitCode);
    EXPECT_EQ(view.questions, 2);
}

// LoadGivenStf asks the same question: Stay returns nonzero and keeps the edited second.stf table,
// and Discard loads the given path.
TEST_F(EditorSession, AGivenFileLoadsAfterTheQuestion) {
    std::string second = LoadFile("second.stf", {{5, "five", "V"}});
    Select(0);
    view.Type(EntryField::Value, "W");
    view.answers = {SaveAnswer::Stay};
    EXPECT_NE(LoadGivenStf(view, path.c_str()), 0);
    EXPECT_EQ(view.lines, std::vector<std::string>{"5 five W"});
    view.answers = {SaveAnswer::Discard};
    EXPECT_EQ(LoadGivenStf(view, path.c_str()), 0);
    EXPECT_EQ(view.caption, "Quillpad " + path);
    EXPECT_EQ(view.lines.size(), 3u);
    EXPECT_EQ(view.questions, 2);
    EXPECT_FALSE(IsTableChanged());
}

// Writing the text file leaves the table marked changed; only a written STF file clears it.
TEST_F(EditorSession, OnlyASavedStfFileCountsAsSaved) {
    Select(1);
    view.Type(EntryField::Value, "Later");
    std::string boxes;
    Command(IDC_SAVE_TEXT, &boxes);  // ui.txt beside it
    ASSERT_TRUE(dir.Exists("ui.txt"));
    EXPECT_TRUE(IsTableChanged());
    // The loaded file exists: the save dialog asks, and nobody answers it here.
    EXPECT_EQ(SaveStfCommand(), -2);
    EXPECT_TRUE(IsTableChanged());
    // Without it, SAVE STF writes it straight away.
    std::remove(path.c_str());
    Command(IDC_SAVE_STF, &boxes);
    EXPECT_EQ(boxes, testsupport::NoticeBoxLine(u8"保存しました"));
    ASSERT_TRUE(dir.Exists("ui.stf"));
    EXPECT_FALSE(IsTableChanged());
}

}  // namespace
