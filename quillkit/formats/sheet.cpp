/*
 * Writes units as the rows of a workbook under a fixed header, and reads such a sheet back into
 * units. A row holds the six named columns, then the memo and written-mark columns. For a folder,
 * a table column goes in front and shifts every other column one to the right. ReadSheet finds
 * that offset from the first header cell and checks the six header texts. It then finds the later
 * columns by their headers and turns each row into a Unit for the sink, settling its state from
 * the status, the target and the written mark.
 */
#include "quillkit/formats/sheet.h"

#include <algorithm>

#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"
#include "quillkit/workbook.h"

namespace {

// Column values index kHeader and, after the table offset, each row's cells, so the two must keep
// the same order.
const char* const kHeader[] = {"番号", "名前", "原文", "訳", "状態", "問題"};
const size_t kColumns = sizeof kHeader / sizeof kHeader[0];
enum Column { kIndex, kName, kSource, kTarget, kStatus, kNotes };
// The columns after them: the translator's notes, and hidden, for a row
// written to be looked at, the mark of its translation as written
// (WrittenTargetMark). A sheet without them (written before they existed)
// reads as before.
const char kMemoHeader[] = "メモ";
// The first column of a folder's rows.
const char kTableHeader[] = "テーブル";
const char kWrittenHeader[] = "書いた訳";

// Used both ways: a state missing here is written as an empty word, and a word missing here fails
// to parse.
const struct {
    ReviewState state;
    const char* word;
} kStateWords[] = {
    {ReviewState::Untranslated, "未翻訳"},
    {ReviewState::Translated, "翻訳済み"},
    {ReviewState::NeedsReview, "要確認"},
    {ReviewState::Reviewed, "確認済み"},
};

}  // namespace

const char* ReviewStateWord(ReviewState state) {
    for (const auto& known : kStateWords)
        if (known.state == state) return known.word;
    return "";
}

bool ParseReviewStateWord(std::string_view word, ReviewState* state) {
    for (const auto& known : kStateWords) {
        if (word == known.word) {
            *state = known.state;
            return true;
        }
    }
    return false;
}

bool WriteSheet(const std::string& path, const std::vector<Unit>& units, std::string& error, bool tableColumn) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(units.size() + 1);
    rows.emplace_back(std::begin(kHeader), std::end(kHeader));
    rows[0].push_back(kMemoHeader);
    rows[0].push_back(kWrittenHeader);
    // The table header goes in front, so each data row below must also get its table cell in
    // front.
    if (tableColumn) rows[0].insert(rows[0].begin(), kTableHeader);
    for (const Unit& unit : units) {
        // Cells follow the header: notes fall under the 問題 column and comment under メモ. The
        // written mark is kept only for untranslated or needs-review rows and is empty otherwise.
        rows.push_back({std::to_string(unit.index), NameToUtf8(unit.name), ToUtf8(unit.source), ToUtf8(unit.target),
                        ReviewStateWord(unit.state), std::string(unit.notes), std::string(unit.comment),
                        unit.state == ReviewState::NeedsReview || unit.state == ReviewState::Untranslated
                            ? WrittenTargetMark(unit.target)
                            : std::string()});
        if (tableColumn) rows.back().insert(rows.back().begin(), std::string(unit.table));
    }
    // The count passed covers the six columns, the memo and any table column. That is one fewer
    // than a row holds, which leaves the written column after it.
    return WriteTextWorkbook(path, rows, error, kColumns + 1 + (tableColumn ? 1 : 0));
}

bool ReadSheet(std::string_view data, const UnitSink& sink, std::string& error, bool* memoColumn,
               bool* tableColumn) {
    std::vector<SheetRow> rows;
    std::string message;
    if (!ReadFirstSheet(data, rows, message)) {
        error = message;  // of the whole workbook: no row to name
        return false;
    }
    // A folder's rows: every column one further right, the table's first.
    const size_t at = !rows.empty() && rows[0].Text(0) == kTableHeader ? 1 : 0;
    bool headerFound = !rows.empty();
    for (size_t c = 0; headerFound && c < kColumns; ++c) headerFound = rows[0].Text(at + c) == kHeader[c];
    if (!headerFound)
        return Fail(error, rows.empty() ? 1 : rows[0].number,
                    "見出しの行が 番号, 名前, 原文, 訳, 状態, 問題 ではありません (quillkit sheet が書いたシートですか)");
    // The columns after the six, found by their headers.
    size_t memo = 0, written = 0;
    // Only cells at or past at + 6 count, and the first matching header wins, so 0 stays free to
    // mean the column is absent. For example, with at = 1, a memo header in column 7 gives memo =
    // 7.
    for (const SheetCell& cell : rows[0].cells) {
        if (!headerFound || cell.column < at + kColumns) continue;
        if (cell.text == kMemoHeader && !memo) memo = cell.column;
        if (cell.text == kWrittenHeader && !written) written = cell.column;
    }
    if (memoColumn) *memoColumn = memo != 0;
    if (tableColumn) *tableColumn = at != 0;
    std::u16string source, target;
    std::string name;
    for (size_t r = 1; r < rows.size(); ++r) {
        const SheetRow& row = rows[r];
        // Only these four columns must be stored as text; the status and notes cells are read by
        // their text whatever their kind.
        for (Column c : {kIndex, kName, kSource, kTarget}) {
            const SheetCell* cell = row.Cell(at + c);
            if (cell && cell->notText)
                return Fail(error, row.number,
                            std::string(kHeader[c]) + "の列が文字列ではなく数値や日付、数式として保存されています (\"" +
                                cell->text + "\")。表計算ソフトが書き換えたテキストは受け付けません");
        }
        Unit unit;
        if (at) {
            const SheetCell* cell = row.Cell(0);
            if (!cell || cell->text.empty()) return Fail(error, row.number, "テーブルの列が空です");
            if (cell->notText)
                return Fail(error, row.number, "テーブルの列が文字列ではなく数値や日付、数式として保存されています (\"" +
                                                   cell->text + "\")");
            unit.table = cell->text;
        }
        if (!ParseIndexAndName(row.Text(at + kIndex), row.Text(at + kName), &unit.index, name, message) ||
            !DecodeText(row.Text(at + kSource), source, message) || !DecodeText(row.Text(at + kTarget), target, message))
            return Fail(error, row.number, message);
        // An empty status reads as untranslated; any other word outside the four fails the row.
        if (!ParseReviewStateWord(row.Text(at + kStatus), &unit.state)) {
            if (!row.Text(at + kStatus).empty())
                return Fail(error, row.number, "状態 \"" + row.Text(at + kStatus) + "\" は 未翻訳、翻訳済み、要確認、確認済み のどれでもありません");
            unit.state = ReviewState::Untranslated;
        }
        unit.name = name;
        unit.source = source;
        unit.target = target;
        unit.notes = row.Text(at + kNotes);
        if (memo) unit.comment = row.Text(memo);
        if (written) unit.written = row.Text(written);
        // The status column is what sheet saw; a translation typed in later
        // makes a row translated (reviewed, where one was written to be
        // looked at), one emptied makes it untranslated.
        SettleReturnedState(unit);
        // After SettleReturnedState, an empty target always ends untranslated, and an untranslated
        // row with a target but no written mark becomes translated. A row with a written mark
        // keeps the state settled for it.
        if (target.empty())
            unit.state = ReviewState::Untranslated;
        else if (unit.state == ReviewState::Untranslated && unit.written.empty())
            unit.state = ReviewState::Translated;
        // A rejection by the sink is reported with the row's own number.
        if (!sink(unit, message)) return Fail(error, row.number, message);
    }
    return true;
}
