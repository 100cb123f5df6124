// quillkit stats: how much of a table is translated, for planning and
// reports (entries, characters and words of the source, by state).
#include "quillkit/checks/statistics.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/check_tables.h"
#include "quillkit/commands/project.h"

const char kStatsHelp[] =
    "使い方: quillkit stats SOURCE.stf [TRANSLATION.stf] [--format table|json]\n"
    "                      [--config quillkit.ini]\n"
    "\n"
    "原文の項目数、文字数 (改行は数えない)、語数 (空白で区切られ、文字か数字を\n"
    "含むもの) を書きます。訳があれば、翻訳済み、要確認、未翻訳 (訳が空か原文の\n"
    "まま、または訳にない) と、問題のある項目 (check の全種類、プロジェクト\n"
    "ファイルの上限を含む) も数えます。原文が空か数だけの項目は作業に数えません。\n"
    "--format json は同じ数を JSON で書きます。\n";

int RunStats(const CommandLine& line) {
    const std::string* format = line.Value("--format");
    if (format && *format != "table" && *format != "json")
        return UsageError("stats", "--format には table か json を指定してください: " + *format);
    const bool withTranslation = line.positional.size() == 2;
    ProjectFile project;
    if (withTranslation &&
        !LoadProjectFile(line.Value("--config"), {line.positional[1], line.positional[0]}, project))
        return 2;
    UnicodeTable source, translation;
    if (!LoadTables(line.positional, {&source, &translation})) return 2;
    TableStatistics statistics;
    if (withTranslation) {
        TablePairing pairing;
        if (!Pair(source, translation, pairing)) return 2;
        CheckTables({source, translation, pairing, project, kAllKinds},
                    [&](size_t i, std::vector<CheckProblem>& problems) {
                        bool found = pairing.inB[i] >= 0;
                        std::u16string_view text = found ? translation.Text(pairing.inB[i]) : std::u16string_view();
                        statistics.Add(source.Text(i), found ? &text : nullptr, false, !problems.empty());
                    });
    } else {
        for (size_t i = 0; i < source.Count(); ++i) statistics.Add(source.Text(i), nullptr, false, false);
    }
    Output out;
    out.text = format && *format == "json" ? StatisticsJson(statistics) : StatisticsTable(statistics, withTranslation);
    return FinishOutput(out);
}
