// quillkit import: a table from what dump wrote.
#include "quillkit/commands/builtin.h"

const char kImportHelp[] =
    "使い方: quillkit import FILE [--format tsv|csv|json] -o OUT.stf [--allow-empty]\n"
    "\n"
    "dump が書く形式のファイルからテーブルを作ります (見出しの行はなくても\n"
    "かまいません)。項目はファイルの順です。形式は --format で指定しない\n"
    "限り拡張子 (.tsv か .txt、.csv、.json) で決まります。エラーには\n"
    "ファイル名と行番号を示します。\n"
    "項目がひとつもないファイル (空のファイル、見出しだけのもの) は、\n"
    "--allow-empty がなければ受け付けません。OUT は FILE と別のファイルに\n"
    "してください。\n";

int RunImport(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const UnitFormat* format;
    if (const std::string* word = line.Value("--format")) {
        if (!(format = FindFormat(*word, true))) return UsageError("import", "不明な形式 " + *word);
    } else if (!(format = FormatOfPath(input, true))) {
        return UsageError("import", input + ": 形式を --format " + TableFormatWords() + " で指定してください");
    }
    const std::string& output = *line.Value("--output");
    if (RefuseSameFiles({input}, {output})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    if (!ReadUnitsIntoTable(*format, input, data, [](const Unit& unit) { return unit.target; },
                            line.Has("--allow-empty"), table))
        return 2;
    return WriteTable(table, output) ? 0 : 2;
}
