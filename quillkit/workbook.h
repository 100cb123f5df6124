// Spreadsheet workbooks (xlsx) of text: what `sheet` writes and `unsheet`
// reads. Cells are UTF-8.
//
// Writing: one sheet, every cell a text cell (shared string, text number
// format "@", so that a spreadsheet neither reads 0012, 1/2 or =1+1 as a
// number, date or formula, nor turns what is typed there into one), wrapped
// text, the first row frozen as the header. Characters XML cannot carry (CR,
// control characters, U+FFFE, U+FFFF) and a text that already looks like such
// an escape go in the workbook's own "_xHHHH_" form, so every text comes back.
//
// Reading: the first sheet of the workbook as rows of cells, shared and inline
// strings as their text (phonetic runs left out), a cell of any other type
// (a number, a date, a formula's result, a boolean) as the text it holds and
// flagged, so that the caller can refuse what a spreadsheet retyped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Writes rows (the first one the header) to path, replacing it whole. False
// with a message (in Japanese, without the path) on failure: a cell that is
// not UTF-8 or holds a lone surrogate, a text over the 32,767 characters a
// cell holds, or the file not written.
// Columns from visibleColumns on are hidden (a spreadsheet keeps them, and
// their cells, as they are).
bool WriteTextWorkbook(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                       std::string& error, size_t visibleColumns = static_cast<size_t>(-1));

struct SheetCell {
    size_t column = 0;  // 0-based
    std::string text;
    bool notText = false;  // the cell was not a string: its text is what it held
};
struct SheetRow {
    size_t number = 0;  // 1-based, as the spreadsheet shows it
    // The cells that hold something, by column: a cell far to the right
    // costs no more than one beside the first.
    std::vector<SheetCell> cells;
    // The cell of a column; null for an empty one.
    const SheetCell* Cell(size_t column) const;
    // Its text, empty for an empty cell.
    const std::string& Text(size_t column) const;
};

// What reading a workbook may take: the work and memory follow what the file
// holds, and a file that would hold more is refused, not read.
struct WorkbookLimits {
    size_t cells = size_t(16) << 20;             // cells of the sheet, empty ones too
    uint64_t expandedBytes = uint64_t(1) << 30;  // the parts read, inflated, together
};

// Reads the first sheet of a workbook held in data. Rows in order, empty rows
// left out. False with a message (in Japanese) when data is not a workbook
// this can read: also one with two entries of one name, a shared string
// whose number is not a whole number in range, or one over the limits (the
// cells' texts together may be at most four times the parts read).
bool ReadFirstSheet(std::string_view data, std::vector<SheetRow>& rows, std::string& error,
                    const WorkbookLimits& limits = WorkbookLimits());

// The cell form of a text and back: "_xHHHH_" for what XML cannot carry and
// for a "_" that would start such a form. Exposed for the tests.
std::string EscapeCellText(std::string_view text);
std::string UnescapeCellText(std::string_view text);
