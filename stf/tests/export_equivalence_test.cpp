// The text export writes rows straight from the table, and the converter's
// export of a sorted file straight from the file; these tests hold both to the
// file that loading, building a row list and saving it as text gives.
#include <algorithm>
#include <random>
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

namespace {

// One record as the description handles it, for the reference below.
struct Record {
    uint32_t index;
    std::string bytes;  // the text as the table holds it, or the name
};

// The exchange sort exactly as described: for i, for j > i, swap when the
// index at i is greater. Quadratic, so only for small tables.
void ExchangeSort(std::vector<Record>& records) {
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = i + 1; j < records.size(); ++j)
            if (records[i].index > records[j].index)
                std::swap(records[i], records[j]);
}

// Index orders of tables, each index with its position in the file; the
// texts and names of a table carry their position, so that which text meets
// which name shows the order of equal indices too.
std::vector<uint32_t> Indices(const std::string& order, uint32_t n) {
    std::vector<uint32_t> indices(n);
    for (uint32_t i = 0; i < n; ++i)
        indices[i] = i;
    std::mt19937 random(932);
    if (order == "shuffled") {
        std::shuffle(indices.begin(), indices.end(), random);
    } else if (order == "descending") {
        std::reverse(indices.begin(), indices.end());
    } else if (order == "far outliers") {
        // Every 97th index swapped with one far away.
        for (uint32_t i = 96; i < n; i += 97)
            std::swap(indices[i], indices[n - 1 - i]);
    } else if (order == "each twice, shuffled") {
        for (uint32_t i = 0; i < n; ++i)
            indices[i] = i / 2;
        std::shuffle(indices.begin(), indices.end(), random);
    } else if (order == "each twice, descending") {
        for (uint32_t i = 0; i < n; ++i)
            indices[i] = (n - 1 - i) / 2;
    } else if (order == "few values") {
        for (uint32_t& index : indices)
            index = static_cast<uint32_t>(random() % 4) << 30;  // two of them above INT_MAX
    }
    return indices;
}

}  // namespace

// The first line where two texts differ, or "" when they are the same.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
    size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
        ++at;
    if (at == expected.size() && at == actual.size())
        return "";
    size_t start = expected.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return "expected \"" + expected.substr(start, expected.find('\n', at) - start) + "\", got \"" +
           actual.substr(start, actual.find('\n', at) - start) + "\"";
}

// Every order of indices gives the rows of the exchange sort as described,
// equal indices in the sort's own order, through the converter's export,
// the editor's list lines and its SAVE TEXT.
TEST_F(ExportEquivalenceTest, EveryOrderGivesTheRowsOfTheDescribedSort) {
    const uint32_t n = 1200;
    const std::string stf = PathOf("a.stf"), txt = PathOf("a.txt"), saved = PathOf("b.txt");
    for (const char* order : {"sorted", "shuffled", "descending", "far outliers", "each twice, shuffled",
                              "each twice, descending", "few values", "names sorted, texts shuffled"}) {
        SCOPED_TRACE(order);
        bool apart = std::string(order) == "names sorted, texts shuffled";
        std::vector<uint32_t> textIndices = Indices(apart ? "each twice, shuffled" : order, n);
        std::vector<uint32_t> nameIndices = textIndices;
        if (apart)
            std::sort(nameIndices.begin(), nameIndices.end());

        Bytes texts, names;
        std::vector<Record> textRecords, nameRecords;
        for (uint32_t i = 0; i < n; ++i) {
            std::string position = std::to_string(i);
            // Texts of every length around the prefetch and buffer sizes, some
            // with line breaks, one in seven empty.
            std::u16string text = i % 7 == 0 ? u"" : u"t" + std::u16string(position.begin(), position.end()) +
                                                         std::u16string(i % 90, u'\u5B57') + (i % 5 ? u"" : u"\r\nx");
            std::string held;
            if (!text.empty()) {
                held = "t" + position;
                for (uint32_t k = 0; k < i % 90; ++k)
                    held += "\x8E\x9A";
                if (i % 5 == 0)
                    held += "<br>x";
            }
            texts += TextRecord(textIndices[i], text);
            textRecords.push_back({textIndices[i], held});
            names += NameRecord(nameIndices[i], "n" + position);
            nameRecords.push_back({nameIndices[i], "n" + position});
        }
        Put(StfHeader(static_cast<int32_t>(n)) + texts + names, "a.stf");
        ExchangeSort(textRecords);
        ExchangeSort(nameRecords);
        auto rowsWith = [&](const std::string& delimiter) {
            std::vector<std::string> rows;
            for (uint32_t p = 0; p < n; ++p)
                rows.push_back(std::to_string(static_cast<int32_t>(nameRecords[p].index)) + delimiter +
                               nameRecords[p].bytes + delimiter + textRecords[p].bytes);
            return rows;
        };
        Bytes expected = kRowFileHeader;
        for (const std::string& row : rowsWith("\t"))
            expected += row + "\r\n";

        for (const ProgramProfile& profile : {kEditorProfile, ConverterProfile()}) {
            SetProgramProfile(profile);
            // As the converter does it: straight from the file when it is in
            // order, else loaded and sorted.
            fs::remove(txt);
            int streamed = ExportStfFileAsText(stf.c_str());
            if (streamed == kExportNeedsLoad) {
                ASSERT_EQ(0, LoadStfTable(stf.c_str()));
                ASSERT_EQ(0, ExportTableAsText(stf.c_str()));
            } else {
                ASSERT_EQ(0, streamed);
            }
            EXPECT_EQ("", FirstDifference(expected, ReadFileBytes(txt)));
        }
        // The editor: its list lines and its SAVE TEXT.
        SetProgramProfile(kEditorProfile);
        ASSERT_EQ(0, LoadStfTable(stf.c_str()));
        std::vector<std::string> lines;
        TextBuffer row;
        for (uint32_t p = 0; p < n; ++p) {
            ASSERT_EQ(0, FormatEntryRow(row, static_cast<int>(p), " "));
            lines.push_back(row.Text());
        }
        EXPECT_TRUE(rowsWith(" ") == lines);
        RowList rows;
        ASSERT_EQ(0, BuildRowList(rows));
        fs::remove(saved);
        ASSERT_EQ(0, SaveRowList(Text, saved.c_str(), rows, false));
        EXPECT_EQ("", FirstDifference(expected, ReadFileBytes(saved)));
    }
}
