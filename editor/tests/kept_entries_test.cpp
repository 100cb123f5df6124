// The editor writes every entry that the user did not edit exactly as the
// file held it, whatever code page 932 can show of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "editor/editor_commands.h"
#include "editor/tests/stf_fixture.h"
#include "editor/win32/resource.h"
#include "platform/posix/cp932.h"
#include "stf/stf_table.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::StfEntry;
using testsupport::StfImage;

const int kListSelectionChanged = 1;

// Entries in index order, as SAVE STF writes them: three whose texts the
// code page cannot show (é and €, 〜, an emoji), and three that only an exact
// copy keeps (a name with a TAB and a NUL, a literal "<br>" in a text, which
// rows would turn into a line break, a NUL in a text).
std::vector<StfEntry> Entries() {
    return {
        {1, "cafe", u"caf\u00E9 \u20AC"},
        {2, "plain", u"plain"},
        {3, "wave", u"\u301C wave"},
        {4, std::string("ta\tb\0x", 6), u"line\r\nbreak, literal <br>, lone \r"},
        {5, "emoji", u"\U0001F600"},
        {6, "nul", std::u16string(u"a\0b", 3)},
        {7, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},  // 日本 in name and text
    };
}

std::string Notice(const char* sjis) {
    return testsupport::NoticeBoxLine(Cp932ToUtf8(sjis));
}

std::string CountNotice(int count) {
    char text[512];
    snprintf(text, sizeof text, kMsgKeptUnshowable, count);
    return Notice(text);
}

class KeptEntries : public ::testing::Test {
protected:
    void SetUp() override {
        ResetTable();
        g_currentEntry = -1;
        g_toldUnshowableReplaced = false;
    }
    void TearDown() override {
        MemFailAt(0);
        StopEntryMarks();
        ResetTable();
        g_currentEntry = -1;
        g_currentPath[0] = '\0';
        g_toldUnshowableReplaced = false;
    }

    // Loads the entries from a file; what the load showed.
    std::string Load(const std::vector<StfEntry>& entries, const std::string& name = "ui.stf") {
        dir.Write(name, StfImage(entries));
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, LoadChosenStf(view, dir.Path(name).c_str()));
        return testing::internal::GetCapturedStderr();
    }
    void Select(int position) {
        view.selected = position;
        DispatchCommand(view, IDC_ENTRY_LIST, kListSelectionChanged);
    }
    // Types into a field of the entry at position; what that showed.
    std::string Edit(int position, EntryField field, const std::string& text) {
        if (g_currentEntry != position)
            Select(position);
        testing::internal::CaptureStderr();
        view.Type(field, text);
        return testing::internal::GetCapturedStderr();
    }
    // SAVE STF into a new file; its bytes.
    std::string Save() {
        std::string out = dir.Path("saved.stf");
        std::remove(out.c_str());
        snprintf(g_currentPath, sizeof g_currentPath, "%s", out.c_str());
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, SaveStfCommand());
        EXPECT_EQ(Notice(kMsgSaved), testing::internal::GetCapturedStderr());
        std::string bytes;
        EXPECT_TRUE(dir.Read("saved.stf", &bytes));
        return bytes;
    }

    TempDir dir;
    FakeView view;
};

TEST_F(KeptEntries, OneNoticeAtLoadCountsTheEntriesTheCodePageCannotShow) {
    EXPECT_EQ(CountNotice(3), Load(Entries()));
    // The lines show what the conversion gives, as always.
    EXPECT_EQ(view.lines[0], "1 cafe cafe ?");
    EXPECT_EQ(view.lines[2], "3 wave ? wave");
    EXPECT_EQ(view.lines[4], "5 emoji ??");
    EXPECT_EQ(view.lines[5], "6 nul a");
    // A table that the code page shows whole says nothing.
    EXPECT_EQ("", Load({{1, "a", u"\u65E5\u672C x"}, {2, "b", u""}}, "plain.stf"));
}

TEST_F(KeptEntries, NothingEditedSavesTheFileByteForByte) {
    Load(Entries());
    // Selecting entries and typing what they already show is no edit.
    for (int position : {3, 5, 0}) {
        Select(position);
        for (int f = 0; f < kEntryFieldCount; ++f)
            view.Type(static_cast<EntryField>(f), view.fields[f]);
    }
    Edit(0, EntryField::Index, "1x");
    EXPECT_EQ(StfImage(Entries()), Save());
}

TEST_F(KeptEntries, EditingOneEntryChangesOnlyThatEntry) {
    Load(Entries());
    EXPECT_EQ("", Edit(1, EntryField::Value, "plainX"));
    std::vector<StfEntry> expected = Entries();
    expected[1].text = u"plainX";
    EXPECT_EQ(StfImage(expected), Save());
}

TEST_F(KeptEntries, EditingALossyTextReplacesItsCharactersAndSaysSoOnce) {
    Load(Entries());
    EXPECT_EQ("", Edit(0, EntryField::Name, "caf"));  // the text stays kept
    EXPECT_EQ(Notice(kMsgUnshowableReplaced), Edit(0, EntryField::Value, "cafe ?!"));
    EXPECT_EQ("", Edit(0, EntryField::Value, "cafe ?!!"));
    EXPECT_EQ("", Edit(2, EntryField::Value, "? waves"));  // told once a session
    std::vector<StfEntry> expected = Entries();
    expected[0].name = "caf";
    expected[0].text = u"cafe ?!!";
    expected[2].text = u"? waves";
    EXPECT_EQ(StfImage(expected), Save());
}

TEST_F(KeptEntries, AnIndexOrANameEditKeepsTheTextAndItsBytes) {
    Load(Entries());
    Edit(4, EntryField::Index, "50");
    Edit(3, EntryField::Value, "new<br>text");  // the name past its NUL stays
    std::vector<StfEntry> expected = Entries();
    expected[4].index = 50;  // saved where it stands, not sorted
    expected[3].text = u"new\r\ntext";
    EXPECT_EQ(StfImage(expected), Save());
}

TEST_F(KeptEntries, ANewLoadForgetsTheEditsOfTheOldOne) {
    Load(Entries());
    Edit(1, EntryField::Value, "changed");
    Load(Entries());
    EXPECT_EQ(StfImage(Entries()), Save());
}

// An entry whose text was edited and changed back still gives up what it
// could not show: the user chose to edit it.
TEST_F(KeptEntries, ATextEditedAndTypedBackStaysEdited) {
    Load(Entries());
    Select(0);
    std::string shown = view.fields[2];
    Edit(0, EntryField::Value, shown + "x");
    Edit(0, EntryField::Value, shown);
    std::vector<StfEntry> expected = Entries();
    expected[0].text = u"cafe ?";
    EXPECT_EQ(StfImage(expected), Save());
}

// UTF-8 rows carry a kept text's every character, but a lone surrogate has
// no UTF-8 form: that entry is counted as lost, the others are exact.
TEST_F(KeptEntries, ALoneSurrogateInUtf8RowsIsReportedLost) {
    Load({{1, "lone", std::u16string(u"a") + char16_t(0xD800) + u"b"},
          {2, "cafe", u"caf\u00E9"},
          {3, "low", std::u16string(1, char16_t(0xDC00))},
          {4, "pair", u"\U0001F600"}});
    snprintf(g_currentPath, sizeof g_currentPath, "%s", dir.Path("ui.stf").c_str());
    // The file replaced is UTF-8 rows, so the dialog offers UTF-8 rows.
    dir.Write("ui.txt", "\xEF\xBB\xBFindex\tname\tvalue\r\n");
    std::string shown;
    {
        testsupport::StdinTerminalAnswers answer(dir.Path("ui.txt") + "\n");
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, SaveTextCommand());
        shown = testing::internal::GetCapturedStderr();
    }
    char message[256];
    snprintf(message, sizeof message, kMsgSavedWithLosses, 2);
    EXPECT_NE(std::string::npos, shown.find(Cp932ToUtf8(message))) << shown;
    std::string written;
    ASSERT_TRUE(dir.Read("ui.txt", &written));
    EXPECT_EQ(u8"\uFEFFindex\tname\tvalue\r\n"
              u8"1\tlone\ta\uFFFDb\r\n"
              u8"2\tcafe\tcaf\u00E9\r\n"
              u8"3\tlow\t\uFFFD\r\n"
              u8"4\tpair\t\U0001F600\r\n",
              written);
}

TEST_F(KeptEntries, WithoutMemoryForTheMarksTheLoadIsRefused) {
    dir.Write("ui.stf", StfImage(Entries()));
    bool refused = false;
    for (long n = 1; n < 400; ++n) {
        ResetTable();
        MemFailAt(n);
        testing::internal::CaptureStderr();
        int result = LoadChosenStf(view, dir.Path("ui.stf").c_str());
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        std::string shown = testing::internal::GetCapturedStderr();
        if (!reached)
            break;
        SCOPED_TRACE("allocation " + std::to_string(n));
        if (result == kLoadNoMemory) {
            refused = true;
            EXPECT_EQ(testsupport::ErrorBoxLine(Cp932ToUtf8(kMsgNoMemory)), shown);
            EXPECT_EQ(0, g_stfTable.names.count);
            EXPECT_TRUE(view.lines.empty());
        } else if (result == 0) {
            // Whatever else ran short (a list line, the sort's memory), the
            // saved file is the loaded one.
            EXPECT_EQ(StfImage(Entries()), Save());
        }
    }
    EXPECT_TRUE(refused);
}

}  // namespace
