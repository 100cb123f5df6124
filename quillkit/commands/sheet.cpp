// quillkit sheet: a table and its translation side by side in a spreadsheet.
#include "quillkit/commands/builtin.h"
#include "quillkit/formats/sheet.h"

// Japanese usage text for sheet, describing the workbook's columns, its single sheet for folders,
// and the unsheet command that reads it back.
const char kSheetHelp[] =
    "使い方: quillkit sheet SOURCE.stf [TRANSLATION.stf] -o FILE.xlsx\n"
    "       quillkit sheet SOURCE/ [TRANSLATION/] -o FILE.xlsx\n"
    "\n"
    "SOURCE の項目ごとに 1 行の xlsx ワークブックを書きます。列は 番号、\n"
    "名前、原文、訳 (TRANSLATION の同じ名前の項目のテキスト)、状態\n"
    "(未翻訳、翻訳済み、TRANSLATION.review の印から要確認、確認済み)、問題\n"
    "(check が見つけたもの)、メモ (翻訳者のメモ) と、書いた訳の印の隠れた列\n"
    "(unsheet が編集されたかどうかを知るため) です。セルはすべて\n"
    "文字列のセル (書式「文字列」) なので、表計算ソフトが 0012、1/2、=1+1\n"
    "などを数値や日付、数式に変えることはありません。見出しの行は固定、\n"
    "テキストは折り返して表示します。訳の列を編集したら unsheet で\n"
    "テーブルに戻します。\n"
    "フォルダーを指定すると (訳もフォルダーで、相対名で対応させます)、その下の\n"
    "全 .stf の項目を一つのシートに書き、最初の列をテーブル (相対名) にします。\n"
    "訳のないテーブルの行は未翻訳です。unsheet はフォルダーに戻します。\n";

int RunSheet(const CommandLine& line) {
    const bool translated = line.positional.size() > 1;
    const std::string& output = *line.Value("--output");
    // Refuses an output that is also one of the inputs, before anything is loaded.
    if (RefuseSameFiles(line.positional, {output})) return 2;
    std::vector<TableSet> sets;
    if (!ListCommandTables("sheet", line.positional, sets)) return 2;
    const bool folder = sets[0].folder;
    // A table of the translation without its source has no rows: there is no source to show.
    std::vector<TablePair> pairs;
    if (translated) {
        // Pairs without a source table are dropped, since a row needs a source.
        for (const TablePair& pair : PairTableSets(sets[0], sets[1]))
            if (pair.a) pairs.push_back(pair);
    } else {
        // Without a translation, every source table is paired with nothing, so all of its rows are
        // untranslated.
        for (const ProjectTable& table : sets[0].tables) pairs.push_back({&table, nullptr});
    }
    std::vector<UnicodeTable> sources, translations;
    if (!LoadPairedTables(pairs, sources, translations)) return 2;
    std::vector<ReviewFile> reviews(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].b && !LoadReviewFile(pairs[p].b->path, reviews[p])) return 2;
    std::vector<Unit> units, tableUnits;
    // The total row count over all tables is reserved up front, so appending each table's units
    // never reallocates.
    size_t rows = 0;
    for (const UnicodeTable& source : sources) rows += source.Count();
    units.reserve(rows);
    std::vector<std::vector<std::string>> notes(pairs.size());
    Progress progress;
    for (size_t p = 0; p < pairs.size(); ++p) {
        progress.Update("sheet", p, pairs.size());
        // A table without a translation is passed a null translation. Its review was never loaded
        // and stays empty.
        if (!BuildUnits(sources[p], pairs[p].b ? &translations[p] : nullptr, tableUnits, notes[p], &reviews[p]))
            return 2;
        for (Unit& unit : tableUnits) {
            // The table column is filled only in folder mode, where the first column names the
            // table by its relative name.
            if (folder) unit.table = pairs[p].a->name;
            units.push_back(unit);
        }
    }
    std::string error;
    // The whole workbook is written in one call after every table's units are built, so a failed
    // table leaves no partial sheet.
    if (!WriteSheet(output, units, error, folder)) {
        // The workbook's row is the entry's position after the header.
        Error(output + ": " + error);
        return 2;
    }
    return 0;
}
