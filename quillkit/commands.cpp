// The table of quillkit's commands and the dispatch to them; each command
// lives in a file of its own under commands/.
#include "quillkit/commands.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "quillkit/commands/builtin.h"
#include "quillkit/serve/serve_command.h"

// Printed after "quillkit " for --version.
const char kQuillkitVersion[] = "1.0.0";

namespace {

// Printed for --help, -h or help as the first argument, before any command is looked up.
const char kProgramHelp[] =
    "使い方: quillkit コマンド [引数]\n"
    "\n"
    "STF 文字列テーブルを翻訳する人のための道具です。テキストは UTF-8 で\n"
    "読み書きし、一文字も失いません。\n"
    "\n"
    "コマンド:\n"
    "  dump     テーブルの全項目を TSV、CSV、JSON で書く\n"
    "  import   dump が書いた TSV、CSV、JSON からテーブルを作る\n"
    "  diff     二つのテーブル (かフォルダー) の間で追加、削除、変更された項目\n"
    "  merge    訳を原文テーブルの新しい版に移す\n"
    "  check    ゲームで表示すると問題になる訳を探す\n"
    "  stats    翻訳の進み具合: 項目、文字、語の数\n"
    "  po       テーブルとその訳の gettext カタログ (PO) を書く\n"
    "  unpo     PO カタログからテーブルを作る\n"
    "  xliff    CAT ツール向けの XLIFF 1.2 を書く\n"
    "  unxliff  XLIFF からテーブルを作る\n"
    "  tmx      原文と訳の翻訳メモリー (TMX) を書く\n"
    "  sheet    原文と訳を並べた表計算のワークブック (xlsx) を書く\n"
    "  unsheet  sheet のワークブックからテーブルを作る\n"
    "  serve    作業台: 全項目をブラウザーで絞り込み、編集する\n"
    "\n"
    "dump、diff、merge、check、stats、po、xliff、tmx、sheet はフォルダーも\n"
    "取り、その下の全 .stf を扱います。unpo と unxliff はフォルダーのファイルを、\n"
    "import と unsheet はテーブルの列のあるファイルをテーブルのフォルダーに\n"
    "戻します。\n"
    "各コマンドの詳しい説明は quillkit コマンド --help、版は\n"
    "quillkit --version で表示します。\n"
    "終了コード: 0 成功、1 違いか問題がある (diff、check)、\n"
    "2 エラーか使い方の誤り。\n";

// One row of the table: the name the first argument must equal, the help printed for --help, the
// options accepted besides --help, the bounds on the number of positional arguments, and the
// function that receives the parsed line.
struct Command {
    const char* name;
    std::string help;
    std::vector<OptionSpec> options;
    // RunCommand rejects fewer than minPositional or more than maxPositional before run is called,
    // so run may index positional up to minPositional - 1 without checking.
    size_t minPositional, maxPositional;
    int (*run)(const CommandLine& line);
};

// Added by RunCommand to every command's options, so every command accepts --help.
const OptionSpec kHelp{"--help", "-h", false};
const OptionSpec kOutput{"--output", "-o", true, false, true};
// po and xliff write to standard output unless given a file or folder.
const OptionSpec kOptionalOutput{"--output", "-o", true};
const OptionSpec kConfig{"--config", nullptr, true};
const OptionSpec kAllowEmpty{"--allow-empty", nullptr, false};
const OptionSpec kMemory{"--tm", nullptr, true, true};  // any number of translation memories

// A new command is one more row here and a file of its own.
const std::vector<Command>& Commands() {
    // Built once, on the first call, as a function-local static. RunQuillkit searches the rows in
    // order, so a second row with the same name would never be reached.
    static const std::vector<Command> commands = {
        {"dump", kDumpHelp, {{"--format", nullptr, true}, {"--with-source", nullptr, true}}, 1, 1, RunDump},
        {"import", kImportHelp, {{"--format", nullptr, true}, kOutput, kAllowEmpty}, 1, 1, RunImport},
        {"diff", kDiffHelp, {}, 2, 2, RunDiff},
        {"merge", kMergeHelp, {{"--old", nullptr, true}, {"--report", nullptr, true}, kOutput, kMemory}, 2, 2,
         RunMerge},
        {"check", CheckHelp(),
         {{"--kinds", nullptr, true}, {"--skip", nullptr, true}, {"--format", nullptr, true}, kConfig,
          {"--all", nullptr, false}, {"--dismiss", nullptr, true}, {"--undismiss", nullptr, true},
          {"--entry", nullptr, true}},
         2, 2, RunCheck},
        {"stats", kStatsHelp, {{"--format", nullptr, true}, kConfig}, 1, 2, RunStats},
        {"po", kPoHelp, {{"--old", nullptr, true}, kConfig, kMemory, kOptionalOutput, {"--template", nullptr, false}}, 1, 2,
         RunPo},
        {"unpo", kUnpoHelp,
         {{"--fill", nullptr, false}, {"--use-fuzzy", nullptr, false}, {"--source", nullptr, true}, kOutput,
          kAllowEmpty},
         1, 1, RunUnpo},
        {"xliff", kXliffHelp,
         {{"--old", nullptr, true}, {"--source-lang", nullptr, true}, {"--target-lang", nullptr, true},
          kOptionalOutput},
         1, 2, RunXliff},
        {"unxliff", kUnxliffHelp,
         {{"--fill", nullptr, false}, {"--use-fuzzy", nullptr, false}, kOutput, kAllowEmpty}, 1, 1,
         RunUnxliff},
        {"tmx", kTmxHelp, {{"--source-lang", nullptr, true}, {"--target-lang", nullptr, true}}, 2, 2, RunTmx},
        {"sheet", kSheetHelp, {kOutput}, 1, 2, RunSheet},
        {"unsheet", kUnsheetHelp,
         {{"--source", nullptr, true}, {"--breaks-as-source", nullptr, false}, {"--fill", nullptr, false},
          {"--use-fuzzy", nullptr, false}, kOutput, kAllowEmpty},
         1, 1,
         RunUnsheet},
        {"serve", kServeUsage,
         {{"--source", nullptr, true}, {"--old", nullptr, true}, {"--port", nullptr, true}, {"--no-open", nullptr, false},
          kConfig, kMemory},
         1, 2, RunServeCommand},
    };
    return commands;
}

// A help or version text; 2 when standard output cannot take it (a full
// disk, a closed pipe), as for any other output.
int PrintText(const std::string& text) {
    // Output carries the text to standard output, and the status FinishOutput returns becomes the
    // exit code.
    Output out;
    out.text = text;
    return FinishOutput(out);
}

int RunCommand(const Command& command, const std::vector<std::string>& arguments) {
    // A copy, so appending kHelp leaves the table's row unchanged.
    std::vector<OptionSpec> specs = command.options;
    specs.push_back(kHelp);
    CommandLine line;
    std::string message;
    // arguments[0] is the command's name; only what follows it is parsed.
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (!ParseCommandLine(rest, specs, line, message)) return UsageError(command.name, message);
    // --help is answered before the positional counts are checked, so "quillkit diff --help" needs
    // no files.
    if (line.Has("--help")) return PrintText(command.help);
    if (line.positional.size() < command.minPositional) return UsageError(command.name, "ファイルが足りません");
    // The message names the first argument past the limit: with maxPositional 2, that is
    // positional[2].
    if (line.positional.size() > command.maxPositional)
        return UsageError(command.name, "ファイルが多すぎます: " + line.positional[command.maxPositional]);
    // Only options flagged as required are checked here, and the message for every one of them
    // asks for an output file.
    for (const OptionSpec& option : command.options)
        if (option.required && !line.Has(option.name))
            return UsageError(command.name, "出力ファイルを指定してください (-o OUT.stf)");
    return command.run(line);
}

}  // namespace

int RunQuillkit(const std::vector<std::string>& arguments) {
    // The arguments hold no program name: the first is the command or a program-wide flag.
    if (arguments.empty()) return UsageError("", "コマンドを指定してください");
    const std::string& first = arguments[0];
    // Program-wide help and version are handled before the command lookup, so these words are
    // never taken for a command's name.
    if (first == "--help" || first == "-h" || first == "help") return PrintText(kProgramHelp);
    if (first == "--version") return PrintText(std::string("quillkit ") + kQuillkitVersion + "\n");
    for (const Command& command : Commands()) {
        if (first != command.name) continue;
        // Out of memory anywhere: said, exit 2, and every output file as it
        // was (a replacement not committed is dropped on the way out).
        try {
            // Only std::bad_alloc is caught here; any other exception leaves RunQuillkit.
            return RunCommand(command, arguments);
        } catch (const std::bad_alloc&) {
            Error(std::string(command.name) + ": メモリーが足りません");
            return 2;
        }
    }
    // No row matched the first argument.
    return UsageError("", "不明なコマンド " + first);
}
