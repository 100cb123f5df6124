// quillkit sheet: a table and its translation side by side in a spreadsheet.
#include "quillkit/commands/builtin.h"
#include "quillkit/formats/sheet.h"

const char kSheetHelp[] =
    "使い方: quillkit sheet SOURCE.stf [TRANSLATION.stf] -o FILE.xlsx\n"
    "\n"
    "SOURCE の項目ごとに 1 行の xlsx ワークブックを書きます。列は 番号、\n"
    "名前、原文、訳 (TRANSLATION の同じ名前の項目のテキスト)、状態\n"
    "(未翻訳、翻訳済み、TRANSLATION.review の印から要確認、確認済み)、問題\n"
    "(check が見つけたもの)、メモ (翻訳者のメモ) と、書いた訳の印の隠れた列\n"
    "(unsheet が編集されたかどうかを知るため) です。セルはすべて\n"
    "文字列のセル (書式「文字列」) なので、表計算ソフトが 0012、1/2、=1+1\n"
    "などを数値や日付、数式に変えることはありません。見出しの行は固定、\n"
    "テキストは折り返して表示します。訳の列を編集したら unsheet で\n"
    "テーブルに戻します。\n";

int RunSheet(const CommandLine& line) {
    UnicodeTable source, translation;
    bool translated = line.positional.size() > 1;
    const std::string& output = *line.Value("--output");
    if (RefuseSameFiles(line.positional, {output})) return 2;
    std::vector<UnicodeTable*> tables = {&source, &translation};
    tables.resize(line.positional.size());
    if (!LoadTables(line.positional, tables)) return 2;
    std::vector<Unit> units;
    std::vector<std::string> notes;
    ReviewFile review;
    if (translated && !LoadReviewFile(line.positional[1], review)) return 2;
    if (!BuildUnits(source, translated ? &translation : nullptr, units, notes, &review)) return 2;
    std::string error;
    if (!WriteSheet(output, units, error)) {
        // The workbook's row is the entry's position after the header.
        Error(output + ": " + error);
        return 2;
    }
    return 0;
}
