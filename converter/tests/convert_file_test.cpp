/*
 * Tests ConvertFile and LineReader against real files in scratch directories. The fixture switches
 * the shared STF code to kConverterProfile, sets the field delimiter to TAB and empties the game
 * directory, then puts back the editor profile afterwards. Table-driven tests write row text or
 * STF images and compare the outputs byte for byte with StfImage. They also check the messages
 * captured from standard error, the delimiter left behind and the number of entries reported lost.
 * Allocation-failure loops check that running out of memory never leaves a partly written table or
 * a stray file. The Lines helper drives LineReader over a temporary stream, including lines that
 * cross block boundaries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/globals.h"
#include "common/memory.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "converter/tests/test_support.h"
#include "stf/program_profile.h"

namespace {

using namespace std::string_literals;
using Outputs = std::vector<std::pair<std::string, std::vector<StfEntry>>>;

// Runs ConvertFile in a scratch directory of its own, as the converter runs
// in its own directory.
class ConvertFileTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so the scratch directory exists before
    // CurrentDirectory makes it current.
    ScratchDir scratch;
    CurrentDirectory here{scratch.path()};
    std::string messages;

    void SetUp() override {
        // The profile is global state; TearDown restores kEditorProfile so that other tests see
        // the editor's behaviour.
        SetProgramProfile(kConverterProfile);
        g_fieldDelimiter = '\t';
        // With an empty game directory, a %GAME% in an output name resolves as unknown and is
        // dropped, whatever an earlier test set.
        g_gameDir[0] = '\0';
    }
    void TearDown() override {
        // Clears any pending allocation failure in case a test ends while one is still set.
        MemFailAt(0);
        g_fieldDelimiter = '\t';
        SetProgramProfile(kEditorProfile);
    }

    int Convert(const std::string& path) {
        // Standard error is captured so that the messages can be compared exactly; an empty string
        // means that nothing was shown.
        testing::internal::CaptureStderr();
        int result = ConvertFile(path.c_str());
        messages = testing::internal::GetCapturedStderr();
        return result;
    }

    // Names of everything in the scratch directory, for leftover checks.
    std::vector<std::string> Listing() {
        std::vector<std::string> names;
        // Paths relative to the scratch directory, sorted, so the comparison does not depend on
        // iteration order and any leftover file, even in a subdirectory, shows up.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path()))
            names.push_back(entry.path().lexically_relative(scratch.path()).string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct SectionCase {
    const char* name;
    std::string input;               // the bytes of names.txt
    Outputs outputs;                 // STF files expected, by name
    std::vector<std::string> absent; // files that must not be written
    // The g_fieldDelimiter a conversion leaves behind, since a format directive changes that
    // global.
    int delimiterAfter;
};

const std::string kJapan = "\x93\xFA\x96\x7B";  // 日本 in Shift-JIS

TEST_F(ConvertFileTest, TextInputBecomesOneStfFilePerSection) {
    // Worked names: "names.text" has its last three bytes "ext" replaced, giving "names.tstf";
    // "ab" is shorter than three bytes and becomes "abstf"; the two-byte "\x95\\" is also too
    // short and gets stf appended instead of losing its second byte. Indices keep their 32-bit
    // pattern: 4294967295 is 0xFFFFFFFF and -2147483648 is 0x80000000.
    const SectionCase cases[] = {
        {"rows without directives go to the input's name",
         "index\tname\tvalue\r\n1\ttitle\tHello<br>World\r\n2\tquit\t" + kJapan + "\r\n",
         {{"names.stf", {{1, "title", u"Hello\r\nWorld"}, {2, "quit", u"日本"}}}}, {}, '\t'},
        {"LF ends, empty lines anywhere, last line without an end",
         "h\n\n1\ta\tx\n\n\n2\tb\ty", {{"names.stf", {{1, "a", u"x"}, {2, "b", u"y"}}}}, {}, '\t'},
        {"the header is dropped even when it is a directive",
         ">file other.txt\n1\ta\tx\n", {{"names.stf", {{1, "a", u"x"}}}}, {"other.stf"}, '\t'},
        {"a lone CR ends its line, the byte after it starts the next",
         "h\r\n10\tten\tTen\r25\tb\ty\r\n", {{"names.stf", {{10, "ten", u"Ten"}, {25, "b", u"y"}}}}, {}, '\t'},
        {"CR LF rows with and without a header-like first line",
         "index\tname\tvalue\r\n1\ta\tx\r\n2\tb\t\r\n", {{"names.stf", {{1, "a", u"x"}, {2, "b", u""}}}}, {}, '\t'},
        {"CR LF rows after directives", "h\r\n>format -csv\r\n>file c.txt\r\n1,a,x\r\n",
         {{"c.stf", {{1, "a", u"x"}}}}, {"names.stf"}, ','},
        {"indices at both ends of 32 bits", "h\n4294967295\ta\tx\n-2147483648\tb\ty\n",
         {{"names.stf", {{0xFFFFFFFFu, "a", u"x"}, {0x80000000u, "b", u"y"}}}}, {}, '\t'},
        {"the character U+30FB itself is no malformed byte", "h\n1\ta\t\x81\x45\n",
         {{"names.stf", {{1, "a", u"\u30FB"}}}}, {}, '\t'},
        {"rows before the first file line are dropped",
         "h\n9\tz\tz\n>file a.txt\n1\ta\tx\n", {{"a.stf", {{1, "a", u"x"}}}}, {"names.stf"}, '\t'},
        {"each file line opens a section, directories are made",
         "h\n>file a.txt\n1\ta\tx\n>file sub/deeper\\b.csv\n2\tb\ty\n3\tc\tz\n",
         {{"a.stf", {{1, "a", u"x"}}}, {"sub/deeper/b.stf", {{2, "b", u"y"}, {3, "c", u"z"}}}},
         {"names.stf"}, '\t'},
        {"a file line without a name sends later rows to the input's name",
         "h\n>file a.txt\n1\ta\tx\n>file \t \n2\tb\ty\n",
         {{"a.stf", {{1, "a", u"x"}}}, {"names.stf", {{2, "b", u"y"}}}}, {}, '\t'},
        {"keywords in any case, blanks after the '>'",
         "h\n> \tFiLe\tc.txt\n1\ta\tx\n", {{"c.stf", {{1, "a", u"x"}}}}, {"names.stf"}, '\t'},
        {"a keyword is matched by its first bytes",
         "h\n>filex.txt\n1\ta\tx\n", {{"x.stf", {{1, "a", u"x"}}}}, {"names.stf"}, '\t'},
        {"the last three bytes become stf, dot or not",
         "h\n>file names.text\n1\ta\tx\n", {{"names.tstf", {{1, "a", u"x"}}}}, {"names.stf"}, '\t'},
        {"a name shorter than three bytes gets stf appended",
         "h\n>file ab\n1\ta\tx\n>file \x95\\\n2\tb\ty\n",
         {{"abstf", {{1, "a", u"x"}}}, {"\xE8\xA1\xA8stf", {{2, "b", u"y"}}}}, {}, '\t'},
        {"format csv, options in any case with blanks",
         "h\n>FORMAT - Csv\n5,NAME,a,b\n", {{"names.stf", {{5, "NAME", u"a,b"}}}}, {}, ','},
        {"the later option wins",
         "h\n>format -csv\t-tsv\n5\tN\tv\n", {{"names.stf", {{5, "N", u"v"}}}}, {}, '\t'},
        {"no blank needed anywhere",
         "h\n>format-tsv-csv\n5,N,v\n", {{"names.stf", {{5, "N", u"v"}}}}, {}, ','},
        {"junk after a dash ends the option list",
         "h\n>format -x -csv\n5\tN\tv\n", {{"names.stf", {{5, "N", u"v"}}}}, {}, '\t'},
        {"junk right after the keyword ends the option list",
         "h\n>formatjunk -csv\n5\tN\tv\n", {{"names.stf", {{5, "N", u"v"}}}}, {}, '\t'},
        {"rows are split when written, so format reaches back",
         "h\n5,N,v\n>format -csv\n", {{"names.stf", {{5, "N", u"v"}}}}, {}, ','},
        {"unknown directives and a bare '>' are ignored",
         "h\n>\n>comment -csv\n>  \n1\ta\tx\n", {{"names.stf", {{1, "a", u"x"}}}}, {}, '\t'},
    };
    // Each case gets its own directory, and the delimiter is reset so that delimiterAfter is
    // measured from a known start.
    for (const SectionCase& c : cases) {
        ScratchDir dir;
        CurrentDirectory inside(dir.path());
        g_fieldDelimiter = '\t';
        WriteBytes("names.txt", c.input);
        EXPECT_EQ(Convert("names.txt"), 0) << c.name;
        EXPECT_EQ(messages, "") << c.name;
        // Outputs must match byte for byte; the absent list checks that the input's default name,
        // or a file named only in the header, was never written.
        for (const auto& output : c.outputs)
            EXPECT_EQ(ReadBytes(output.first), StfImage(output.second)) << c.name << ": " << output.first;
        for (const std::string& name : c.absent)
            EXPECT_FALSE(Exists(name)) << c.name << ": " << name;
        EXPECT_EQ(g_fieldDelimiter, c.delimiterAfter) << c.name;
    }
}

// first.txt leaves the delimiter at a comma. second.txt's text holds commas, which would split it
// into more fields if the comma carried over, so the single expected text shows that each input
// starts again at TAB.
TEST_F(ConvertFileTest, EveryTextInputStartsWithTab) {
    WriteBytes("first.txt", "h\n>format -csv\n1,a,x\n");
    WriteBytes("second.txt", "h\n1\tgreet\tHello, dear, friend\n");
    EXPECT_EQ(Convert("first.txt"), 0);
    EXPECT_EQ(Convert("second.txt"), 0);
    EXPECT_EQ(ReadBytes("second.stf"), StfImage({{1, "greet", u"Hello, dear, friend"}}));
    // Also when the delimiter was left at a comma by anything else.
    g_fieldDelimiter = ',';
    EXPECT_EQ(Convert("second.txt"), 0);
    EXPECT_EQ(ReadBytes("second.stf"), StfImage({{1, "greet", u"Hello, dear, friend"}}));
}

struct LossCase {
    const char* name;
    std::string input;  // the bytes of names.txt
    int lost;           // entries reported
    std::vector<StfEntry> written;
};

// What a row cannot carry into the table is written as well as it can be and
// counted, never dropped unseen.
TEST_F(ConvertFileTest, RowsThatCannotComeBackWholeAreCounted) {
    // A NUL cuts the text at it, and a malformed lead byte or a pair that names no character
    // becomes U+30FB; each such row counts once, however many faults it has. A genuine 0x81 0x45
    // is U+30FB itself and counts nothing, so the last two cases tell the two apart.
    const LossCase cases[] = {
        {"a NUL cuts the text", "h\n1\ta\tx\0junk\n2\tb\ty\n"s, 1,
         {{1, "a", u"x"}, {2, "b", u"y"}}},
        {"a NUL right after the name", "h\n1\ta\t\0\n"s, 1, {{1, "a", u""}}},
        {"two rows cut", "h\n1\ta\t\0\n2\tb\tq\0\n"s, 2, {{1, "a", u""}, {2, "b", u"q"}}},
        {"a lead byte before a blank", "h\n1\ta\t\x81 z\n", 1, {{1, "a", u"\u30FBz"}}},
        {"a lead byte at the end of the text", "h\n1\ta\tx\x81\n", 1, {{1, "a", u"x\u30FB"}}},
        {"a pair that names no character", "h\n1\ta\t\xEF\xFC\n", 1, {{1, "a", u"\u30FB"}}},
        {"U+30FB of its own beside a malformed one", "h\n1\ta\t\x81\x45\x81\x7F\n", 1,
         {{1, "a", u"\u30FB\u30FB"}}},
        {"U+30FB of its own twice", "h\n1\ta\t\x81\x45\x81\x45\n", 0, {{1, "a", u"\u30FB\u30FB"}}},
    };
    for (const LossCase& c : cases) {
        ScratchDir dir;
        CurrentDirectory inside(dir.path());
        WriteBytes("names.txt", c.input);
        int lost = -1;
        testing::internal::CaptureStderr();
        // Called directly because the lost count is needed; standard error must stay empty because
        // losses are counted, not shown.
        EXPECT_EQ(ConvertFile("names.txt", false, &lost), 0) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(lost, c.lost) << c.name;
        EXPECT_EQ(ReadBytes("names.stf"), StfImage(c.written)) << c.name;
    }
}

// Every control character U+0001-U+001F in a text, and in a name where a
// row can hold it, through rows and back: only a lone CR or LF cannot come
// back (it returns as CR LF), and exactly those are reported.
TEST_F(ConvertFileTest, ControlCharactersThroughRowsAndBack) {
    // Run once with Shift-JIS rows and once with UTF-8 rows, the utf8Rows argument of the export.
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8 rows" : "Shift-JIS rows");
        ScratchDir dir;
        CurrentDirectory inside(dir.path());
        std::vector<StfEntry> table, back;
        for (char16_t u = 1; u < 0x20; ++u) {
            std::u16string text = u"a" + std::u16string(1, u) + u"b";
            // TAB, CR and LF in a name would break the row, so those entries use the plain name
            // "n"; their texts still hold the character.
            bool breaksRow = u == '\t' || u == '\r' || u == '\n';
            std::string name = breaksRow ? "n" : "n" + std::string(1, static_cast<char>(u));
            table.push_back({u, name, text});
            // A lone CR or LF in a text comes back as CR LF, so two entries, index 13 and index
            // 10, differ from the table and make exported equal 2.
            back.push_back({u, name, u == '\r' || u == '\n' ? u"a\r\nb" : text});
        }
        WriteBytes("c.stf", StfImage(table));
        int exported = -1, imported = -1;
        testing::internal::CaptureStderr();
        EXPECT_EQ(0, ConvertFile("c.stf", utf8, &exported));
        // The rows are read back without the switch; in the UTF-8 pass the exported file starts
        // with the byte order mark, so it is still read as UTF-8.
        EXPECT_EQ(0, ConvertFile("c.txt", false, &imported));
        EXPECT_EQ("", testing::internal::GetCapturedStderr());
        EXPECT_EQ(2, exported) << "the lone CR and the lone LF";
        EXPECT_EQ(0, imported) << "the rows themselves are read back as they are";
        EXPECT_EQ(StfImage(back), ReadBytes("c.stf"));
    }
}

TEST_F(ConvertFileTest, AnIndexBeyond32BitsFailsItsSection) {
    // 4294967296 and 4294967297 lie just above the unsigned 32-bit range, -2147483649 lies just
    // below the signed one, and the 20-digit value overflows 64 bits too. Row 1 is valid, yet the
    // whole section fails and names.stf is not written.
    for (const char* index : {"4294967296", "4294967297", "-2147483649", "99999999999999999999"}) {
        ScratchDir dir;
        CurrentDirectory inside(dir.path());
        WriteBytes("names.txt", std::string("h\n1\ta\tx\n") + index + "\tb\ty\n");
        EXPECT_EQ(Convert("names.txt"), -4) << index;
        char message[256];
        snprintf(message, sizeof message, kMsgIndexOutOfRange, index);
        EXPECT_EQ(messages, ErrorLine(message)) << index;
        EXPECT_FALSE(Exists("names.stf")) << index;
    }
}

TEST_F(ConvertFileTest, StfInputBecomesRowTextBeside) {
    // Named anything: the first two bytes decide. A lone LF is folded too.
    WriteBytes("table.dat", StfImage({{2, "quit", u"Bye"}, {1, "title", u"Hello\r\nWorld"}, {3, "t", u"a\nb"}}));
    EXPECT_EQ(Convert("table.dat"), 0);
    EXPECT_EQ(messages, "");
    EXPECT_EQ(ReadBytes("table.txt"),
              "index\tname\tvalue\r\n1\ttitle\tHello<br>World\r\n2\tquit\tBye\r\n3\tt\ta<br>b\r\n");

    // And text that carries the name of an STF file is text.
    WriteBytes("rows.stf", "index\tname\tvalue\r\n7\tn\tv\r\n");
    EXPECT_EQ(Convert("rows.stf"), 0);
    EXPECT_EQ(ReadBytes("rows.stf"), StfImage({{7, "n", u"v"}}));
}

struct FailureCase {
    const char* name;
    const char* file;         // the input's name
    // A null with makeDirectory false leaves the input absent.
    const char* bytes;        // its content; nullptr: a directory, or nothing when absent
    size_t size;
    bool makeDirectory;
    int result;
    std::string messages;
};

TEST_F(ConvertFileTest, EachFailureGivesItsMessageAndResult) {
    // Results group the failures: -1 when the input cannot be opened, -3 when a file starting with
    // the STF bytes cannot be read, and -4 when the conversion or an output fails. The last case
    // fails because plain.txt is a file, so plain.txt/x.stf cannot be created; its message shows
    // the path with the slash made a backslash.
    const std::string noData = ErrorLine(kMsgNoData);
    const FailureCase cases[] = {
        {"missing input", "missing.txt", nullptr, 0, false, -1, ErrorLine(BadArgumentText("missing.txt"))},
        {"a directory", "folder.txt", nullptr, 0, true, -1, ErrorLine(BadArgumentText("folder.txt"))},
        {"an empty file", "empty.txt", "", 0, false, -4, noData},
        {"a header and nothing else", "header.txt", "index\tname\tvalue\r\n", 18, false, -4, noData},
        {"only empty lines and directives", "blank.txt", "h\n\n>format -tsv\r\n\r\n", 19, false, -4, noData},
        {"an STF file cut short", "cut.stf", "\xCD\xAB\x00\x00\x01\x02", 6, false, -3, ErrorLine(kMsgReadFailed)},
        {"an STF file without entries", "none.stf", "\xCD\xAB\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00", 13,
         false, -4, ErrorLine(kMsgConvertFailed)},
        {"a row of blanks has no name", "blanks.txt", "h\n   \n", 6, false, -4, ErrorLine(kMsgOutputFailed)},
        {"a row with one delimiter", "one.txt", "h\n7\tN\n", 6, false, -4, ErrorLine(kMsgOutputFailed)},
        {"a line starting with a blank is a row", "lead.txt", "h\n >file a.txt\n", 15, false, -4,
         ErrorLine(kMsgOutputFailed)},
        {"a line starting with a NUL is a row without a name", "nul.txt", "h\n\0\tz\tz\n", 8, false, -4,
         ErrorLine(kMsgOutputFailed)},
        {"an output that cannot be created", "plain.txt", "h\n>file plain.txt/x.txt\n1\ta\tx\n", 30, false, -4,
         ErrorLine("plain.txt\\x.stf") + ErrorLine(kMsgCannotCreateOutput)},
    };
    for (const FailureCase& c : cases) {
        ScratchDir dir;
        CurrentDirectory inside(dir.path());
        // A directory under a file's name exists but cannot be opened as a file, so it gets the
        // same message as a missing input.
        if (c.makeDirectory)
            MakeDirectory(c.file);
        else if (c.bytes)
            WriteBytes(c.file, std::string(c.bytes, c.size));
        EXPECT_EQ(Convert(c.file), c.result) << c.name;
        EXPECT_EQ(messages, c.messages) << c.name;
    }
}

TEST_F(ConvertFileTest, FailedSectionAtAFileLineFailsTheFileAndReadingGoesOn) {
    // Traced: the a.txt section has no rows (kMsgNoData), b.txt gets row 1, c.txt's row has one
    // delimiter (kMsgOutputFailed, nothing written), and d.txt is still written, because reading
    // goes on after a failed section.
    WriteBytes("names.txt", "h\n>file a.txt\n>file b.txt\n1\ta\tx\n>file c.txt\n2\tb\n>file d.txt\n3\tc\tz\n");
    EXPECT_EQ(Convert("names.txt"), -4);
    EXPECT_EQ(messages, ErrorLine(kMsgNoData) + ErrorLine(kMsgOutputFailed));
    EXPECT_FALSE(Exists("a.stf"));
    EXPECT_EQ(ReadBytes("b.stf"), StfImage({{1, "a", u"x"}}));
    EXPECT_FALSE(Exists("c.stf"));
    EXPECT_EQ(ReadBytes("d.stf"), StfImage({{3, "c", u"z"}}));
}

TEST_F(ConvertFileTest, FailedWriteLeavesTheOldFileWhole) {
    const std::string good = StfImage({{1, "a", u"x"}});
    WriteBytes("names.stf", good);
    // The texts pass is written in full before the bad name shows.
    WriteBytes("names.txt", "h\n1\ta\tnew\n2\tno-delimiter-after-name\n");
    EXPECT_EQ(Convert("names.txt"), -4);
    EXPECT_EQ(ReadBytes("names.stf"), good);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"names.stf", "names.txt"}));
}

TEST_F(ConvertFileTest, LongMissingPathIsCutWholeCharactersInTheMessage) {
    std::string path;
    // Each 表 adds a second byte 0x5C, so a cut that counted bytes instead of characters could end
    // inside one.
    while (path.size() < 1100)
        path += "\x95\\";  // 表, whose second byte looks like a backslash
    path += ".txt";
    EXPECT_EQ(Convert(path), -1);
    std::string expected = BadArgumentText(path);
    size_t end = 0;
    // Walks whole characters and stops before one that would pass 1023 bytes: if the lead byte of
    // a pair sits at byte 1023, the cut is at 1022.
    for (size_t i = 0; i < expected.size();) {
        size_t n = IsSjisLeadByte(static_cast<unsigned char>(expected[i])) ? 2 : 1;
        if (i + n > 1023)
            break;
        i += n;
        end = i;
    }
    EXPECT_EQ(messages, ErrorLine(expected.substr(0, end)));
}

TEST_F(ConvertFileTest, MegabyteLinesAndBinaryJunkEndInAResultNeverACrash) {
    // A value of three megabytes is one row.
    std::string value(3 << 20, 'x');
    WriteBytes("big.txt", "h\n1\tbig\t" + value + "\n");
    EXPECT_EQ(Convert("big.txt"), 0);
    // Each 'x' widens to the same UTF-16 unit, which is the text expected in the table.
    EXPECT_EQ(ReadBytes("big.stf"), StfImage({{1, "big", std::u16string(value.begin(), value.end())}}));

    // Junk without line ends and with NUL bytes: whatever rows it makes
    // cannot all hold two delimiters, so it fails, and leaves nothing behind.
    std::string junk;
    // A fixed seed makes the junk the same on every run; the high byte of each state is used.
    unsigned state = 12345;
    for (int i = 0; i < 300000; ++i) {
        state = state * 1103515245u + 12345u;
        junk += static_cast<char>(state >> 24);
    }
    // 'J' keeps the first two bytes from being the STF mark, so the junk is read as rows.
    junk[0] = 'J';
    WriteBytes("junk.bin", junk);
    int result = Convert("junk.bin");
    EXPECT_TRUE(result == -4) << result;
    EXPECT_FALSE(Exists("junk.stf"));

    // Now the file starts with the STF bytes, so it is read as a table and fails to read with -3.
    junk[0] = '\xCD';
    junk[1] = '\xAB';
    WriteBytes("junk.bin", junk);
    EXPECT_EQ(Convert("junk.bin"), -3);
    EXPECT_EQ(messages, ErrorLine(kMsgReadFailed));
}

TEST_F(ConvertFileTest, RunningOutOfMemoryAnywhereNeverWritesAPartTable) {
    // Both outputs exist already: each must afterwards be either as it was
    // or the whole new table, whichever allocation fails.
    const std::string oldA = StfImage({{9, "old", u"a"}});
    const std::string oldB = StfImage({{9, "old", u"b"}});
    const std::string newA = StfImage({{1, "a", u"x"}, {2, "b", u"y"}});
    const std::string newB = StfImage({{3, "c", u"z"}});
    WriteBytes("names.txt", "h\n>file a.txt\n1\ta\tx\n2\tb\ty\n>file b.txt\n3\tc\tz\n");
    for (long nth = 1;; ++nth) {
        WriteBytes("a.stf", oldA);
        WriteBytes("b.stf", oldB);
        MemFailAt(nth);
        int result = Convert("names.txt");
        bool failed = MemCallCount() >= nth;
        MemFailAt(0);
        std::string a = ReadBytes("a.stf"), b = ReadBytes("b.stf");
        // The converter profile appends to Log.txt in the current directory; removing it keeps the
        // listing to the three expected files.
        remove("Log.txt");
        EXPECT_TRUE(a == oldA || a == newA) << "allocation " << nth;
        EXPECT_TRUE(b == oldB || b == newB) << "allocation " << nth;
        EXPECT_EQ(Listing(), (std::vector<std::string>{"a.stf", "b.stf", "names.txt"})) << "allocation " << nth;
        if (!failed) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(a, newA);
            EXPECT_EQ(b, newB);
            break;
        }
        // A failed allocation must show in both the result and a message, never pass silently.
        EXPECT_NE(result, 0) << "allocation " << nth;
        EXPECT_NE(messages, "") << "allocation " << nth;
    }
}

// The lines a reader gives for the bytes of a stream, until it is at its end.
std::vector<std::string> Lines(const std::string& bytes, int keepFirst = INT_MAX) {
    // The bytes go to a temporary stream, which is rewound so that the reader starts at its first
    // byte.
    FILE* stream = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), stream);
    rewind(stream);
    std::vector<std::string> lines;
    {
        LineReader reader(stream);
        bool first = true;
        // At the end of the stream ReadLine gives an empty line, which is why input ending in a
        // line end yields a last empty line; keepFirst applies to the first line only.
        while (!reader.AtEnd()) {
            EXPECT_EQ(reader.ReadLine(first ? keepFirst : INT_MAX), LineReader::kLine);
            lines.emplace_back(reader.line(), reader.length());
            first = false;
        }
    }
    fclose(stream);
    return lines;
}

TEST(LineReader, EndsLinesAsTheConverterReadsThem) {
    const int block = kLineReaderBlockSize;
    // With block - 1 bytes of 'a', the next byte is the block's last, so a CR placed there has its
    // following byte in the next block.
    const std::string a(block - 1, 'a');
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"empty stream: one empty line", "", {""}},
        {"CR LF and LF", "x\r\ny\nz", {"x", "y", "z"}},
        {"a line end at the very end gives a last empty line", "x\n", {"x", ""}},
        {"a lone CR ends the line, the byte after it is the next line's", "x\rYz\r\rw", {"x", "Yz", "", "w"}},
        {"CR LF after a lone CR", "x\r\r\ny", {"x", "", "y"}},
        {"CR as the last byte", "x\r", {"x"}},
        {"empty lines are lines", "\n\n", {"", "", ""}},
        {"NUL bytes stay in the line", std::string("a\0b\n", 4), {std::string("a\0b", 3), ""}},
        {"CR at the end of a block, its byte in the next", a + "\r\nb", {a, "b"}},
        {"CR at the end of a block keeps the next block's first byte", a + "\rXb", {a, "Xb"}},
        {"CR at the end of a block, LF first in the next, then a lone CR", a + "\r\n\rb", {a, "", "b"}},
        {"LF at the start of a block", a + "c\nd", {a + "c", "d"}},
        {"a line over several blocks", std::string(3 * block + 7, 'q') + "\nr", {std::string(3 * block + 7, 'q'), "r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.bytes), c.lines) << c.name;
}

TEST(LineReader, KeepsOnlyTheFirstBytesOfAHeaderButReadsItWhole) {
    // Only two bytes of the header are kept; the other 100000 are read and dropped, so "row" is
    // still the next line.
    EXPECT_EQ(Lines("\xCD\xAB" + std::string(100000, 'h') + "\nrow", 2),
              (std::vector<std::string>{"\xCD\xAB", "row"}));
}

}  // namespace
