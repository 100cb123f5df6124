// The text export writes rows straight from the table, and the converter's
// export of a sorted file straight from the file; these tests hold both to the
// file that loading, building a row list and saving it as text gives.
#include <algorithm>
#include <string>
#include <vector>

#include "stf/rows.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

class ExportEquivalenceTest : public StfTest {};

struct Entry {
    uint32_t index;
    std::u16string text;
    Bytes name;
};

Bytes TableOf(const std::vector<Entry>& entries) {
    Bytes texts, names;
    for (const Entry& e : entries) {
        texts += TextRecord(e.index, e.text);
        names += NameRecord(e.index, e.name);
    }
    return StfHeader(static_cast<int32_t>(entries.size())) + texts + names;
}

// Indices at the edges of "%d", empty and Shift-JIS names, a name with a NUL,
// and texts with every kind of line break the two ways of folding must agree
// on; in ascending order of index.
std::vector<Entry> VariedEntries() {
    return {
        {0, u"", "zero"},
        {1, u"x\r\ny", ""},
        {7, u"a\nb", "n a"},
        {7, u"same index again", "again"},
        {9, u"lone\rcr", "\x83\x65"},
        {10, u"\r\n\n\r\r\n", "breaks"},
        {11, u"tab\there, space", "t\tn"},
        {12, u"日本語\r\n表", "\x95\x5C"},
        {13, std::u16string(u"nul\0after", 9), Bytes("na\0me", 5)},
        {99, std::u16string(5000, u'長') + u"\nend", "long"},
        {2147483647, u"max", "int max"},
        {2147483648u, u"min", "int min"},
        {4294967295u, u"minus one", "all ones"},
    };
}

Bytes VariedTable() {
    std::vector<Entry> entries = VariedEntries();
    std::swap(entries[2], entries[9]);  // the table sorts them back
    return TableOf(entries);
}

TEST_F(ExportEquivalenceTest, WritesWhatARowListSavedAsTextHolds) {
    ASSERT_EQ(0, LoadStfTable(Put(VariedTable(), "a.stf").c_str()));
    for (const ProgramProfile& profile : {kEditorProfile, ConverterProfile()}) {
        SetProgramProfile(profile);
        fs::remove(PathOf("a.txt"));
        fs::remove(PathOf("b.txt"));
        ASSERT_EQ(0, ExportTableAsText(PathOf("a.stf").c_str()));
        RowList rows;
        ASSERT_EQ(0, BuildRowList(rows));
        ASSERT_EQ(0, SaveRowList(Text, PathOf("b.txt").c_str(), rows, false));
        const Bytes exported = ReadFileBytes(PathOf("a.txt"));
        EXPECT_EQ(ReadFileBytes(PathOf("b.txt")), exported);
        EXPECT_NE(Bytes::npos, exported.find("\r\n-2147483648\tint min\tmin\r\n"));
        EXPECT_NE(Bytes::npos, exported.find("\r\n10\tbreaks\t<br><br><br><br>\r\n"));
    }
}

// The text file of a table as loading and exporting it gives, and as the
// converter's straight export gives; the second goes first so that the
// load cannot help it.
std::pair<Bytes, Bytes> BothExports(const std::string& stf, const std::string& txt) {
    fs::remove(txt);
    EXPECT_EQ(0, ExportStfFileAsText(stf.c_str()));
    Bytes streamed = ReadFileBytes(txt);
    fs::remove(txt);
    EXPECT_EQ(0, LoadStfTable(stf.c_str()));
    EXPECT_EQ(0, ExportTableAsText(stf.c_str()));
    return {ReadFileBytes(txt), streamed};
}

TEST_F(ExportEquivalenceTest, SortedFileGoesStraightIntoTheSameTextFile) {
    const std::string stf = PathOf("a.stf"), txt = PathOf("a.txt");
    std::vector<Entry> many;
    for (uint32_t i = 0; i < 30000; ++i)  // over several windows of the file
        many.push_back({i / 3, std::u16string(1 + i % 40, u'字') + (i % 7 ? u"" : u"\r\n"), "n" + std::to_string(i)});
    for (const std::vector<Entry>& entries : {VariedEntries(), many}) {
        Put(TableOf(entries), "a.stf");
        for (const ProgramProfile& profile : {kEditorProfile, ConverterProfile()}) {
            SetProgramProfile(profile);
            std::pair<Bytes, Bytes> both = BothExports(stf, txt);
            EXPECT_EQ(both.first, both.second);
        }
    }
}

TEST_F(ExportEquivalenceTest, OtherFilesAreLeftToTheLoad) {
    std::vector<Entry> sorted = VariedEntries();
    std::vector<Entry> textsOutOfOrder = sorted;
    std::swap(textsOutOfOrder[0], textsOutOfOrder[1]);
    Bytes namesOutOfOrder = StfHeader(2) + TextRecord(1, u"a") + TextRecord(2, u"b") + NameRecord(2, "b") +
                            NameRecord(1, "a");
    Bytes whole = TableOf(sorted);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {
        {"texts out of order", TableOf(textsOutOfOrder)},
        {"names out of order", namesOutOfOrder},
        {"no entries", StfHeader(0)},
        {"a negative count", StfHeader(-3) + TextRecord(1, u"a") + NameRecord(1, "a")},
        {"cut short in the names", whole.substr(0, whole.size() - 3)},
        {"cut short in the texts", whole.substr(0, 40)},
        {"a header cut short", whole.substr(0, 12)},
        {"the magic the wrong way round", "\xAB\xCD" + whole.substr(2)},
        {"a text longer than any", StfHeader(1) + TextRecordRaw(1, 0x3FFFFFFF, "ab") + NameRecord(1, "a")},
        {"empty", ""},
    };
    const std::string stf = PathOf("a.stf"), txt = PathOf("a.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.file, "a.stf");
        EXPECT_EQ(kExportNeedsLoad, ExportStfFileAsText(stf.c_str()));
        EXPECT_FALSE(fs::exists(txt));
    }
    EXPECT_EQ(kExportNeedsLoad, ExportStfFileAsText(PathOf("missing.stf").c_str()));
}

TEST_F(ExportEquivalenceTest, SortedFileFailsAsTheExportOfItsTableWould) {
    StdinNotTerminal nobodyToAsk;
    StderrCapture err;
    Put(TableOf(VariedEntries()), "a.stf");
    Put("previous contents", "a.txt");
    EXPECT_EQ(-3, ExportStfFileAsText(PathOf("a.stf").c_str())) << "save dialog cancelled";
    EXPECT_EQ("previous contents", ReadFileBytes(PathOf("a.txt")));
    ASSERT_TRUE(fs::create_directory(PathOf("sub")));
    Put(TableOf(VariedEntries()), "sub/b.stf");
    fs::create_directory(PathOf("sub/b.txt"));  // a directory where the text file goes
    EXPECT_EQ(-3, ExportStfFileAsText(PathOf("sub/b.stf").c_str()));
    EXPECT_EQ("", err.Take());
}

}  // namespace
