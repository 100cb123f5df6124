// quillkit unpo: a table from a PO catalog.
#include "quillkit/commands/builtin.h"

const char kUnpoHelp[] =
    "使い方: quillkit unpo FILE.po -o OUT.stf [--fill] [--allow-empty]\n"
    "\n"
    "po が書き (翻訳ツールで編集され) たカタログからテーブルを作ります。\n"
    "メッセージごとに 1 項目で、番号は参照から、名前は msgctxt から、\n"
    "テキストは msgstr です。--fill では msgstr が空のとき原文 (msgid)\n"
    "を使います。読めるのは UTF-8 のカタログだけです。\n"
    "メッセージがひとつもないカタログは、--allow-empty がなければ\n"
    "受け付けません。\n";

int RunUnpo(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const std::string& output = *line.Value("--output");
    if (RefuseSameFiles({input}, {output})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    const bool fill = line.Has("--fill");
    auto textOf = [fill](const Unit& unit) {
        return unit.state == ReviewState::Untranslated && fill ? unit.source : unit.target;
    };
    if (!ReadUnitsIntoTable(kPoFormat, input, data, textOf, line.Has("--allow-empty"), table)) return 2;
    return WriteTable(table, output) ? 0 : 2;
}

