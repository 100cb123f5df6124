// The text export writes rows straight from the table; these tests hold it to
// the file that building a row list and saving it as text gives.
#include <string>

#include "stf/rows.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

class ExportEquivalenceTest : public StfTest {};

// Indices at the edges of "%d", empty and Shift-JIS names, and texts with
// every kind of line break the two ways of folding must agree on.
Bytes VariedTable() {
    struct Entry {
        uint32_t index;
        std::u16string text;
        Bytes name;
    } entries[] = {
        {0, u"", "zero"},
        {1, u"x\r\ny", ""},
        {7, u"a\nb", "n a"},
        {9, u"lone\rcr", "\x83\x65"},
        {10, u"\r\n\n\r\r\n", "breaks"},
        {11, u"tab\there, space", "t\tn"},
        {12, u"日本語\r\n表", "\x95\x5C"},
        {99, std::u16string(5000, u'長') + u"\nend", "long"},
        {2147483647, u"max", "int max"},
        {2147483648u, u"min", "int min"},
        {4294967295u, u"minus one", "all ones"},
        {12345, u"after", "x"},
    };
    Bytes texts, names;
    int count = 0;
    for (const Entry& e : entries) {
        texts += TextRecord(e.index, e.text);
        names += NameRecord(e.index, e.name);
        ++count;
    }
    return StfHeader(count) + texts + names;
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
        EXPECT_NE(Bytes::npos, exported.find("\r\n10\tbreaks\t<br><br>\r<br>\r\n"));
    }
}

}  // namespace
