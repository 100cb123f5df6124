/*
 * Tests how entries of the loaded global table become tab-separated rows, and how row lists are
 * saved as STF files or as row text files. They also cover how tables, loaded or streamed, are
 * exported to a text file beside them. Most tests load a file with LoadStfTable first, because
 * FormatEntryRow, BuildRowList and ExportTableAsText all read that shared table. Failure tests
 * sweep allocations with MemFailAt(n), rerunning until the call count no longer reaches n. Save
 * results are checked both on the returned code and on the message boxes captured from stderr, and
 * the directory listing shows what was left on disk.
 */
#include "stf/rows.h"

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "stf/stf_writer.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

// 日本語, 表 (second byte 0x5C) and テ in Shift-JIS.
const Bytes kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";
// Its second byte equals the backslash, so the round trip shows such a trail byte surviving inside
// a text.
const Bytes kHyou = "\x95\x5C";
const Bytes kTe = "\x83\x65";

// Every row text file starts with this line; only a UTF-8 file puts the byte order mark before it.
const Bytes kHeaderLine = "index\tname\tvalue\r\n";

class RowsTest : public StfTest {
protected:
    // The default name does not matter to most tests; export tests pass one because the text file
    // is named after it.
    void Load(const Bytes& file, const std::string& name = "t.stf") {
        ASSERT_EQ(0, LoadStfTable(Put(file, name).c_str()));
    }
    // Each Add must return 1. The ASSERT inside this helper returns only from the helper.
    static void AddRows(RowList& rows, std::initializer_list<Bytes> texts) {
        for (const Bytes& text : texts)
            ASSERT_EQ(1, rows.Add(text.data(), static_cast<int>(text.size())));
    }
    // Copies rows with their stored lengths, so embedded bytes count; a null row becomes empty.
    static std::vector<Bytes> RowsOf(const RowList& rows) {
        std::vector<Bytes> out;
        for (int i = 0; i < rows.count; ++i) {
            int length = 0;
            const char* row = rows.GetAt(i, &length);
            out.push_back(row ? Bytes(row, length) : Bytes());
        }
        return out;
    }
    // Formats the entry at a sorted position, not at an index, and expects 0.
    static Bytes Row(int position, const char* delimiter) {
        TextBuffer row;
        EXPECT_EQ(0, FormatEntryRow(row, position, delimiter));
        return Bytes(row.Text(), row.length);
    }
};

// Sorted: 3, 7, 12, 4294967295.
Bytes FourEntryFile() {
    // Written out of order (7, max, 12, 3) with names in yet another order; the load sorts and
    // pairs them by index. 0xFFFFFFFF appears in rows as -1.
    return StfHeader(4) + TextRecord(7, u"") + TextRecord(0xFFFFFFFF, u"x") + TextRecord(12, u"") +
           TextRecord(3, u"t\tb c") + NameRecord(7, "a") + NameRecord(0xFFFFFFFF, "max") + NameRecord(12, "") +
           NameRecord(3, "n a");
}

// Nothing is escaped: the TAB inside the text "t\tb c" gives a row whose fields can no longer be
// split back into three.
TEST_F(RowsTest, FormatsIndexNameAndTextBetweenDelimiters) {
    Load(FourEntryFile());
    struct Case {
        int position;
        const char* delimiter;
        Bytes row;
    } cases[] = {
        {0, "\t", "3\tn a\tt\tb c"},  // nothing in a row is escaped
        {1, "\t", "7\ta\t"},
        {2, "\t", "12\t\t"},
        {3, "\t", "-1\tmax\tx"},
        {1, " ", "7 a "},
        {2, " ", "12  "},
        {3, "::", "-1::max::x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(c.row, Row(c.position, c.delimiter));
    }
}

TEST_F(RowsTest, PositionWithoutANameBlockLeavesTheRowUnchanged) {
    Load(FourEntryFile());
    // Position -1 and positions at or past the count of four have no name block, give -1 and leave
    // the buffer as it was.
    for (int position : {-1, 4, 1000}) {
        SCOPED_TRACE(position);
        TextBuffer row;
        row.SetString("kept");
        EXPECT_EQ(-1, FormatEntryRow(row, position, "\t"));
        EXPECT_STREQ("kept", row.Text());
    }
    // A name block without its text block gives an empty value.
    g_stfTable.texts.Clear();
    // With the text list cleared, position 3 still has its name, and the value field is simply
    // empty.
    EXPECT_EQ("-1\tmax\t", Row(3, "\t"));
}

// Under the default profile only the text's CR LF becomes "<br>", and the name keeps its raw
// bytes. The converter profile folds CR LF, a lone LF and a lone CR, in the name and the text
// alike.
TEST_F(RowsTest, OnlyTheConverterFoldsLineBreaksLeftInARow) {
    // The reader makes "<br>" of the text's CR LF only; the name is raw bytes.
    Load(StfHeader(2) + TextRecord(1, u"x\r\ny\nz") + TextRecord(2, u"a\rb") + NameRecord(1, "p\r\nq") +
         NameRecord(2, "r\ns"));
    EXPECT_EQ("1\tp\r\nq\tx<br>y\nz", Row(0, "\t"));
    EXPECT_EQ("2\tr\ns\ta\rb", Row(1, "\t"));
    SetProgramProfile(ConverterProfile());
    EXPECT_EQ("1\tp<br>q\tx<br>y<br>z", Row(0, "\t"));
    EXPECT_EQ("2\tr<br>s\ta<br>b", Row(1, "\t")) << "a lone CR is folded like a lone LF";
}

// Rows are appended after those already in the list; nothing is cleared first.
TEST_F(RowsTest, BuildRowListAppendsOneTabRowPerEntry) {
    Load(FourEntryFile());
    RowList rows;
    AddRows(rows, {"already there"});
    EXPECT_EQ(0, BuildRowList(rows));
    EXPECT_EQ((std::vector<Bytes>{"already there", "3\tn a\tt\tb c", "7\ta\t", "12\t\t", "-1\tmax\tx"}),
              RowsOf(rows));
}

TEST_F(RowsTest, BuildRowListWithoutATableFails) {
    RowList rows;
    EXPECT_EQ(-1, BuildRowList(rows));
    EXPECT_EQ(0, rows.count);
    // A load that failed before any record leaves no table either.
    EXPECT_EQ(-3, LoadStfTable(Put("\xAB\xCD not a table").c_str()));
    EXPECT_EQ(-1, BuildRowList(rows));
    EXPECT_EQ(0, rows.count);
}

// Three texts but only two names make the load fail with -9, yet it keeps what it read. Rows come
// only for the named entries, in file order 9, 1, not sorted.
TEST_F(RowsTest, BuildRowListSkipsEntriesWithoutANameAfterAFailedLoad) {
    Bytes file = StfHeader(3) + TextRecord(9, u"nine") + TextRecord(1, u"one") + TextRecord(5, u"five") +
                 NameRecord(9, "i") + NameRecord(1, "o");
    ASSERT_EQ(-9, LoadStfTable(Put(file).c_str()));
    RowList rows;
    EXPECT_EQ(0, BuildRowList(rows));
    EXPECT_EQ((std::vector<Bytes>{"9\ti\tnine", "1\to\tone"}), RowsOf(rows));
}

TEST_F(RowsTest, BuildRowListCountsRowsItCouldNotStore) {
    Load(FourEntryFile());
    const std::vector<Bytes> all = {"3\tn a\tt\tb c", "7\ta\t", "12\t\t", "-1\tmax\tx"};
    std::set<int> seen;
    // Each run fails the nth allocation. The result must be 0 with every row or -2 with some rows
    // missing.
    ForEachAllocationFailure([&](long n) {
        SCOPED_TRACE(n);
        RowList rows;
        MemFailAt(n);
        int result = BuildRowList(rows);
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        seen.insert(result);
        std::vector<Bytes> built = RowsOf(rows);
        if (result == 0) {
            EXPECT_EQ(all, built);
        } else {
            EXPECT_EQ(-2, result);
            // What was stored is the table's rows in order, with gaps.
            EXPECT_LT(built.size(), all.size());
            // The walk checks that stored rows are a subsequence of the full list: each is found
            // at or after the previous match, which suffices here because the four rows differ.
            size_t at = 0;
            for (const Bytes& row : built) {
                while (at < all.size() && all[at] != row)
                    ++at;
                EXPECT_LT(at, all.size()) << "unexpected row " << row;
            }
        }
        return reached;
    });
    // Both outcomes must actually occur, or the sweep tested only one path.
    EXPECT_EQ((std::set<int>{0, -2}), seen);
}

// An empty list is refused with -1 in both formats. The fourth argument decides whether the
// no-data box appears, and no file is created either way.
TEST_F(RowsTest, SaveRowListRefusesEmptyRows) {
    RowList rows;
    const std::string path = PathOf("x.out");
    for (SaveFormat format : {Stf, Text}) {
        SCOPED_TRACE(format);
        {
            StderrCapture err;
            EXPECT_EQ(-1, SaveRowList(format, path.c_str(), rows, true));
            EXPECT_EQ(ErrorBox(kMsgNoData), err.Take());
        }
        StderrCapture err;
        EXPECT_EQ(-1, SaveRowList(format, path.c_str(), rows, false));
        EXPECT_EQ("", err.Take());
    }
    EXPECT_FALSE(fs::exists(path));
}

// The same bytes are written whether or not boxes are shown; only the notice on stderr differs.
TEST_F(RowsTest, SavesTheRowTextFileLayout) {
    RowList rows;
    AddRows(rows, {"7\ta\t", "8\tb\tc d"});
    const std::string path = PathOf("x.txt");
    {
        StderrCapture err;
        EXPECT_EQ(0, SaveRowList(Text, path.c_str(), rows, true));
        EXPECT_EQ(NoticeBox(kMsgSaved), err.Take());
    }
    EXPECT_EQ(kHeaderLine + "7\ta\t\r\n8\tb\tc d\r\n", ReadFileBytes(path));
    fs::remove(path);
    StderrCapture err;
    EXPECT_EQ(0, SaveRowList(Text, path.c_str(), rows, false));
    EXPECT_EQ("", err.Take());
    EXPECT_EQ(kHeaderLine + "7\ta\t\r\n8\tb\tc d\r\n", ReadFileBytes(path));
}

// Typed "<br>" stays, and CR LF, a lone LF and a lone CR each become "<br>", in the name field
// too. So "\r\n\n" gives two tags, and "a\rb\r\rc" gives a<br>b<br><br>c.
TEST_F(RowsTest, RowTextFileNeverBreaksAnEntryAcrossLines) {
    // The editor's rows may still hold raw line breaks.
    RowList rows;
    AddRows(rows, {"1\tn\tx<br>y\nz", "2\tp\r\nq\tv\r", "3\tn\tend\n", "4\tn\t\r\n\n", "5\tn\ta\rb\r\rc"});
    const std::string path = PathOf("x.txt");
    StderrCapture err;
    EXPECT_EQ(0, SaveRowList(Text, path.c_str(), rows, false));
    EXPECT_EQ("", err.Take());
    // A lone CR would end the line for a reader too, and start a row or a
    // directive of the text's own: it is folded like a lone LF.
    EXPECT_EQ(kHeaderLine + "1\tn\tx<br>y<br>z\r\n" + "2\tp<br>q\tv<br>\r\n" + "3\tn\tend<br>\r\n" +
                  "4\tn\t<br><br>\r\n" + "5\tn\ta<br>b<br><br>c\r\n",
              ReadFileBytes(path));
}

// With no terminal to answer the prompt for another name, the save returns -2. The old file keeps
// its contents and no other file appears.
TEST_F(RowsTest, ExistingTargetAsksForAnotherAndCancellingWritesNothing) {
    StdinNotTerminal nobodyToAsk;
    RowList rows;
    AddRows(rows, {"1\tn\tv"});
    for (SaveFormat format : {Stf, Text}) {
        SCOPED_TRACE(format);
        const std::string path = Put("previous contents", "x.out");
        StderrCapture err;
        EXPECT_EQ(-2, SaveRowList(format, path.c_str(), rows, true));
        EXPECT_EQ("", err.Take());
        EXPECT_EQ("previous contents", ReadFileBytes(path));
        EXPECT_EQ(std::vector<std::string>{"x.out"}, Listing());
    }
}

// A missing directory gives kSaveWriteFailed with or without boxes; only the box depends on the
// flag.
TEST_F(RowsTest, TextFileThatCannotBeCreatedIsReported) {
    RowList rows;
    AddRows(rows, {"1\tn\tv"});
    const std::string path = PathOf("missing") + "/x.txt";
    {
        StderrCapture err;
        EXPECT_EQ(kSaveWriteFailed, SaveRowList(Text, path.c_str(), rows, true));
        EXPECT_EQ(ErrorBox(kMsgCannotCreateOutput), err.Take());
    }
    StderrCapture err;
    EXPECT_EQ(kSaveWriteFailed, SaveRowList(Text, path.c_str(), rows, false));
    EXPECT_EQ("", err.Take());
    EXPECT_TRUE(Listing().empty());
}

// Records follow row order (5, then 1) and are not sorted, and "<br>" becomes CR LF in the record.
TEST_F(RowsTest, SavingAsStfGoesThroughTheWriter) {
    RowList rows;
    AddRows(rows, {"5\tNAME\tHello<br>World", "1\ta\t"});
    const std::string path = PathOf("x.stf");
    {
        StderrCapture err;
        EXPECT_EQ(0, SaveRowList(Stf, path.c_str(), rows, true));
        EXPECT_EQ(NoticeBox(kMsgSaved), err.Take());
    }
    EXPECT_EQ(StfHeader(2) + TextRecord(5, u"Hello\r\nWorld") + TextRecord(1, u"") + NameRecord(5, "NAME") +
                  NameRecord(1, "a"),
              ReadFileBytes(path));

    // The writer reports its own failure; no notice follows, and the result
    // says that nothing was saved.
    Put("a file where a directory should be", "blocker");
    // The path places x.stf under a plain file, so the output cannot be created. The box comes
    // from the writer and no saved notice follows.
    const std::string blocked = PathOf("blocker") + "\\x.stf";
    StderrCapture err;
    EXPECT_EQ(kSaveWriteFailed, SaveRowList(Stf, blocked.c_str(), rows, true));
    EXPECT_EQ(ErrorBox(kMsgCannotCreateOutput), err.Take());
}

// Every outcome leaves the directory empty unless the save succeeded: a failed run leaves no
// partial file. -2 comes with the no-memory box.
TEST_F(RowsTest, FailedTextSaveLeavesNoFileBehind) {
    RowList rows;
    AddRows(rows, {"1\tn\tv", "2\tm\tw<br>x\ny"});
    const std::string path = PathOf("x.txt");
    const Bytes expected = kHeaderLine + "1\tn\tv\r\n2\tm\tw<br>x<br>y\r\n";
    std::set<int> seen;
    ForEachAllocationFailure([&](long n) {
        SCOPED_TRACE(n);
        StderrCapture err;
        MemFailAt(n);
        int result = SaveRowList(Text, path.c_str(), rows, true);
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        std::string boxes = err.Take();
        seen.insert(result);
        if (result == 0) {
            EXPECT_EQ(NoticeBox(kMsgSaved), boxes);
            EXPECT_EQ(expected, ReadFileBytes(path));
            fs::remove(path);
        } else if (result == -2) {
            EXPECT_EQ(ErrorBox(kMsgNoMemory), boxes);  // the path could not be copied
        } else {
            EXPECT_EQ(kSaveWriteFailed, result);
            EXPECT_EQ(ErrorBox(kMsgCannotCreateOutput), boxes);
        }
        EXPECT_TRUE(Listing().empty());
        return reached;
    });
    // Opening the file takes nothing from the allocator: kSaveWriteFailed
    // would come from there.
    EXPECT_EQ((std::set<int>{0, -2}), seen);
}

// a.stf gives a.txt in the same directory. The rows are BuildRowList's, each ended by CR LF, and
// no message is shown.
TEST_F(RowsTest, ExportWritesTheTextFileBesideTheTable) {
    Load(FourEntryFile(), "a.stf");
    const Bytes expected = kHeaderLine + "3\tn a\tt\tb c\r\n7\ta\t\r\n12\t\t\r\n-1\tmax\tx\r\n";
    StderrCapture err;
    EXPECT_EQ(0, ExportTableAsText(PathOf("a.stf").c_str()));
    EXPECT_EQ("", err.Take()) << "the export shows no message";
    EXPECT_EQ(expected, ReadFileBytes(PathOf("a.txt")));
}

// Unlike FormatEntryRow, the export folds the lone LF under both profiles.
TEST_F(RowsTest, ExportFoldsLineBreaksUnderEitherProgram) {
    Load(StfHeader(1) + TextRecord(1, u"x\r\ny\nz") + NameRecord(1, "n"), "a.stf");
    for (const ProgramProfile& profile : {kEditorProfile, ConverterProfile()}) {
        SetProgramProfile(profile);
        fs::remove(PathOf("a.txt"));
        EXPECT_EQ(0, ExportTableAsText(PathOf("a.stf").c_str()));
        EXPECT_EQ(kHeaderLine + "1\tn\tx<br>y<br>z\r\n", ReadFileBytes(PathOf("a.txt")));
    }
}

// The export gathers rows in a 64 KiB buffer: a row (with its CR LF) that
// fills it exactly, one byte short or over, after an empty buffer and after
// a part-full one, loaded or streamed, gives what writing each row on its
// own gives.
TEST_F(RowsTest, ExportRowsAroundTheSizeOfTheGatheredWrite) {
    // The five row lengths, plus CR LF, give rows of kBuffer - 1 up to kBuffer + 3 bytes. kBuffer
    // - 2 fills the buffer exactly.
    const int kBuffer = 1 << 16;
    for (int before : {0, 1}) {
        for (int rowLength : {kBuffer - 3, kBuffer - 2, kBuffer - 1, kBuffer, kBuffer + 1}) {
            SCOPED_TRACE(testing::Message() << before << " rows before, a row of " << rowLength);
            Bytes texts, names, expected = kHeaderLine;
            int entries = 0;
            if (before) {
                texts += TextRecord(1, u"small");
                names += NameRecord(1, "s");
                expected += "1\ts\tsmall\r\n";
                ++entries;
            }
            // "2<TAB>b<TAB>" and the text make the row; CR LF follows it.
            int units = rowLength - 4;
            std::u16string big(static_cast<size_t>(units), u'w');
            // The short "end" row after the big one shows that gathering goes on correctly past
            // the boundary.
            texts += TextRecord(2, big) + TextRecord(3, u"end");
            names += NameRecord(2, "b") + NameRecord(3, "e");
            expected += "2\tb\t" + Bytes(big.begin(), big.end()) + "\r\n3\te\tend\r\n";
            entries += 2;
            const std::string stf = Put(StfHeader(entries) + texts + names, "g.stf");
            fs::remove(PathOf("g.txt"));
            // The streamed export runs first, then the loaded one over the same expected bytes;
            // g.txt is removed between them so the second is not asked about an existing file.
            ASSERT_EQ(0, ExportStfFileAsText(stf.c_str()));
            EXPECT_EQ(expected, ReadFileBytes(PathOf("g.txt"))) << "streamed";
            fs::remove(PathOf("g.txt"));
            ASSERT_EQ(0, LoadStfTable(stf.c_str()));
            ASSERT_EQ(0, ExportTableAsText(stf.c_str()));
            EXPECT_EQ(expected, ReadFileBytes(PathOf("g.txt"))) << "loaded";
        }
    }
}

// An export over a row file asks where to write (answered here with the
// same file): one that starts with the UTF-8 byte order mark is replaced by
// UTF-8 rows, any other by Shift-JIS rows, streamed or loaded alike.
TEST_F(RowsTest, ExportOverAnExistingRowFileKeepsItsEncoding) {
    // Entry 2's e acute cannot go into the code page, so only a Shift-JIS export loses an entry.
    const std::string stf = Put(StfHeader(2) + TextRecord(1, u"\u65E5\u672C") + TextRecord(2, u"caf\u00E9") +
                                    NameRecord(1, "\x96\xBC") + NameRecord(2, "c"),
                                "e.stf");
    const std::string txt = PathOf("e.txt");
    struct Case {
        const char* what;
        Bytes previous;
        Bytes written;
        int lost;
    } cases[] = {
        {"a UTF-8 row file", "\xEF\xBB\xBFindex\tname\tvalue\r\n",
         "\xEF\xBB\xBF" + kHeaderLine + "1\t\xE5\x90\x8D\t\xE6\x97\xA5\xE6\x9C\xAC\r\n2\tc\tcaf\xC3\xA9\r\n", 0},
        {"a Shift-JIS row file", kHeaderLine, kHeaderLine + "1\t\x96\xBC\t\x93\xFA\x96\x7B\r\n2\tc\tcafe\r\n", 1},
        {"only the first two bytes of the mark", "\xEF\xBB", kHeaderLine + "1\t\x96\xBC\t\x93\xFA\x96\x7B\r\n2\tc\tcafe\r\n",
         1},
    };
    for (const Case& c : cases) {
        for (bool streamed : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (streamed ? ", streamed" : ", loaded"));
            Put(c.previous, "e.txt");
            // Answers the prompt for another name with the same path, so the existing row file is
            // replaced.
            StdinTerminalAnswers answer(txt + "\n");
            StderrCapture err;
            RowFileOptions options;
            if (streamed) {
                ASSERT_EQ(0, ExportStfFileAsText(stf.c_str(), &options));
            } else {
                ASSERT_EQ(0, LoadStfTable(stf.c_str()));
                ASSERT_EQ(0, ExportTableAsText(stf.c_str(), &options));
            }
            // Discards whatever the prompt printed; only the file and the loss count are checked.
            err.Take();
            EXPECT_EQ(c.written, ReadFileBytes(txt));
            EXPECT_EQ(c.lost, options.entriesLost);
        }
    }
}

// The exported text file is named by dropping the path's last three bytes and appending "txt". So
// "table" gives "ta" + "txt", while paths shorter than three bytes keep all of their bytes.
TEST_F(RowsTest, ExportNamesTheTextFileByItsLastThreeBytes) {
    Load(StfHeader(1) + TextRecord(1, u"v") + NameRecord(1, "n"), "loaded.stf");
    // Relative names resolve inside the test directory. The loaded table, not the named path,
    // supplies the rows.
    CurrentDirectory here(dir);
    struct Case {
        const char* path;
        const char* written;
    } cases[] = {
        {"ui.stf", "ui.txt"},
        {"table", "tatxt"},
        {"ab", "abtxt"},  // too short to lose three bytes: "txt" is appended
        {"a", "atxt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(0, ExportTableAsText(c.path));
        EXPECT_EQ(kHeaderLine + "1\tn\tv\r\n", ReadFileBytes(c.written));
    }
}

// -1 with no table. -3 when nobody can answer for the existing a.txt, which keeps its contents,
// and -3 as well when the directory is missing; no boxes in any case.
TEST_F(RowsTest, ExportFailures) {
    StdinNotTerminal nobodyToAsk;
    StderrCapture err;
    EXPECT_EQ(-1, ExportTableAsText(PathOf("a.stf").c_str())) << "no table";
    EXPECT_FALSE(fs::exists(PathOf("a.txt")));

    Load(StfHeader(1) + TextRecord(1, u"v") + NameRecord(1, "n"), "a.stf");
    Put("previous contents", "a.txt");
    EXPECT_EQ(-3, ExportTableAsText(PathOf("a.stf").c_str())) << "save dialog cancelled";
    EXPECT_EQ("previous contents", ReadFileBytes(PathOf("a.txt")));

    EXPECT_EQ(-3, ExportTableAsText((PathOf("missing") + "/a.stf").c_str())) << "text file not created";
    EXPECT_EQ("", err.Take());
}

// 0, -1 and -2 all occur. After every run only a.stf is listed, so a failed export leaves no text
// file.
TEST_F(RowsTest, ExportUnderAllocationFailuresWritesAllOrNothing) {
    Load(FourEntryFile(), "a.stf");
    const Bytes expected = kHeaderLine + "3\tn a\tt\tb c\r\n7\ta\t\r\n12\t\t\r\n-1\tmax\tx\r\n";
    const std::string stf = PathOf("a.stf"), txt = PathOf("a.txt");
    std::set<int> seen;
    ForEachAllocationFailure([&](long n) {
        SCOPED_TRACE(n);
        StderrCapture err;
        MemFailAt(n);
        int result = ExportTableAsText(stf.c_str());
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        EXPECT_EQ("", err.Take());
        seen.insert(result);
        if (result == 0) {
            EXPECT_EQ(expected, ReadFileBytes(txt));
            fs::remove(txt);
        }
        EXPECT_EQ(std::vector<std::string>{"a.stf"}, Listing());
        return reached;
    });
    EXPECT_EQ((std::set<int>{0, -1, -2}), seen);  // opening the file takes no memory of ours
}

// Rows go in unsorted and come back sorted by index, with 4294967295 shown as -1. CR LF and "<BR>"
// come back as "<br>", while the empty name and the trail byte 0x5C survive.
TEST_F(RowsTest, RowsSurviveAWriteAndALoad) {
    RowList rows;
    AddRows(rows, {"30\t" + kTe + "\t" + kNihongo + "<br>" + kHyou, "4294967295\tmax\tlast",
                   "2\tname two\tline1\r\nline2", "10\t\tcaps<BR>break", "7\thigh" + kTe + "\tplain",
                   "8\tempty value\t"});
    const std::vector<Bytes> expected = {"2\tname two\tline1<br>line2",
                                         "7\thigh" + kTe + "\tplain",
                                         "8\tempty value\t",
                                         "10\t\tcaps<br>break",
                                         "30\t" + kTe + "\t" + kNihongo + "<br>" + kHyou,
                                         "-1\tmax\tlast"};
    const std::string path = PathOf("round.stf");
    ASSERT_EQ(0, WriteStfFile(rows, path.c_str()));
    ASSERT_EQ(0, LoadStfTable(path.c_str()));
    RowList loaded;
    EXPECT_EQ(0, BuildRowList(loaded));
    EXPECT_EQ(expected, RowsOf(loaded));

    // And once more through the editor's save: nothing changes any further.
    const std::string again = PathOf("again.stf");
    {
        StderrCapture err;
        // A second save and load must give the same rows, so the first pass already reached a
        // fixed form.
        EXPECT_EQ(0, SaveRowList(Stf, again.c_str(), loaded, true));
        EXPECT_EQ(NoticeBox(kMsgSaved), err.Take());
    }
    ASSERT_EQ(0, LoadStfTable(again.c_str()));
    RowList reloaded;
    EXPECT_EQ(0, BuildRowList(reloaded));
    EXPECT_EQ(expected, RowsOf(reloaded));
}

}  // namespace

namespace stf_test {
namespace {

// A UTF-8 row file: the mark, the header, the rows converted from the code
// page (or taken as they are when they are UTF-8 already), each folded.
TEST_F(RowsTest, Utf8RowFilesFromEitherKindOfRows) {
    // utf8 picks the file's encoding, and rowsInUtf8 says whether the row bytes are already UTF-8.
    // options.written reports the encoding actually used.
    struct Case {
        const char* what;
        bool utf8, rowsInUtf8;
        Bytes row, written;
    } cases[] = {
        {"code page rows into UTF-8", true, false, "1\t\x96\xBC\tx\ry\x81\x60", "1\t\xE5\x90\x8D\tx<br>y\xEF\xBD\x9E"},
        {"UTF-8 rows as they are", true, true, "1\tn\tcaf\xC3\xA9\n\xF0\x9F\x98\x80", "1\tn\tcaf\xC3\xA9<br>\xF0\x9F\x98\x80"},
        {"UTF-8 rows into the code page", false, true, "1\t\xE5\x90\x8D\t\xE6\x97\xA5", "1\t\x96\xBC\t\x93\xFA"},
    };
    for (const Case& c : cases) {
        RowList rows;
        AddRows(rows, {c.row});
        const std::string path = PathOf("u.txt");
        fs::remove(path);
        RowFileOptions options;
        options.utf8 = c.utf8;
        options.rowsInUtf8 = c.rowsInUtf8;
        EXPECT_EQ(0, SaveRowList(Text, path.c_str(), rows, false, &options)) << c.what;
        EXPECT_EQ(c.utf8 ? kTextUtf8 : kTextAnsi, options.written) << c.what;
        // The byte order mark is expected only for UTF-8 files, and every row, whatever its source
        // encoding, ends with CR LF after folding.
        EXPECT_EQ((c.utf8 ? Bytes("\xEF\xBB\xBF") : Bytes()) + kHeaderLine + c.written + "\r\n", ReadFileBytes(path))
            << c.what;
    }
}

}  // namespace
}  // namespace stf_test
