// quillkit unpo: a table from a PO catalog.
#include "quillkit/commands/builtin.h"

const char kUnpoHelp[] =
    "使い方: quillkit unpo FILE.po -o OUT.stf [--fill]\n"
    "\n"
    "po が書き (翻訳ツールで編集され) たカタログからテーブルを作ります。\n"
    "メッセージごとに 1 項目で、番号は参照から、名前は msgctxt から、\n"
    "テキストは msgstr です。--fill では msgstr が空のとき原文 (msgid)\n"
    "を使います。読めるのは UTF-8 のカタログだけです。\n";

int RunUnpo(const CommandLine& line) {
    const std::string& input = line.positional[0];
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    const bool fill = line.Has("--fill");
    auto textOf = [fill](const Unit& unit) {
        return unit.state == ReviewState::Untranslated && fill ? unit.source : unit.target;
    };
    if (!ReadUnitsIntoTable(kPoFormat, input, data, textOf, table)) return 2;
    return WriteTable(table, *line.Value("--output")) ? 0 : 2;
}

