/*
 * Tests the workbook module end to end. Text rows written with WriteTextWorkbook are read back
 * with ReadFirstSheet, and hand-zipped packages built from fixed XML parts probe how the reader
 * finds the first sheet, resolves shared strings, places cells and flags cells that are not text.
 * Broken, duplicated or oversized packages must be refused with an error that contains a given
 * fragment, and the WorkbookLimits caps on cells and expanded bytes are tested at their exact
 * edge. Memory use on hostile input is measured in a forked child through /proc/self/status, so
 * the file relies on Linux and POSIX calls. The cell escape form is checked in both directions.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "quillkit/workbook.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchDir;

// A workbook made by hand: the parts given, zipped (deflated) to a file, then read.
std::string Zip(const ScratchDir& dir, const std::vector<std::pair<std::string, std::string>>& parts) {
    // Every call writes this same file, so a package lives only as the returned bytes; opening
    // with 0 creates the file anew instead of appending to the last one.
    std::string path = dir / "hand.xlsx";
    zipFile zip = zipOpen64(path.c_str(), 0);
    EXPECT_TRUE(zip != nullptr);
    // Parts go in the given order and their names are not checked, which lets a case place two
    // entries of one name in one package.
    for (const auto& part : parts) {
        // No extra fields or comment, deflate at level 6, and a last 0 that asks for no zip64
        // headers.
        zipOpenNewFileInZip64(zip, part.first.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, part.second.data(), static_cast<unsigned>(part.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadBytes(path);
}

// The package root points at xl/workbook.xml, which is how a reader finds the workbook part at
// all.
const char kRootRels[] =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
// Two sheets: only the first one (sheet2.xml by its relationship) is read.
const char kWorkbook[] =
    "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
    "<sheet name=\"訳\" sheetId=\"7\" r:id=\"rId9\"/><sheet name=\"other\" sheetId=\"1\" r:id=\"rId1\"/>"
    "</sheets></workbook>";
// rId1 reaches sheet1.xml by a relative target and rId9 reaches sheet2.xml by an absolute one. A
// reader that followed sheetId order or the first relationship, or mishandled the leading slash,
// would land on sheet1, whose only cell reads "wrong sheet".
const char kWorkbookRels[] =
    "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"worksheets/sheet1.xml\"/>"
    "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "worksheet\" Target=\"/xl/worksheets/sheet2.xml\"/>"
    "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
// Plain, rich text with a phonetic run (furigana, left out), escaped forms.
const char kShared[] =
    "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>名前</t></si>"
    "<si><r><t>漢</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">字 </t></r>"
    "<rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh></si>"
    "<si><t>a_x000D_\nb_x005F_x0041_</t></si></sst>";

// The rows are put inside sheetData as they stand, so a case can hand in malformed or odd XML.
std::string Sheet(const std::string& data) {
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" + data + "</sheetData></worksheet>";
}

// sheet2.xml carries the given rows. With the default kShared, index 0 reads "名前", 1 reads "漢字 "
// and 2 reads "a\r\nb_x0041_" once its escapes are undone.
std::string Workbook(const ScratchDir& dir, const std::string& sheetData, const char* shared = kShared) {
    return Zip(dir, {{"_rels/.rels", kRootRels},
                     {"xl/workbook.xml", kWorkbook},
                     {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                     {"xl/sharedStrings.xml", shared},
                     {"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong sheet</t></is></c></row>")},
                     {"xl/worksheets/sheet2.xml", Sheet(sheetData)}});
}

// The header row is row 1, so text i of the list comes back in row i + 2, with i as the text of
// column 0.
TEST(WorkbookTest, EveryTextComesBackAsTextFromTheWrittenWorkbook) {
    // What spreadsheets like to retype, what XML cannot carry, what looks
    // like the workbook's own escape, and the longest text a cell holds.
    const std::vector<std::string> texts = {
        "0012", "1.10", "=1+1", "50%", "1/2", "12345678901234567890", "1E5", "TRUE",
        "a\r\nb", "a\rb", "a\nb", "x\ty", std::string("n\0ul", 4), "\x01\x1F", "_x0041_", "_x005F_", "_x12_",
        "\xEF\xBF\xBF\xEF\xBF\xBE", "  lead and trail  ", "扉を開ける", "\xF0\x9F\x98\x80", "<b>&amp;</b>",
        "", std::string(32767, 'w'),
    };
    ScratchDir dir;
    std::vector<std::vector<std::string>> rows = {{"index", "text"}};
    for (size_t i = 0; i < texts.size(); ++i) rows.push_back({std::to_string(i), texts[i]});
    std::string error;
    ASSERT_TRUE(WriteTextWorkbook(dir / "t.xlsx", rows, error)) << error;
    // Writing must leave no temporary file behind, and the directory must hold only the finished
    // workbook.
    EXPECT_TRUE(testsupport::TemporaryFiles(dir.path()).empty());
    EXPECT_EQ(std::vector<std::string>{"t.xlsx"}, testsupport::ListDirectory(dir.path()));

    std::vector<SheetRow> back;
    ASSERT_TRUE(ReadFirstSheet(ReadBytes(dir / "t.xlsx"), back, error)) << error;
    // One SheetRow per written row, numbered from 1 without gaps, so even the row whose text is
    // empty still comes back through its index cell.
    ASSERT_EQ(rows.size(), back.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(r + 1, back[r].number);
        for (size_t c = 0; c < rows[r].size(); ++c) {
            EXPECT_EQ(rows[r][c], back[r].Text(c)) << "row " << r + 1 << " column " << c + 1;
            // An empty text may come back as no cell at all; Text then gives "", and there is no
            // flag to check.
            if (back[r].Cell(c)) {
                EXPECT_FALSE(back[r].Cell(c)->notText) << r;
            }
        }
    }
}

// Each text sits in row 2, column 2, and the error must locate it by the "2 行 2 列" fragment. The
// earlier file must still hold "old", and no temporary file may remain.
TEST(WorkbookTest, WhatNoCellCanHoldIsRefusedAndTheOldFileStays) {
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"one character over what a cell holds", std::string(32768, 'w')},
        {"a lone surrogate", "a\xED\xA0\x80z"},
        {"malformed UTF-8", "a\xFFz"},
    };
    ScratchDir dir;
    ASSERT_TRUE(testsupport::WriteBytes(dir / "t.xlsx", "old"));
    for (const Case& c : cases) {
        std::string error;
        // The lone surrogate is a high half written as three UTF-8 bytes, and 32768 is one more
        // than the longest text the first test writes.
        EXPECT_FALSE(WriteTextWorkbook(dir / "t.xlsx", {{"h"}, {"ok", c.text}}, error)) << c.what;
        EXPECT_NE(std::string::npos, error.find("2 行 2 列")) << c.what << ": " << error;
        EXPECT_EQ("old", ReadBytes(dir / "t.xlsx")) << c.what;
        EXPECT_TRUE(testsupport::TemporaryFiles(dir.path()).empty()) << c.what;
    }
}

TEST(WorkbookTest, AnExistingWorkbookIsReplacedWhole) {
    ScratchDir dir;
    std::string error;
    // Three cells and then one: the second write must not leave any cell of the first behind.
    ASSERT_TRUE(WriteTextWorkbook(dir / "t.xlsx", {{"h"}, {"first", "second", "third"}}, error)) << error;
    ASSERT_TRUE(WriteTextWorkbook(dir / "t.xlsx", {{"h"}, {"only"}}, error)) << error;
    std::vector<SheetRow> back;
    ASSERT_TRUE(ReadFirstSheet(ReadBytes(dir / "t.xlsx"), back, error)) << error;
    ASSERT_EQ(2u, back.size());
    ASSERT_EQ(1u, back[1].cells.size());
    EXPECT_EQ("only", back[1].cells[0].text);
}

TEST(WorkbookTest, CellsOfEveryKindAreReadAndTheRetypedOnesFlagged) {
    ScratchDir dir;
    // In row 1 the cell without a reference follows C1, so it lands in column 3 (D).
    std::string data = Workbook(dir,
        // Row 2 skipped, cells out of their columns, a cell without a reference.
        "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>"
        "<row r=\"3\"><c r=\"A3\"><v>12</v></c><c r=\"B3\" t=\"b\"><v>1</v></c>"
        "<c r=\"C3\" t=\"str\"><f>1+1</f><v>2</v></c><c r=\"D3\" t=\"s\"><f>A1</f><v>0</v></c>"
        "<c r=\"E3\" s=\"1\"/><c r=\"F3\" t=\"inlineStr\"><is><t>in_x0009_line</t></is></c></row>"
        "<row r=\"4\"><c r=\"A4\" s=\"2\"/></row>");
    std::vector<SheetRow> rows;
    std::string error;
    ASSERT_TRUE(ReadFirstSheet(data, rows, error)) << error;
    ASSERT_EQ(2u, rows.size()) << "the empty row 4 is left out";
    EXPECT_EQ(1u, rows[0].number);
    EXPECT_EQ(3u, rows[1].number);
    // Numbers, booleans and formula results come back with their stored value and notText set,
    // even a formula whose cached value is a shared string index (D3 reads "名前"). The rich string
    // joins its runs without the phonetic run, and an inline _x0009_ is undone to a tab.
    struct Expected {
        size_t row, column;
        std::string text;
        bool notText;
    } expected[] = {
        {0, 0, "名前", false}, {0, 1, "", false}, {0, 2, "漢字 ", false}, {0, 3, "a\r\nb_x0041_", false},
        {1, 0, "12", true},    {1, 1, "1", true}, {1, 2, "2", true},       {1, 3, "名前", true},
        {1, 4, "", false},     {1, 5, "in\tline", false},
    };
    // A1, C1 and D1 make three cells, so column 1 is no cell and its Text is "".
    EXPECT_EQ(3u, rows[0].cells.size()) << "an empty cell is no cell";
    // E3 carries only a style and no value, so row 3 keeps five of its six c elements.
    EXPECT_EQ(5u, rows[1].cells.size());
    for (const Expected& e : expected) {
        EXPECT_EQ(e.text, rows[e.row].Text(e.column)) << e.row << "," << e.column;
        const SheetCell* cell = rows[e.row].Cell(e.column);
        // A column with no cell counts as notText false.
        EXPECT_EQ(e.notText, cell && cell->notText) << e.row << "," << e.column;
    }
}

TEST(WorkbookTest, WhatIsNoReadableWorkbookIsRefusedWithItsCause) {
    ScratchDir dir;
    struct Case {
        const char* what;
        std::string data;
        const char* message;
    } cases[] = {
        {"not a zip", "index,name,text\n", "ZIP"},
        {"empty", "", "ZIP"},
        {"a shared string past the last", Workbook(dir, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>"), "範囲外"},
        {"malformed XML", Workbook(dir, "<row r=\"1\">\n<c r=\"A1\"></row>"), "xl/worksheets/sheet2.xml:2"},
        {"a document type", Workbook(dir, "", "<?xml version=\"1.0\"?><!DOCTYPE sst [<!ENTITY e \"x\">]><sst/>"),
         "文書型宣言"},
        {"a bad cell reference", Workbook(dir, "<row r=\"1\"><c r=\"A1B\" t=\"s\"><v>0</v></c></row>"), "セルの位置"},
        {"no workbook part", Zip(dir, {{"_rels/.rels", kRootRels}}), "xl/workbook.xml"},
        {"a row number that is no number", Workbook(dir, "<row r=\"x1\"><c t=\"s\"><v>0</v></c></row>"), "行の番号"},
        // Others read the second of two entries of one name, this reader the first.
        {"two entries of one name",
         Zip(dir, {{"_rels/.rels", kRootRels}, {"xl/workbook.xml", kWorkbook}, {"xl/workbook.xml", kWorkbook}}),
         "同じ名前の項目が 2 つ"},
        {"two entries of one name but for case",
         Zip(dir, {{"_rels/.rels", kRootRels}, {"xl/workbook.xml", kWorkbook}, {"XL/Workbook.xml", kWorkbook}}),
         "XL/Workbook.xml"},
    };
    // All cases reuse hand.xlsx, but each one already holds its own bytes, so a later zip cannot
    // change an earlier case.
    for (const Case& c : cases) {
        std::vector<SheetRow> rows;
        std::string error;
        EXPECT_FALSE(ReadFirstSheet(c.data, rows, error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
    }
}

TEST(WorkbookTest, ASharedStringNumberIsAWholeNumberInRangeOrTheSheetIsRefusedWithItsRow) {
    ScratchDir dir;
    // kShared holds three strings: 0, 1 and 2.
    const char* refused[] = {"abc", "9.5", " 9", "9 ", "", "-1", "+1", "0x1", "1e0", "3",
                             "18446744073709551617", "99999999999999999999999999"};
    // Row 1 holds a valid reference, so the failure, and the row named in the error, come from row
    // 5. Refused are signs, spaces, fractions, hex, exponents, the empty text, 3 (one past the
    // last string), and values beyond 64 bits such as 18446744073709551617, which is 2^64 + 1.
    for (const char* number : refused) {
        std::string data = Workbook(dir, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                                         "<row r=\"5\"><c r=\"B5\" t=\"s\"><v>" + std::string(number) + "</v></c></row>");
        std::vector<SheetRow> rows;
        std::string error;
        EXPECT_FALSE(ReadFirstSheet(data, rows, error)) << "\"" << number << "\"";
        EXPECT_NE(std::string::npos, error.find("5 行目: 共有文字列の番号")) << number << ": " << error;
    }
    // Leading zeros are allowed, so "0000" is index 0; index 2 is the last of the three strings.
    std::string data = Workbook(dir, "<row r=\"5\"><c t=\"s\"><v>2</v></c><c t=\"s\"><v>0000</v></c></row>");
    std::vector<SheetRow> rows;
    std::string error;
    ASSERT_TRUE(ReadFirstSheet(data, rows, error)) << error;
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ("a\r\nb_x0041_", rows[0].Text(0)) << "the last string";
    EXPECT_EQ("名前", rows[0].Text(1));
    // Without shared strings no number is in range.
    data = Zip(dir, {{"_rels/.rels", kRootRels},
                     {"xl/workbook.xml", kWorkbook},
                     {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                     {"xl/sharedStrings.xml", "<sst/>"},
                     {"xl/worksheets/sheet2.xml", Sheet("<row r=\"2\"><c t=\"s\"><v>0</v></c></row>")}});
    // With an empty sst even index 0 is out of range, and row 2 is the one named; sheet1.xml is
    // left out because only sheet2.xml is read.
    EXPECT_FALSE(ReadFirstSheet(data, rows, error));
    EXPECT_NE(std::string::npos, error.find("2 行目: 共有文字列の番号")) << error;
}

TEST(WorkbookTest, CellsAreKeptAsTheFileHoldsThem) {
    ScratchDir dir;
    // Out of order, one column twice (the last one counts), a cell far to
    // the right, empty rows and cells, and a row without cells of text.
    std::string data = Workbook(dir,
        "<row r=\"2\"><c r=\"C2\" t=\"s\"><v>0</v></c><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c>"
        "<c r=\"C2\" t=\"inlineStr\"><is><t>c</t></is></c><c r=\"ZZZ2\" t=\"inlineStr\"><is><t>far</t></is></c>"
        "<c r=\"D2\"/></row><row/><row r=\"7\"><c r=\"A7\" s=\"1\"/></row><row><c t=\"inlineStr\"><is><t>x</t></is></c></row>");
    std::vector<SheetRow> rows;
    std::string error;
    ASSERT_TRUE(ReadFirstSheet(data, rows, error)) << error;
    // Row 2 is kept. The unnumbered empty row becomes 3 and row 7 has only a styled empty cell;
    // both are dropped for holding no text. The last row has no r and takes 8 from row 7, so
    // dropped rows still count.
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(2u, rows[0].number);
    EXPECT_EQ(8u, rows[1].number) << "a row without a number follows the one before";
    // Cells come back sorted by column: A, then C, then ZZZ. The later C2 replaces the earlier one
    // that held shared string 0, and the empty D2 is no cell.
    ASSERT_EQ(3u, rows[0].cells.size());
    EXPECT_EQ(0u, rows[0].cells[0].column);
    EXPECT_EQ(2u, rows[0].cells[1].column);
    EXPECT_EQ("c", rows[0].cells[1].text);
    // ZZZ is column 26 + 26*26 + 26*26*26 = 18278 counting from one, so 18277 counting from zero.
    EXPECT_EQ(18277u, rows[0].cells[2].column) << "ZZZ";
    EXPECT_EQ("far", rows[0].Text(18277));
    EXPECT_EQ(nullptr, rows[0].Cell(1));
    EXPECT_EQ(nullptr, rows[0].Cell(18278)) << "the column after the last";
}

// Reads data in a child process and reports how much its resident memory
// grew at the peak, so that a reader that would take gigabytes shows it in a
// number rather than by taking the machine.
struct BoundedRead {
    bool ok = false;
    size_t rows = 0, cells = 0;
    // Stays -1 when the child failed or sent no report, which the test turns into a failed
    // assertion.
    long peakGrowthKib = -1;
    std::string error;
};

// Returns the number after the field name on its /proc/self/status line, in kB: "VmRSS:   5120 kB"
// gives 5120. strtol skips the blanks and stops at " kB". The result is -1 if the file cannot be
// opened or the field is absent.
long StatusKib(const char* field) {
    FILE* status = fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status && fgets(line, sizeof line, status))
        if (strncmp(line, field, strlen(field)) == 0) kib = strtol(line + strlen(field) + 1, nullptr, 10);
    if (status) fclose(status);
    return kib;
}

// The report comes back over a pipe as five newline-separated fields. The last is the error text,
// taken as everything after the fourth newline, so it may itself hold newlines.
BoundedRead ReadInChild(const std::string& data) {
    BoundedRead result;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // A fork starts its peak at what it shares with its parent.
        long before = StatusKib("VmRSS:");
        std::vector<SheetRow> rows;
        std::string error;
        bool ok = ReadFirstSheet(data, rows, error);
        size_t cells = 0;
        for (const auto& row : rows) cells += row.cells.size();
        std::string report = std::to_string(ok) + "\n" + std::to_string(rows.size()) + "\n" + std::to_string(cells) +
                             "\n" + std::to_string(StatusKib("VmHWM:") - before) + "\n" + error;
        ssize_t written = write(pipeEnds[1], report.data(), report.size());
        // _exit skips the exit handlers and the stdio buffers copied from the test process, so
        // nothing is flushed twice; a short write exits 1.
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    // Closing the parent's copy of the write end lets read see end of file once the child exits;
    // with it open, the loop would never end.
    close(pipeEnds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that crashed, for example killed for memory, or that could not write its report
    // leaves the result at its defaults.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
    size_t a = report.find('\n'), b = report.find('\n', a + 1), c = report.find('\n', b + 1), d = report.find('\n', c + 1);
    if (d == std::string::npos) return result;
    // std::to_string of the bool wrote 1 or 0.
    result.ok = report.substr(0, a) == "1";
    result.rows = std::stoul(report.substr(a + 1, b - a - 1));
    result.cells = std::stoul(report.substr(b + 1, c - b - 1));
    result.peakGrowthKib = std::stol(report.substr(c + 1, d - c - 1));
    result.error = report.substr(d + 1);
    return result;
}

std::string Repeated(const std::string& piece, size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(WorkbookTest, HostileWorkbooksAreReadWithinBoundsOrRefused) {
    ScratchDir dir;
    std::string farCells;
    for (size_t r = 1; r <= 400; ++r)
        farCells += "<row r=\"" + std::to_string(r) + "\"><c r=\"ZZZ" + std::to_string(r) +
                    "\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
    // One shared string of 30000 bytes used by 20000 cells would copy to 600,000,000 bytes; the 64
    // MiB growth bound shows the read refuses before holding that much.
    const std::string longString = "<sst><si><t>" + std::string(30000, 'w') + "</t></si></sst>";
    struct Case {
        const char* what;
        std::string data;
        bool ok;
        size_t rows, cells;
        const char* message;
    } cases[] = {
        // Each would take hundreds of megabytes if every cell before a
        // reference, every empty row, or every copy of a string were kept.
        {"a cell far to the right in every row", Workbook(dir, farCells), true, 400, 400, ""},
        {"two million empty rows", Workbook(dir, Repeated("<row/>", 2000000)), true, 0, 0, ""},
        {"one long shared string in twenty thousand cells",
         Workbook(dir, "<row>" + Repeated("<c t=\"s\"><v>0</v></c>", 20000) + "</row>", longString.c_str()), false,
         0, 0, "大きすぎます"},
    };
    // Peak growth allowed for each case: 64 MiB.
    const long kMostGrowthKib = 64 * 1024;
    for (const Case& c : cases) {
        BoundedRead read = ReadInChild(c.data);
        ASSERT_GE(read.peakGrowthKib, 0) << c.what << ": the child did not report";
        EXPECT_LE(read.peakGrowthKib, kMostGrowthKib) << c.what;
        EXPECT_EQ(c.ok, read.ok) << c.what << ": " << read.error;
        EXPECT_EQ(c.rows, read.rows) << c.what;
        EXPECT_EQ(c.cells, read.cells) << c.what;
        // An empty message is found at offset 0 in any error, so the cases that read pass this
        // check.
        EXPECT_NE(std::string::npos, read.error.find(c.message)) << c.what << ": " << read.error;
    }
}

TEST(WorkbookTest, TheLimitsAreReachedExactlyAndRefusedOneBeyond) {
    ScratchDir dir;
    // Five cells, two of them empty.
    const std::string sheetData =
        "<row r=\"1\"><c t=\"s\"><v>0</v></c><c/><c t=\"s\"><v>1</v></c></row><row r=\"2\"><c/><c t=\"s\"><v>2</v></c></row>";
    const std::string data = Workbook(dir, sheetData);
    // What is read: every part but the sheet the workbook does not open first.
    const uint64_t expanded =
        strlen(kRootRels) + strlen(kWorkbook) + strlen(kWorkbookRels) + strlen(kShared) + Sheet(sheetData).size();
    struct Case {
        const char* what;
        size_t cells;
        uint64_t expandedBytes;
        const char* message;  // null: read
    } cases[] = {
        {"every limit reached exactly", 5, expanded, nullptr},
        {"one cell over", 4, expanded, "4 個を超えます"},
        {"one byte over", 5, expanded - 1, "大きすぎます"},
        {"the first part alone over", 5, strlen(kRootRels) - 1, "_rels/.rels"},
    };
    // The limits are inclusive: exactly 5 cells and exactly the expanded sum pass, while 4 cells
    // or one byte less fail. The two empty c elements count toward the cell limit, since 4 fails
    // although only three cells hold text.
    for (const Case& c : cases) {
        WorkbookLimits limits;
        limits.cells = c.cells;
        limits.expandedBytes = c.expandedBytes;
        std::vector<SheetRow> rows;
        std::string error;
        bool ok = ReadFirstSheet(data, rows, error, limits);
        EXPECT_EQ(c.message == nullptr, ok) << c.what << ": " << error;
        // A refused read must leave rows empty, not partly filled. When the limit is below the
        // first part's size, the error names _rels/.rels.
        if (c.message) {
            EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
            EXPECT_TRUE(rows.empty()) << c.what;
        } else {
            EXPECT_EQ(2u, rows.size()) << c.what;
        }
    }
}

// Only \r becomes _x000D_; \n and \t stay raw. NUL and U+FFFE become _xHHHH_. Text already shaped
// like an escape gets its underscore escaped as _x005F_, while shapes that are not four hex digits
// between _x and _ are left alone. Unescape turns each form back into its text.
TEST(WorkbookTest, TheCellFormEscapesOnlyWhatItMust) {
    struct Case {
        std::string text, cell;
    } cases[] = {
        {"plain 日本語", "plain 日本語"},
        {"a\r\nb\tc", "a_x000D_\nb\tc"},
        {std::string("\0", 1), "_x0000_"},
        {"_x0041_", "_x005F_x0041_"},
        {"_x004_ _xZZZZ_ x0041_", "_x004_ _xZZZZ_ x0041_"},
        {"\xEF\xBF\xBE", "_xFFFE_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.cell, EscapeCellText(c.text)) << c.text;
        EXPECT_EQ(c.text, UnescapeCellText(c.cell)) << c.cell;
    }
    // Unescape takes lower-case hex digits too and writes UTF-8, so _x00e9_ gives the two bytes C3
    // A9.
    EXPECT_EQ("Ab", UnescapeCellText("_x0041_b")) << "lower and upper hex alike";
    EXPECT_EQ("\xC3\xA9", UnescapeCellText("_x00e9_"));
}

}  // namespace
