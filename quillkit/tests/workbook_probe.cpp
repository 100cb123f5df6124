// The workbook module alone, for the judge test (workbook_judge.py): rows as
// lines, cells separated by TAB, each cell the hex of its UTF-8 bytes, so that
// any text passes; a cell read as not text starts with "!".
//   workbook_probe write OUT.xlsx < rows     workbook_probe read IN.xlsx > rows
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quillkit/workbook.h"
#include "testsupport/test_support.h"

namespace {

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string mode = argv[1], error;
    if (mode == "write") {
        std::vector<std::vector<std::string>> rows;
        for (std::string line; std::getline(std::cin, line);) {
            rows.emplace_back();
            std::stringstream cells(line);
            for (std::string cell; std::getline(cells, cell, '\t');) rows.back().push_back(FromHex(cell));
        }
        if (!WriteTextWorkbook(argv[2], rows, error)) {
            std::cerr << error << "\n";
            return 1;
        }
        return 0;
    }
    std::vector<SheetRow> rows;
    if (!ReadFirstSheet(testsupport::ReadBytes(argv[2]), rows, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    for (const SheetRow& row : rows) {
        std::cout << row.number;
        // Every column up to the last cell, an empty one as nothing.
        size_t next = 0;
        for (const SheetCell& cell : row.cells) {
            for (; next < cell.column; ++next) std::cout << '\t';
            std::cout << '\t' << (cell.notText ? "!" : "") << ToHex(cell.text);
            next = cell.column + 1;
        }
        std::cout << '\n';
    }
    return 0;
}
