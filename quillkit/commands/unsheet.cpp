// quillkit unsheet: a table from the spreadsheet that `sheet` wrote.
#include <map>
#include <utility>

#include "quillkit/commands/builtin.h"
#include "quillkit/formats/sheet.h"
#include "quillkit/text_forms.h"

const char kUnsheetHelp[] =
    "使い方: quillkit unsheet FILE.xlsx -o OUT.stf [--source SOURCE.stf]\n"
    "                        [--fill] [--use-fuzzy] [--allow-empty]\n"
    "\n"
    "sheet が書いた (表計算ソフトで訳を入れた) ワークブックの最初のシートから\n"
    "テーブルを作ります。行ごとに 1 項目で、テキストは訳の列です。\n"
    "状態が「要確認」の行と訳が空の行は未翻訳として扱い (--use-fuzzy では\n"
    "要確認の訳も使い、OUT の横の OUT.review に \"needs-review\" と書きます)、\n"
    "テキストは空、--fill では原文です。\n"
    "--source では、行の原文が SOURCE の同じ番号と名前の項目のテキストと\n"
    "違う行 (別の版のためのシート) を、その行番号を示して拒みます。\n"
    "表計算ソフトが数値や日付、数式に変えたセルも行番号を示して拒みます。\n"
    "エラーのときは何も書きません。行がひとつもないシートは、--allow-empty\n"
    "がなければ受け付けません。\n";

int RunUnsheet(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const std::string& output = *line.Value("--output");
    const std::string* sourcePath = line.Value("--source");
    std::vector<std::string> inputs{input};
    if (sourcePath) inputs.push_back(*sourcePath);
    if (RefuseSameFiles(inputs, {output, ReviewFilePath(output)})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable source;
    if (sourcePath && !LoadTable(*sourcePath, source)) return 2;
    std::map<std::pair<uint32_t, std::string_view>, std::u16string_view> sourceTexts;
    for (size_t i = 0; sourcePath && i < source.Count(); ++i)
        sourceTexts.emplace(std::make_pair(source.Entry(i).index, source.Name(i)), source.Text(i));

    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    UnicodeTable table;
    std::vector<ReviewRecord> review;  // sorted once at the end
    std::string error;
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        if (sourcePath) {
            auto found = sourceTexts.find({unit.index, unit.name});
            if (found == sourceTexts.end()) {
                message = "番号 " + std::to_string(unit.index) + " の " + NameToUtf8(unit.name) + " は " + *sourcePath +
                          " にありません";
                return false;
            }
            if (found->second != unit.source) {
                message = "原文が " + *sourcePath + " のテキストと違います (別の版のシートですか)";
                return false;
            }
        }
        std::u16string_view kept = TextToKeep(unit, fill, useFuzzy);
        MarkKeptForReview(unit, kept, review);
        if (table.Append(unit.index, unit.name, kept)) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    if (!ReadSheet(data, sink, error)) {
        // The line of a sheet is its row.
        size_t colon = error.find(": ");
        bool row = colon != std::string::npos && colon > 0 && error.find_first_not_of("0123456789") == colon;
        Error(input + ": " + (row ? error.substr(0, colon) + " 行目" + error.substr(colon) : error));
        return 2;
    }
    if (RefuseEmptyTable(input, table, line.Has("--allow-empty"))) return 2;
    return WriteTableWithReview(table, output, ReviewFile(std::move(review))) ? 0 : 2;
}
