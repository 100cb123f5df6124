// Every operation of the core, the converter and the entry editing, run once
// for each allocation it makes with exactly that allocation failing. Each run
// must end in success or a documented failure code, show only documented
// messages, leave every file it writes either as it was or complete, leave no
// temporary file, and leave the table as a failure of that kind leaves it.
// Leaks are found by the sanitizer build, which runs these tests too.
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "common/globals.h"
#include "common/messages.h"
#include "common/text_buffer.h"
#include "converter/batch.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "editor/editor_commands.h"
#include "editor/entry_editing.h"
#include "platform/posix/cp932.h"
#include "stf/program_profile.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"
#include "tests/reliability/test_files.h"

namespace reliability {
namespace {

std::string Error(const char* sjis) {
    return Cp932ToUtf8(kCaptionError) + ": " + Cp932ToUtf8(sjis);
}

// A path as the converter resolves it: every slash a backslash.
std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

const char kMissing[] = "<missing>";

// One operation and what its failures may look like.
struct Walk {
    std::function<void()> prepare;  // before every run; its allocations are not counted
    std::function<int()> run;
    std::set<int> failures;           // documented failure results
    std::set<std::string> messages;   // what a failing run may show, besides a success's messages
    std::function<bool(const std::string&)> alsoShown;  // messages too many to list
    std::vector<std::string> files;   // files written: afterwards as before, or as a success leaves them
    // Checks the state a run left (the table, a buffer) given its result.
    std::function<void(int result)> check;
};

std::string Snapshot(const std::string& path) {
    return fs::exists(path) ? ReadAll(path) : kMissing;
}

void Restore(const std::string& path, const std::string& content) {
    if (content == kMissing)
        fs::remove(path);
    else
        WriteAll(path, content);
}

std::vector<std::string> TemporaryFiles(const fs::path& dir) {
    std::vector<std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        if (testsupport::IsTemporaryFileName(entry.path().filename().string()))
            found.push_back(entry.path().string());
    return found;
}

class AllocationWalk : public DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        previousDirectory = fs::current_path();
        fs::current_path(dir);  // the converter's log and relative names land here
        g_fieldDelimiter = '\t';
        snprintf(g_gameDir, sizeof g_gameDir, "%s", (dir / "game").c_str());
        g_currentEntry = -1;
    }
    void TearDown() override {
        fs::current_path(previousDirectory);
        SetProgramProfile(kEditorProfile);
        g_fieldDelimiter = '\t';
        g_gameDir[0] = '\0';
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
        StopEntryMarks();
        g_toldUnshowableReplaced = false;
        g_currentEntry = -1;
        g_currentPath[0] = '\0';
        DirectoryTest::TearDown();
    }

    // A table of three entries: listed out of order, a Japanese name, a text
    // with CR LF and a lone LF (both foldings), an empty text.
    std::string PutTable(const std::string& name) {
        const std::string path = PathOf(name);
        WriteAll(path, StfImage({{30, "\x96\xBC\x91\x4F", u"x\r\ny\nz"},
                                 {10, "greeting", u"Hello \u65E5\u672C"},
                                 {20, "empty", u""}}));
        return path;
    }
    void LoadTable() { ASSERT_EQ(0, LoadStfTable(PutTable("table.stf").c_str())); }

    void Run(const Walk& walk) {
        // A run without failures: what a whole success writes and shows.
        faults::Reset();
        walk.prepare();
        std::vector<std::string> before;
        for (const std::string& file : walk.files)
            before.push_back(Snapshot(file));
        MemFailAt(0);
        int result = walk.run();
        const long total = MemCallCount();
        ASSERT_EQ(0, result) << "the operation fails without any failure injected";
        const std::vector<std::string> successMessages = faults::Messages();
        std::vector<std::string> after;
        for (const std::string& file : walk.files)
            after.push_back(Snapshot(file));
        if (walk.check)
            walk.check(0);
        ASSERT_GT(total, 0) << "nothing to walk";
        auto documented = [&](const std::string& message) {
            return walk.messages.count(message) || (walk.alsoShown && walk.alsoShown(message)) ||
                   std::find(successMessages.begin(), successMessages.end(), message) != successMessages.end();
        };

        std::set<int> seen;
        for (long nth = 1; nth <= total; ++nth) {
            SCOPED_TRACE("allocation " + std::to_string(nth) + " of " + std::to_string(total));
            faults::Reset();
            walk.prepare();
            for (size_t i = 0; i < walk.files.size(); ++i)
                Restore(walk.files[i], before[i]);
            MemFailAt(nth);
            result = walk.run();
            MemFailAt(0);
            seen.insert(result);
            const std::vector<std::string>& shown = faults::Messages();

            EXPECT_TRUE(result == 0 || walk.failures.count(result)) << "undocumented result " << result;
            for (const std::string& message : shown)
                EXPECT_TRUE(documented(message)) << "undocumented message " << message;
            if (result != 0 && !walk.messages.empty()) {
                EXPECT_FALSE(shown.empty()) << "a failure without a message";
            }
            const bool whole = result == 0 && shown == successMessages;
            for (size_t i = 0; i < walk.files.size(); ++i) {
                std::string now = Snapshot(walk.files[i]);
                if (whole)
                    EXPECT_EQ(after[i], now) << walk.files[i] << " is not whole after a success";
                else
                    EXPECT_TRUE(now == before[i] || now == after[i]) << walk.files[i] << " is damaged";
            }
            EXPECT_EQ(std::vector<std::string>{}, TemporaryFiles(dir));
            if (walk.check)
                walk.check(result);
        }
        // Which documented failures the walk reached, for the test report.
        for (int code : walk.failures)
            RecordProperty("reached " + std::to_string(code), seen.count(code) ? "yes" : "no");
    }

    fs::path previousDirectory;
};

// What LoadStfTable promises after a failed load: the blocks read so far,
// each of them whole.
void CheckPartTable() {
    for (const BlockList* list : {&g_stfTable.names, &g_stfTable.texts})
        for (int i = 0; i < list->count; ++i)
            EXPECT_NE(nullptr, list->GetAt(i)) << "an empty slot in a list";
}

// The rows of the loaded table as the text export writes them.
std::vector<std::string> TableRows() {
    std::vector<std::string> rows;
    TextBuffer row;
    for (int i = 0; i < g_stfTable.EntryCount(); ++i)
        if (FormatEntryRow(row, i, "\t") == 0)
            rows.push_back(row.Text());
    return rows;
}

// Rows that need both working buffers of the writer to grow.
void AddWriterRows(RowList& rows) {
    for (const char* row : {"1\ta\tx", "2\t\x96\xBC\tlonger<br>value \x93\xFA\x96\x7B",
                            "3\tc\t<BR><<<< and a value longer still"})
        rows.AddString(row);
}

TEST_F(AllocationWalk, LoadStfTable) {
    const std::string path = PutTable("table.stf");
    Walk walk;
    walk.prepare = [] {};
    walk.run = [&] { return LoadStfTable(path.c_str()); };
    // No buffer for a text (-5) or its conversion (-6), a list that cannot
    // take a text (-8) or a name (-12); the file image counts as -5.
    walk.failures = {-5, -6, -8, -10, -12};
    walk.check = [](int result) {
        if (result != 0)
            return CheckPartTable();
        ASSERT_EQ(3, g_stfTable.names.count);
        ASSERT_EQ(3, g_stfTable.texts.count);
        const uint32_t order[] = {10, 20, 30};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(order[i], ReadU32(g_stfTable.names.GetAt(i)));
            EXPECT_EQ(order[i], ReadU32(g_stfTable.texts.GetAt(i)));
        }
        // Without memory for the folding a text keeps its CR LF.
        std::string text = g_stfTable.texts.GetAt(2) + kTextBlockTextOffset;
        EXPECT_TRUE(text == "x<br>y\nz" || text == "x\r\ny\nz") << text;
    };
    Run(walk);
}

TEST_F(AllocationWalk, FormatEntryRowFoldingLineBreaks) {
    SetProgramProfile(kConverterProfile);
    LoadTable();
    TextBuffer row;
    Walk walk;
    walk.prepare = [&] { row.SetString("old row"); };
    walk.run = [&] { return FormatEntryRow(row, 2, "\t"); };
    walk.failures = {-2};
    walk.check = [&](int result) {
        if (result == 0) {
            EXPECT_STREQ("30\t\x96\xBC\x91\x4F\tx<br>y<br>z", row.Text());
        }
    };
    Run(walk);
}

TEST_F(AllocationWalk, BuildRowList) {
    LoadTable();
    const std::vector<std::string> all = TableRows();
    RowList rows;
    Walk walk;
    walk.prepare = [&] { rows.Clear(); };
    walk.run = [&] { return BuildRowList(rows); };
    walk.failures = {-2};
    walk.check = [&](int result) {
        // A row that could not be stored is left out; no slot stays empty.
        EXPECT_EQ(result == 0 ? 3 : 2, rows.count);
        size_t next = 0;
        for (int i = 0; i < rows.count; ++i) {
            ASSERT_NE(nullptr, rows.GetAt(i));
            while (next < all.size() && all[next] != rows.GetAt(i))
                ++next;
            EXPECT_LT(next, all.size()) << "row " << i << " is not a row of the table, in order";
        }
    };
    Run(walk);
}

TEST_F(AllocationWalk, WriteStfFileOverAnOldFile) {
    const std::string path = PathOf("out.stf");
    WriteAll(path, "the old table");
    RowList rows;
    AddWriterRows(rows);
    Walk walk;
    walk.prepare = [] {};
    walk.run = [&] { return WriteStfFile(rows, path.c_str()); };
    walk.failures = {-2, -3, -5, -6};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgCannotCreateOutput), Error(kMsgNoMemory1),
                     Error(kMsgNoMemory2)};
    walk.files = {path};
    Run(walk);
}

TEST_F(AllocationWalk, ConverterWriterIntoTheGameDirectory) {
    SetProgramProfile(kConverterProfile);
    const std::string path = PathOf("game/string/ja/ui.stf");
    fs::create_directories(PathOf("game/string/ja"));
    WriteAll(path, "the old table");
    RowList rows;
    AddWriterRows(rows);
    Walk walk;
    walk.prepare = [&] { fs::remove(PathOf("Log.txt")); };
    walk.run = [&] { return WriteStfFile(rows, "%GAME%/string\\ja/ui.stf"); };
    walk.failures = {-2, -3, -5, -6};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgCannotCreateOutput), Error(kMsgNoMemory1),
                     Error(kMsgNoMemory2), Error(Backslashed(PathOf("game/string/ja/ui.stf")).c_str())};
    walk.files = {path};
    walk.check = [&](int result) {
        // Only a file written whole is logged.
        EXPECT_EQ(result == 0, fs::exists(PathOf("Log.txt")));
    };
    Run(walk);
}

TEST_F(AllocationWalk, SaveRowListAsStfOverTheLoadedFile) {
    LoadTable();
    const std::string path = PathOf("table.stf");
    RowList rows;
    ASSERT_EQ(0, BuildRowList(rows));
    Walk walk;
    // The file exists: the user is asked and chooses it again.
    walk.prepare = [&] { faults::AnswerSaveDialog(path); };
    walk.run = [&] { return SaveRowList(Stf, path.c_str(), rows, true); };
    // -2: the chosen name could not be kept.
    walk.failures = {-2, kSaveWriteFailed};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgCannotCreateOutput), Error(kMsgNoMemory1),
                     Error(kMsgNoMemory2)};
    walk.files = {path};
    Run(walk);
}

TEST_F(AllocationWalk, SaveRowListAsTextOverAnOldFile) {
    LoadTable();
    const std::string path = PathOf("table.txt");
    WriteAll(path, "old text");
    RowList rows;
    ASSERT_EQ(0, BuildRowList(rows));
    Walk walk;
    walk.prepare = [&] { faults::AnswerSaveDialog(path); };
    walk.run = [&] { return SaveRowList(Text, path.c_str(), rows, true); };
    // -2: the chosen name could not be kept.
    walk.failures = {-2, kSaveWriteFailed};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgCannotCreateOutput), Error(kMsgOutputFailed)};
    walk.files = {path};
    Run(walk);
}

TEST_F(AllocationWalk, ExportTableAsText) {
    LoadTable();
    const std::string stf = PathOf("table.stf");
    const std::string text = PathOf("table.txt");
    Walk walk;
    walk.prepare = [] {};
    walk.run = [&] { return ExportTableAsText(stf.c_str()); };
    walk.failures = {-1, -2, -3};
    walk.files = {text};
    Run(walk);
}

TEST_F(AllocationWalk, ResolveOutputPath) {
    TextBuffer resolved;
    Walk walk;
    const std::string game = g_gameDir;
    walk.prepare = [] {};
    walk.run = [&] { return ResolveOutputPath("%GAME%/string/%GAME%.stf", resolved) == 1 ? 0 : -1; };
    walk.failures = {-1};
    walk.check = [&](int result) {
        if (result == 0) {
            EXPECT_EQ(Backslashed(game + "/string/" + game + ".stf"), resolved.Text());
        }
    };
    Run(walk);
}

TEST_F(AllocationWalk, ConvertFileTextWithDirectives) {
    SetProgramProfile(kConverterProfile);
    fs::create_directories(PathOf("game/out"));
    const std::string first = PathOf("game/out/a.stf");
    const std::string second = PathOf("b.stf");
    WriteAll(first, "old a");
    WriteAll(second, "old b");
    WriteAll(PathOf("input.txt"),
             "index\tname\tvalue\r\n"
             "9\tdropped\tbefore any file line\r\n"
             ">format - csv\r\n"
             ">file %GAME%\\out\\a.txt\r\n"
             "1,a,x<br>y\r\n"
             "\r\n"
             "2,\x96\xBC,a,b\r\n"
             ">FILE b.txt\n"
             "3,c,z\n");
    Walk walk;
    walk.prepare = [&] {
        g_fieldDelimiter = '\t';
        fs::remove(PathOf("Log.txt"));
    };
    walk.run = [&] { return ConvertFile(PathOf("input.txt").c_str()); };
    walk.failures = {-2, -3, -4};
    walk.messages = {Error(kMsgReadFailed), Error(kMsgNoMemory), Error(kMsgCannotCreateOutput),
                     Error(kMsgNoMemory1), Error(kMsgNoMemory2)};
    // The path that cannot be created is shown first.
    walk.messages.insert(Error(Backslashed(first).c_str()));
    walk.messages.insert(Error("b.stf"));
    walk.files = {first, second};
    Run(walk);
}

TEST_F(AllocationWalk, ConvertFileStfInput) {
    SetProgramProfile(kConverterProfile);
    const std::string stf = PutTable("table.stf");
    Walk walk;
    walk.prepare = [] {};
    walk.run = [&] { return ConvertFile(stf.c_str()); };
    walk.failures = {-2, -3, -4};
    walk.messages = {Error(kMsgReadFailed), Error(kMsgConvertFailed)};
    walk.files = {PathOf("table.txt")};
    Run(walk);
}

TEST_F(AllocationWalk, WholeBatchFromTheCommandLine) {
    SetProgramProfile(kConverterProfile);
    // A table whose rows lose nothing, so that the whole run is a success.
    const std::string stf = PathOf("table.stf");
    WriteAll(stf, StfImage({{30, "\x96\xBC\x91\x4F", u"x\r\ny\r\nz"}, {10, "greeting", u"Hello \u65E5\u672C"}}));
    const std::string text = PathOf("rows.txt");
    WriteAll(text, "h\n1\ta\tb\n2\tc\td\n");
    WriteAll(PathOf("rows.stf"), "old rows");
    const std::string line = "\"quillcast\" \"" + stf + "\" " + text + " \"" + PathOf("none.txt") + "\"";
    Walk walk;
    walk.prepare = [] {};
    walk.run = [&] { return RunCommandLine(line.c_str()); };
    walk.failures = {-1, -2, -3};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgReadFailed), Error(kMsgConvertFailed),
                     Error(kMsgCannotCreateOutput), Error(kMsgNoMemory1), Error(kMsgNoMemory2),
                     Error(Backslashed(PathOf("rows.stf")).c_str())};
    // The final report: the failed files (as much of the list as memory
    // allowed) and the closing sentence.
    const std::string closing = Cp932ToUtf8(kMsgFilesFailed);
    walk.alsoShown = [&](const std::string& message) {
        return message.rfind(Cp932ToUtf8(kCaptionError) + ": ", 0) == 0 && message.size() >= closing.size() &&
               message.compare(message.size() - closing.size(), closing.size(), closing) == 0;
    };
    walk.files = {PathOf("table.txt"), PathOf("rows.stf")};
    Run(walk);
}

TEST_F(AllocationWalk, SetEntryFieldReplacesABlockOrKeepsTheOldOne) {
    struct Case {
        EntryField field;
        const char* text;
        std::set<int> failures;
    };
    const Case cases[] = {{EntryField::Name, "a much longer name than before", {-2, -3}},
                          {EntryField::Value, "a new value<br>on two lines", {-4, -5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.field));
        Walk walk;
        std::string oldName, oldText;
        walk.prepare = [&] {
            LoadTable();
            oldName = g_stfTable.names.GetAt(1) + kNameBlockNameOffset;
            oldText = g_stfTable.texts.GetAt(1) + kTextBlockTextOffset;
        };
        walk.run = [&] { return SetEntryField(1, c.field, c.text, static_cast<int>(strlen(c.text))); };
        walk.failures = c.failures;
        walk.check = [&](int result) {
            std::string name = g_stfTable.names.GetAt(1) + kNameBlockNameOffset;
            std::string text = g_stfTable.texts.GetAt(1) + kTextBlockTextOffset;
            EXPECT_EQ(20u, ReadU32(g_stfTable.names.GetAt(1)));
            EXPECT_EQ(20u, ReadU32(g_stfTable.texts.GetAt(1)));
            bool changed = result == 0;
            EXPECT_EQ(c.field == EntryField::Name && changed ? c.text : oldName, name);
            EXPECT_EQ(c.field == EntryField::Value && changed ? c.text : oldText, text);
        };
        Run(walk);
    }
}

// The dialog as the editor's commands see it: fields and lines in memory.
class MemoryView : public EditorView {
public:
    std::string fields[kEntryFieldCount];
    std::vector<std::string> lines;
    int selected = -1;

    void Type(EntryField field, const std::string& text) {
        fields[static_cast<int>(field)] = text;
        StoreEntryFields(*this);
    }
    int SelectedLine() override { return selected; }
    int FieldTextLength(EntryField field) override { return static_cast<int>(fields[static_cast<int>(field)].size()); }
    void ReadField(EntryField field, char* buffer, int size) override {
        snprintf(buffer, static_cast<size_t>(size), "%s", fields[static_cast<int>(field)].c_str());
    }
    void ShowField(EntryField field, const char* text) override { fields[static_cast<int>(field)] = text; }
    void DeleteLine(int line) override { lines.erase(lines.begin() + line); }
    void InsertLine(int line, const char* text) override { lines.insert(lines.begin() + line, text); }
    int ChooseFile(FileDialog&) override { return 0; }
    int GetCaption(TextBuffer& caption) override { return caption.SetString("Quillpad") ? 1 : 0; }
    void SetCaption(const char*) override {}
    void ResetList() override { lines.clear(); }
    void BeginFill(int) override {}
    void AddLine(const char* line) override { lines.push_back(line); }
    void EndFill() override {}
    int LineCount() override { return static_cast<int>(lines.size()); }
    void SelectLine(int line) override { selected = line; }
    SaveAnswer AskToSaveChanges() override { return SaveAnswer::Stay; }
    void OpenFindDialog() override {}
};

// A table that the code page cannot show whole: a best-fit character, one
// it lacks, and an entry it shows.
std::string PutLossyTable(const std::string& path) {
    const std::string image = StfImage({{1, "cafe", u"caf\u00E9"}, {2, "euro", u"\u20AC 5"}, {3, "plain", u"plain"}});
    WriteAll(path, image);
    return image;
}

TEST_F(AllocationWalk, EditorLoadKeepingTheFileTexts) {
    const std::string path = PathOf("lossy.stf");
    PutLossyTable(path);
    MemoryView view;
    Walk walk;
    walk.prepare = [&] {
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
        view.lines.clear();
    };
    walk.run = [&] { return LoadChosenStf(view, path.c_str()); };
    // A load without memory (-5, -6, -8, -10, -12, silent as always), or no
    // memory for the marks of the edits (an error box, the table emptied).
    walk.failures = {-5, -6, -8, -10, -12, kLoadNoMemory};
    walk.alsoShown = [](const std::string& message) { return message == Error(kMsgNoMemory); };
    walk.check = [&](int result) {
        if (result == kLoadNoMemory) {
            EXPECT_EQ(0, g_stfTable.names.count);
        } else if (result == 0) {
            EXPECT_EQ(2, g_stfTable.inexactTexts);
            EXPECT_TRUE(EntryMarksCover(3));
        }
    };
    Run(walk);
}

// The first edit of a text that the code page cannot show: the entry takes
// the typed text and is marked, and the user is told once; or, without
// memory, the entry keeps its text as the file held it.
TEST_F(AllocationWalk, EditorFirstEditOfALossyText) {
    const std::string path = PathOf("lossy.stf");
    const std::string image = PutLossyTable(path);
    MemoryView view;
    Walk walk;
    walk.prepare = [&] {
        g_toldUnshowableReplaced = false;
        ASSERT_EQ(0, LoadChosenStf(view, path.c_str()));
        view.selected = 1;
        ShowSelectedEntry(view);
        faults::Reset();
    };
    walk.run = [&] {
        view.Type(EntryField::Value, "? 6");
        return 0;
    };
    walk.check = [&](int) {
        const char* kept = nullptr;
        int units = 0;
        bool edited = (EntryEditsAt(1) & kTextEdited) != 0;
        EXPECT_EQ(edited, g_toldUnshowableReplaced);
        if (edited) {
            EXPECT_STREQ("? 6", g_stfTable.texts.GetAt(1) + kTextBlockTextOffset);
        } else {
            ASSERT_EQ(1, KeptTextAt(1, &kept, &units));
            EXPECT_EQ(std::string("\xAC\x20 \0" "5\0", 6), std::string(kept, 2 * static_cast<size_t>(units)));
        }
    };
    Run(walk);
}

TEST_F(AllocationWalk, EditorSaveStfWithKeptTexts) {
    const std::string path = PathOf("lossy.stf");
    const std::string image = PutLossyTable(path);
    const std::string out = PathOf("saved.stf");
    WriteAll(out, "an older file");
    MemoryView view;
    ASSERT_EQ(0, LoadChosenStf(view, path.c_str()));
    view.selected = 2;
    ShowSelectedEntry(view);
    view.Type(EntryField::Value, "plainer");
    Walk walk;
    walk.prepare = [&] {
        snprintf(g_currentPath, sizeof g_currentPath, "%s", out.c_str());
        faults::AnswerSaveDialog(out);
    };
    walk.run = [&] { return SaveStfCommand(); };
    // -2: no rows for every entry, or the chosen name could not be kept;
    // kSaveWriteFailed: the writer could not write it.
    walk.failures = {-2, kSaveWriteFailed};
    walk.messages = {Error(kMsgNoMemory), Error(kMsgCannotCreateOutput), Error(kMsgNoMemory1),
                     Error(kMsgNoMemory2)};
    walk.files = {out};
    // Written at all, the file is the loaded one with only the edited entry changed.
    walk.check = [&](int) {
        const std::string now = ReadAll(out);
        if (now != "an older file") {
            EXPECT_EQ(StfImage({{1, "cafe", u"caf\u00E9"}, {2, "euro", u"\u20AC 5"}, {3, "plain", u"plainer"}}),
                      now);
        }
    };
    Run(walk);
}

}  // namespace
}  // namespace reliability
