#include <gtest/gtest.h>

#include <zip.h>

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
    std::string path = dir / "hand.xlsx";
    zipFile zip = zipOpen64(path.c_str(), 0);
    EXPECT_TRUE(zip != nullptr);
    for (const auto& part : parts) {
        zipOpenNewFileInZip64(zip, part.first.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
        zipWriteInFileInZip(zip, part.second.data(), static_cast<unsigned>(part.second.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return ReadBytes(path);
}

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

std::string Sheet(const std::string& data) {
    return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" + data + "</sheetData></worksheet>";
}

std::string Workbook(const ScratchDir& dir, const std::string& sheetData, const char* shared = kShared) {
    return Zip(dir, {{"_rels/.rels", kRootRels},
                     {"xl/workbook.xml", kWorkbook},
                     {"xl/_rels/workbook.xml.rels", kWorkbookRels},
                     {"xl/sharedStrings.xml", shared},
                     {"xl/worksheets/sheet1.xml", Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>wrong sheet</t></is></c></row>")},
                     {"xl/worksheets/sheet2.xml", Sheet(sheetData)}});
}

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
    EXPECT_TRUE(testsupport::TemporaryFiles(dir.path()).empty());
    EXPECT_EQ(std::vector<std::string>{"t.xlsx"}, testsupport::ListDirectory(dir.path()));

    std::vector<SheetRow> back;
    ASSERT_TRUE(ReadFirstSheet(ReadBytes(dir / "t.xlsx"), back, error)) << error;
    ASSERT_EQ(rows.size(), back.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(r + 1, back[r].number);
        for (size_t c = 0; c < rows[r].size(); ++c) {
            std::string got = c < back[r].cells.size() ? back[r].cells[c].text : std::string();
            EXPECT_EQ(rows[r][c], got) << "row " << r + 1 << " column " << c + 1;
            if (c < back[r].cells.size()) {
                EXPECT_FALSE(back[r].cells[c].notText) << r;
            }
        }
    }
}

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
        EXPECT_FALSE(WriteTextWorkbook(dir / "t.xlsx", {{"h"}, {"ok", c.text}}, error)) << c.what;
        EXPECT_NE(std::string::npos, error.find("2 行 2 列")) << c.what << ": " << error;
        EXPECT_EQ("old", ReadBytes(dir / "t.xlsx")) << c.what;
        EXPECT_TRUE(testsupport::TemporaryFiles(dir.path()).empty()) << c.what;
    }
}

TEST(WorkbookTest, AnExistingWorkbookIsReplacedWhole) {
    ScratchDir dir;
    std::string error;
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
    struct Expected {
        size_t row, column;
        std::string text;
        bool notText;
    } expected[] = {
        {0, 0, "名前", false}, {0, 1, "", false}, {0, 2, "漢字 ", false}, {0, 3, "a\r\nb_x0041_", false},
        {1, 0, "12", true},    {1, 1, "1", true}, {1, 2, "2", true},       {1, 3, "名前", true},
        {1, 4, "", false},     {1, 5, "in\tline", false},
    };
    ASSERT_EQ(4u, rows[0].cells.size());
    ASSERT_EQ(6u, rows[1].cells.size());
    for (const Expected& e : expected) {
        EXPECT_EQ(e.text, rows[e.row].cells[e.column].text) << e.row << "," << e.column;
        EXPECT_EQ(e.notText, rows[e.row].cells[e.column].notText) << e.row << "," << e.column;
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
    };
    for (const Case& c : cases) {
        std::vector<SheetRow> rows;
        std::string error;
        EXPECT_FALSE(ReadFirstSheet(c.data, rows, error)) << c.what;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.what << ": " << error;
    }
}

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
    EXPECT_EQ("Ab", UnescapeCellText("_x0041_b")) << "lower and upper hex alike";
    EXPECT_EQ("\xC3\xA9", UnescapeCellText("_x00e9_"));
}

}  // namespace
