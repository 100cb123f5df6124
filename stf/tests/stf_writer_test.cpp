/*
 * Tests WriteStfFile, which turns a list of delimited rows into an STF file laid out as a header
 * whose last word is the row count, then one text record per row, then one name record per row in
 * the same order. Each test fills a BlockList, calls WriteStfFile with a path, and checks the
 * return code, the error boxes captured from stderr, and the bytes or parsed records of the file.
 * On failure the tests expect any earlier file at the path to keep its bytes and no extra file in
 * the directory. SetProgramProfile changes the behaviour under test: the converter profile shows
 * the path before an error, refuses rows whose name no delimiter ends, and can resolve output
 * paths and hear of each file written. The global g_fieldDelimiter chooses the character that
 * splits each row into index, name and value.
 */
#include "stf/stf_writer.h"

#include <signal.h>
#include <sys/resource.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "common/text_buffer.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

class StfWriterTest : public StfTest {
protected:
    // Each Add must return 1; a failing ASSERT_EQ inside this void helper returns only from the
    // helper, so the calling test goes on unless it checks for fatal failures itself.
    static void AddRows(BlockList& rows, std::initializer_list<Bytes> texts) {
        for (const Bytes& text : texts)
            ASSERT_EQ(1, rows.Add(text.data(), static_cast<int>(text.size())));
    }
    // Writes rows and expects success without any message box.
    static void WriteOk(std::initializer_list<Bytes> texts, const std::string& path) {
        BlockList rows;
        AddRows(rows, texts);
        // The tests compare what Take returns with strings built by ErrorBox, so an empty result
        // means no message box was shown during the call.
        StderrCapture err;
        EXPECT_EQ(0, WriteStfFile(rows, path.c_str()));
        EXPECT_EQ("", err.Take());
    }
};

// 日本語, 表 (second byte 0x5C) and テ in Shift-JIS.
const Bytes kNihongo = "\x93\xFA\x96\x7B\x8C\xEA";
const Bytes kHyou = "\x95\x5C";
const Bytes kTe = "\x83\x65";

TEST_F(StfWriterTest, WritesTheExactBytesOfARow) {
    const std::string path = PathOf("x.stf");
    WriteOk({"5\tNAME\tHello<br>World"}, path);
    // Worked example: "Hello<br>World" becomes the 12 UTF-16 units of "Hello\r\nWorld" (5 + 2 +
    // 5). The text record is index 5, reserved 0xFFFFFFFF, unit count 12 and the units. The name
    // record is index 5, byte length 4 and "NAME". The header ends with 2 and 1 for a single row.
    Bytes expected = Bytes("\xCD\xAB\x00\x00\x01", 5) + U32(2) + U32(1) +     // header
                     U32(5) + U32(0xFFFFFFFF) + U32(12) + Utf16Le(u"Hello\r\nWorld") +  // text
                     U32(5) + U32(4) + "NAME";                                // name
    EXPECT_EQ(expected, ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{"x.stf"}, Listing()) << "no temporary file is left";
}

// Records go out through a 64 KiB buffer: a record that fills it exactly,
// one byte short or over, after an empty buffer and after a part-full one,
// must give the bytes that writing each record on its own gives.
TEST_F(StfWriterTest, RecordsAroundTheSizeOfTheGatheredWrite) {
    const int kBuffer = 1 << 16;
    for (int before : {0, 1, 3}) {            // small rows before the big one
        // The big record against the room left, and against the whole buffer.
        for (int fill : {-2, -1, 0, 1, 2, 1000 - 1, 1000, 1000 + 1}) {
            SCOPED_TRACE(testing::Message() << before << " rows before, " << fill);
            std::vector<Bytes> rows;
            Bytes texts, names;
            // Only the header and the earlier text records come before the big record, since all
            // name records follow all text records, so only they count against the room left in
            // the buffer.
            int gathered = kStfHeaderSize;
            for (int i = 0; i < before; ++i) {
                rows.push_back(std::to_string(i) + "\tn\tab");
                texts += TextRecord(i, u"ab");
                names += NameRecord(i, "n");
                gathered += kTextRecordHeaderSize + 4;
            }
            // Records are whole code units: the odd fills end a byte later.
            int record = fill < 1000 ? kBuffer - gathered + fill : kBuffer + 2 * (fill - 1000);
            // Integer division drops a byte that is not a whole UTF-16 unit.
            int units = (record - kTextRecordHeaderSize) / 2;
            std::u16string big(static_cast<size_t>(units), u'w');
            rows.push_back("77\tbig\t" + Bytes(big.begin(), big.end()));
            texts += TextRecord(77, big);
            names += NameRecord(77, "big");
            // A small row after the big one checks that writing carries on correctly after a
            // record that filled or overran the buffer.
            rows.push_back("78\tz\tq");
            texts += TextRecord(78, u"q");
            names += NameRecord(78, "z");
            BlockList list;
            for (const Bytes& row : rows)
                ASSERT_EQ(1, list.Add(row.data(), static_cast<int>(row.size())));
            const std::string path = PathOf("x.stf");
            StderrCapture err;
            ASSERT_EQ(0, WriteStfFile(list, path.c_str()));
            EXPECT_EQ("", err.Take());
            // The expected bytes come from the record helpers on their own, so any difference in
            // how the buffer splits the writes shows up here.
            EXPECT_EQ(StfHeader(static_cast<int32_t>(rows.size())) + texts + names, ReadFileBytes(path));
        }
    }
}

TEST_F(StfWriterTest, WritesEveryRowInRowOrderWithTheCountInTheHeader) {
    const std::string path = PathOf("x.stf");
    // Rows keep their input order and are not sorted by index, and the repeated index 9 appears
    // twice. The header ends with 4 and 3 for three rows.
    WriteOk({"9\ta\tx", "2\tb\ty", "9\tc\tz"}, path);
    ParsedStf stf = ParseStf(ReadFileBytes(path));
    EXPECT_EQ(Bytes("\xCD\xAB\x00\x00\x01", 5) + U32(4) + U32(3), stf.header);
    ASSERT_EQ(3u, stf.texts.size());
    ASSERT_EQ(3u, stf.names.size());
    const uint32_t indices[] = {9, 2, 9};
    const char16_t* texts[] = {u"x", u"y", u"z"};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(indices[i], stf.texts[i].index);
        EXPECT_EQ(kReservedField, stf.texts[i].reserved);
        EXPECT_EQ(texts[i], stf.texts[i].text);
        EXPECT_EQ(indices[i], stf.names[i].index);
        EXPECT_EQ(names[i], stf.names[i].name);
    }
    EXPECT_EQ("", stf.trailing);
}

TEST_F(StfWriterTest, SplitsRowsIntoIndexNameAndValue) {
    // The cases fix the split rules. The value is everything after the second delimiter, including
    // any further delimiters. Only <br> written all in lower or all in upper case becomes CR LF.
    // With one delimiter the whole row is the value; with none, the index is 0 and the row is both
    // name and value. The index is read with leading blanks and a plus sign, stops at the first
    // non-digit, and -1 wraps to 0xFFFFFFFF.
    struct Case {
        const char* label;
        Bytes row;
        int delimiter;
        uint32_t index;
        Bytes name;
        std::u16string value;
    } cases[] = {
        {"<BR> as a break", "1\tn\ta<BR>b", '\t', 1, "n", u"a\r\nb"},
        {"mixed capitals kept", "1\tn\ta<Br>b<bR>c", '\t', 1, "n", u"a<Br>b<bR>c"},
        {"breaks side by side", "1\tn\t<br><BR><br>", '\t', 1, "n", u"\r\n\r\n\r\n"},
        {"break among other <", "1\tn\t<<br>><<<", '\t', 1, "n", u"<\r\n><<<"},
        {"further delimiters in the value", "1\tn\tx\ty\t", '\t', 1, "n", u"x\ty\t"},
        {"comma", "5,NAME,a,b", ',', 5, "NAME", u"a,b"},
        {"TAB is plain under comma", "5,N\tX,v\tw", ',', 5, "N\tX", u"v\tw"},
        {"one delimiter: the whole row is the value", "7\tN", '\t', 7, "N", u"7\tN"},
        {"no delimiter", "abc", '\t', 0, "abc", u"abc"},
        {"letters give index 0", "abc\tn\tv", '\t', 0, "n", u"v"},
        {"-1", "-1\tn\tv", '\t', 0xFFFFFFFF, "n", u"v"},
        {"4294967295", "4294967295\tn\tv", '\t', 0xFFFFFFFF, "n", u"v"},
        {"blanks and a plus sign", "  +42x\tn\tv", '\t', 42, "n", u"v"},
        {"empty value", "3\tn\t", '\t', 3, "n", u""},
        {"empty name", "3\t\tv", '\t', 3, "", u"v"},
        {"Japanese", "9\t" + kTe + "\t" + kNihongo + "<br>" + kHyou, '\t', 9, kTe, u"日本語\r\n表"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // This global stays set after the loop; nothing in this test puts it back.
        g_fieldDelimiter = c.delimiter;
        const std::string path = PathOf("x.stf");
        WriteOk({c.row}, path);
        ParsedStf stf = ParseStf(ReadFileBytes(path));
        ASSERT_EQ(1u, stf.texts.size());
        ASSERT_EQ(1u, stf.names.size());
        EXPECT_EQ(c.index, stf.texts[0].index);
        EXPECT_EQ(c.value, stf.texts[0].text);
        EXPECT_EQ(c.index, stf.names[0].index);
        EXPECT_EQ(c.name, stf.names[0].name);
        EXPECT_EQ("", stf.trailing);
    }
}

// An empty list returns -1 with kMsgNoData before any file is opened, so an absent file is not
// created and a present one keeps its bytes.
TEST_F(StfWriterTest, EmptyRowsFailWithoutTouchingAFile) {
    BlockList rows;
    const std::string absent = PathOf("absent.stf");
    const std::string present = Put("old bytes", "present.stf");
    for (const std::string& path : {absent, present}) {
        StderrCapture err;
        EXPECT_EQ(-1, WriteStfFile(rows, path.c_str()));
        EXPECT_EQ(ErrorBox(kMsgNoData), err.Take());
    }
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ("old bytes", ReadFileBytes(present));
}

TEST_F(StfWriterTest, CreatesMissingDirectoriesRelativeToTheCurrentDirectory) {
    // The relative paths in the cases resolve under the test directory while this object lives.
    CurrentDirectory here(dir);
    struct Case {
        Bytes path;
        std::string created;  // where the file lands, as the file system names it
    } cases[] = {
        {"out\\sub\\x.stf", "out/sub/x.stf"},
        {"slash/sub/x.stf", "slash/sub/x.stf"},
        // A second byte 0x5C inside a Japanese name is no separator.
        {kHyou + "\\x.stf", u8"表/x.stf"},
        {"jp\\" + kHyou + kHyou + "\\" + kNihongo + ".stf", u8"jp/表表/日本語.stf"},
    };
    // Both backslash and slash separate directories, but a 0x5C byte that is the second byte of a
    // double-byte character does not, as the kHyou cases show.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.created);
        WriteOk({"1\tn\tv"}, c.path);
        EXPECT_TRUE(fs::is_regular_file(dir / fs::u8path(c.created)));
    }
}

TEST_F(StfWriterTest, DirectoryPartEndsAtTheLastBackslash) {
    CurrentDirectory here(dir);
    BlockList rows;
    AddRows(rows, {"1\tn\tv"});
    StderrCapture err;
    // a and a/b are made; a/b\c is not, so the file cannot be opened.
    EXPECT_EQ(-3, WriteStfFile(rows, "a/b\\c/d.stf"));
    EXPECT_EQ(ErrorBox(kMsgCannotCreateOutput), err.Take());
    EXPECT_TRUE(fs::is_directory(dir / "a" / "b"));
    EXPECT_FALSE(fs::exists(dir / "a" / "b" / "c"));
}

TEST_F(StfWriterTest, OutputThatCannotBeCreatedFailsWithMinusThree) {
    // A regular file stands where the directory "blocker" is needed, so neither "sub" nor the
    // output can be created.
    Put("a file where a directory should be", "blocker");
    const std::string path = PathOf("blocker") + "\\sub\\x.stf";
    BlockList rows;
    AddRows(rows, {"1\tn\tv"});
    {
        StderrCapture err;
        EXPECT_EQ(-3, WriteStfFile(rows, path.c_str()));
        EXPECT_EQ(ErrorBox(kMsgCannotCreateOutput), err.Take());
    }
    {
        // The converter first shows the path itself.
        SetProgramProfile(ConverterProfile());
        StderrCapture err;
        EXPECT_EQ(-3, WriteStfFile(rows, path.c_str()));
        // Under the converter profile the path box comes first and the message box second, in that
        // order.
        EXPECT_EQ(ErrorBox(path.c_str()) + ErrorBox(kMsgCannotCreateOutput), err.Take());
    }
    EXPECT_EQ(std::vector<std::string>{"blocker"}, Listing());
}

TEST_F(StfWriterTest, ConverterRefusesANameThatNoDelimiterEndsAndKeepsTheOldFile) {
    SetProgramProfile(ConverterProfile());
    // The bad row sits between two good rows, so rows already handled before it must not reach the
    // target either. The file keeps "previous contents" and the listing shows no extra file.
    const Bytes badRows[] = {"7\tN", "3\t\tv"};  // no second delimiter; empty name
    for (const Bytes& bad : badRows) {
        SCOPED_TRACE(bad);
        const std::string path = Put("previous contents", "x.stf");
        BlockList rows;
        AddRows(rows, {"1\ta\tx", bad, "2\tb\ty"});
        StderrCapture err;
        EXPECT_EQ(-7, WriteStfFile(rows, path.c_str()));
        EXPECT_EQ(ErrorBox(kMsgOutputFailed), err.Take());
        EXPECT_EQ("previous contents", ReadFileBytes(path));
        EXPECT_EQ(std::vector<std::string>{"x.stf"}, Listing());
    }
}

// A resolver of the converter's kind: "%D%" stands for a directory.
std::string g_resolveBase;
std::vector<std::string> g_written;
// Only a leading "%D%" is replaced. The result of SetString is returned as the resolver's result,
// and the test below shows that WriteStfFile treats 0 as a failure.
int ResolveTestPlaceholder(const char* name, TextBuffer& resolved) {
    std::string path = name;
    if (path.compare(0, 3, "%D%") == 0)
        path = g_resolveBase + path.substr(3);
    return resolved.SetString(path.c_str());
}
int ResolveNothing(const char*, TextBuffer&) {
    return 0;
}
// Collects each path passed to the fileWritten hook, in call order, for the test to compare.
void RecordWritten(const char* path) {
    g_written.push_back(path);
}

TEST_F(StfWriterTest, ProgramHooksResolveThePathAndHearOfEveryFileWritten) {
    g_resolveBase = dir.string();
    g_written.clear();
    ProgramProfile profile = ConverterProfile();
    profile.resolveOutputPath = ResolveTestPlaceholder;
    profile.fileWritten = RecordWritten;
    SetProgramProfile(profile);

    BlockList good, bad;
    AddRows(good, {"1\ta\tx"});
    AddRows(bad, {"1\t\tx"});
    WriteOk({"1\ta\tx"}, "%D%\\sub\\x.stf");
    EXPECT_TRUE(fs::is_regular_file(dir / "sub" / "x.stf"));
    {
        StderrCapture err;
        EXPECT_EQ(-7, WriteStfFile(bad, "%D%\\y.stf"));
        err.Take();
    }
    // The reported path is the resolved one with its backslashes as written, not the path as the
    // file system names it.
    EXPECT_EQ(std::vector<std::string>{g_resolveBase + "\\sub\\x.stf"}, g_written)
        << "only a file written whole is reported";

    profile.resolveOutputPath = ResolveNothing;
    SetProgramProfile(profile);
    StderrCapture err;
    // A resolver that returns 0 gives -2 and kMsgNoMemory, and no file is created.
    EXPECT_EQ(-2, WriteStfFile(good, "%D%\\z.stf"));
    EXPECT_EQ(ErrorBox(kMsgNoMemory), err.Take());
    EXPECT_FALSE(fs::exists(dir / "z.stf"));
}

TEST_F(StfWriterTest, AFailedFlushKeepsTheOldFile) {
    const std::string path = Put("previous contents", "x.stf");
    BlockList rows;
    Bytes longValue(3000, 'v');
    AddRows(rows, {"1\ta\t" + longValue, "2\tb\t" + longValue, "3\tc\t" + longValue});

    // Files may not outgrow 1 KiB for the length of the call: the buffered
    // bytes fail when they are flushed, as on a full disk.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1024;
    StderrCapture err;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    int result = WriteStfFile(rows, path.c_str());
    // The limit and the handler are restored right after the call, before any check, so the file
    // reads below and the later tests are not limited.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    // A failed write of buffered bytes gives -4 with kMsgOutputFailed, and the old file stays as
    // it was.
    EXPECT_EQ(-4, result);
    EXPECT_EQ(ErrorBox(kMsgOutputFailed), err.Take());
    EXPECT_EQ("previous contents", ReadFileBytes(path));
    EXPECT_EQ(std::vector<std::string>{"x.stf"}, Listing());
}

TEST_F(StfWriterTest, NoAllocationFailureReplacesAGoodFile) {
    // Values that grow from row to row, so the working buffers grow too.
    const std::initializer_list<Bytes> texts = {"1\ta\tx", "2\tb\t" + kNihongo + "<br>longer value",
                                                "3\tc\t<BR><<<< and a longer value still " + kHyou};
    // The reference file is written without injected failures and gives the bytes a successful
    // round must produce.
    const std::string reference = PathOf("reference.stf");
    WriteOk(texts, reference);
    const Bytes expected = ReadFileBytes(reference);
    fs::remove(reference);

    const std::string path = Put("previous contents", "x.stf");
    const std::pair<int, const char*> outcomes[] = {
        {-2, kMsgNoMemory}, {-3, kMsgCannotCreateOutput}, {-5, kMsgNoMemory1}, {-6, kMsgNoMemory2}};
    std::set<int> seen;
    // Each round fails the nth allocation, and its return value tells ForEachAllocationFailure
    // whether the write got that far. A round either succeeds with the reference bytes or gives a
    // listed code with its own box and the old file intact.
    ForEachAllocationFailure([&](long n) {
        SCOPED_TRACE(n);
        BlockList rows;
        for (const Bytes& text : texts)
            rows.Add(text.data(), static_cast<int>(text.size()));
        StderrCapture err;
        MemFailAt(n);
        int result = WriteStfFile(rows, path.c_str());
        // Read before the failure point is cleared by MemFailAt(0).
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        std::string boxes = err.Take();
        seen.insert(result);
        if (result == 0) {
            EXPECT_EQ("", boxes);
            EXPECT_EQ(expected, ReadFileBytes(path));
            // Putting the old contents back lets the next round check again that a failure keeps
            // them.
            WriteFileBytes(path, "previous contents");
        } else {
            std::string message;
            for (const auto& outcome : outcomes)
                if (outcome.first == result)
                    message = ErrorBox(outcome.second);
            EXPECT_NE("", message) << "unexpected result " << result;
            EXPECT_EQ(message, boxes);
            EXPECT_EQ("previous contents", ReadFileBytes(path));
        }
        EXPECT_EQ(std::vector<std::string>{"x.stf"}, Listing());
        return reached;
    });
    // Opening the output takes nothing from the allocator: no -3 here.
    for (int code : {0, -2, -5, -6})
        EXPECT_EQ(1u, seen.count(code)) << "no allocation failure gave " << code;
}

}  // namespace

namespace stf_test {
namespace {

// Rows of a UTF-8 row file: every character of a value survives, a lead byte
// of the code page means nothing when the fields are found, the names become
// code page 932, and what cannot is counted, once per row.
TEST_F(StfWriterTest, Utf8RowsKeepTheirValuesAndCountWhatTheirNamesLose) {
    BlockList rows;
    // Only the name of row 2, the value of row 3, and both fields of row 4 lose something. Because
    // row 4 is counted once, lost is 3 and not 4. The emoji survives in the value as a surrogate
    // pair.
    AddRows(rows, {"1\t\xE5\x90\x8D\tcaf\xC3\xA9<br>\xF0\x9F\x98\x80",  // 名 (its last byte leads in the code page)
                   "2\tcaf\xC3\xA9\tx",                                   // e acute has no exact Shift-JIS
                   "3\tn\t\xFF ok",                                       // malformed UTF-8
                   "4\tcaf\xC3\xA9\t\xFF"});                              // both, counted once
    const std::string path = PathOf("u.stf");
    StderrCapture err;
    // Starting at -1 shows that the call itself sets the count.
    int lost = -1;
    EXPECT_EQ(0, WriteStfFile(rows, path.c_str(), kTextUtf8, &lost));
    EXPECT_EQ("", err.Take());
    EXPECT_EQ(3, lost);
    ParsedStf stf = ParseStf(ReadFileBytes(path));
    ASSERT_EQ(4u, stf.texts.size());
    EXPECT_EQ(u"caf\u00E9\r\n\U0001F600", stf.texts[0].text);
    EXPECT_EQ("\x96\xBC", stf.names[0].name);
    EXPECT_EQ(u"x", stf.texts[1].text);
    // Malformed UTF-8 in a value becomes U+FFFD and counts as a loss, while the rest of the value
    // stays.
    EXPECT_EQ(u"\uFFFD ok", stf.texts[2].text);
    EXPECT_EQ("n", stf.names[2].name);
}

}  // namespace
}  // namespace stf_test
