// quillkit stats: how much of a table is translated, for planning and
// reports (entries, characters and words of the source, by state).
#include "quillkit/checks/statistics.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/check_tables.h"
#include "quillkit/commands/project.h"

const char kStatsHelp[] =
    "使い方: quillkit stats SOURCE.stf [TRANSLATION.stf] [--format table|json]\n"
    "       quillkit stats SOURCE/ [TRANSLATION/] [...]\n"
    "                      [--config quillkit.ini]\n"
    "\n"
    "原文の項目数、文字数 (改行は数えない)、語数 (空白で区切られ、文字か数字を\n"
    "含むもの) を書きます。訳があれば、翻訳済み、要確認 (TRANSLATION.review)、\n"
    "原文のまま (check の unchanged が示す訳)、未翻訳 (訳が空か、訳にないか、\n"
    "merge が原文で埋めた新規の項目 (見直し状態が new) のまま) と、\n"
    "問題のある項目 (check の全種類、プロジェクト ファイルの上限を含む) も\n"
    "数えます。原文のままの訳も、TRANSLATION.review でその原文に reviewed と\n"
    "されたものと、プロジェクト ファイルで skip = unchanged の名前のものは\n"
    "翻訳済みです。原文が空か数だけの項目は作業に数えません。\n"
    "--format json は同じ数を JSON で書きます (原文のままは same_as_source)。\n"
    "\n"
    "フォルダーを指定すると (訳もフォルダーで、相対名で対応させます)、その下の\n"
    "全 .stf についてテーブルごとに 1 行と合計を書き、最後に合計の表を書きます。\n"
    "JSON は {\"tables\": [{\"table\": 相対名, ...}], \"total\": {...}} です。\n"
    "inconsistent は全テーブルの項目をまとめて比べます。\n";

int RunStats(const CommandLine& line) {
    const std::string* format = line.Value("--format");
    if (format && *format != "table" && *format != "json")
        return UsageError("stats", "--format には table か json を指定してください: " + *format);
    const bool withTranslation = line.positional.size() == 2;
    std::vector<TableSet> sets;
    if (!ListCommandTables("stats", line.positional, sets)) return 2;
    const bool folders = sets[0].folder;
    ProjectFile project;
    if (withTranslation &&
        !LoadProjectFile(line.Value("--config"), {ProjectFileBeside(sets[1]), ProjectFileBeside(sets[0])}, project))
        return 2;
    // A table of the translation without its source counts nothing: there is no work in it.
    std::vector<TablePair> pairs;
    if (withTranslation) {
        for (const TablePair& pair : PairTableSets(sets[0], sets[1]))
            if (pair.a) pairs.push_back(pair);
    } else {
        for (const ProjectTable& table : sets[0].tables) pairs.push_back({&table, nullptr});
    }
    std::vector<UnicodeTable> sources, translations;
    if (!LoadPairedTables(pairs, sources, translations)) return 2;
    std::vector<TableStatistics> statistics(pairs.size());
    if (withTranslation) {
        std::vector<TablePairing> pairings(pairs.size());
        for (size_t p = 0; p < pairs.size(); ++p)
            if (!Pair(sources[p], translations[p], pairings[p])) return 2;
        std::vector<ReviewFile> reviews(pairs.size());
        for (size_t p = 0; p < pairs.size(); ++p)
            if (pairs[p].b && !LoadReviewFile(pairs[p].b->path, reviews[p])) return 2;
        std::vector<TableChecks> checks;
        for (size_t p = 0; p < pairs.size(); ++p) {
            checks.push_back({sources[p], translations[p], pairings[p], project, kAllKinds});
            checks.back().review = &reviews[p];
        }
        CheckProject(checks, [&](size_t p, size_t i, std::vector<CheckProblem>& problems) {
            bool found = pairings[p].inB[i] >= 0;
            std::u16string_view text = found ? translations[p].Text(pairings[p].inB[i]) : std::u16string_view();
            const UnicodeEntry entry = sources[p].Entry(i);
            // As check has it: to be looked at again when the review state says
            // so or its mark was given for another source.
            const ReviewRecord* record = found ? reviews[p].Find(entry.index, entry.name) : nullptr;
            // A "new" entry still holding merge's filler is untranslated (check: empty).
            if (found && IsFilledNew(&reviews[p], entry, text)) {
                statistics[p].Add(entry.text, nullptr, false, !problems.empty(), false);
                return;
            }
            // ("new" marks aside: translated since, they are gone)
            if (record && record->mark == ReviewMark::New) record = nullptr;
            bool fuzzy = record && (record->source != entry.text || record->mark == ReviewMark::NeedsReview);
            // Equal to its source on purpose: reviewed so, or the project skips `unchanged` for it.
            bool kept = found && text == entry.text &&
                        (ReviewedAsItIs(&reviews[p], entry) || project.LimitsFor(entry.name).Skips("unchanged"));
            statistics[p].Add(entry.text, found ? &text : nullptr, fuzzy, !problems.empty(), kept);
        });
    } else {
        for (size_t p = 0; p < pairs.size(); ++p)
            for (size_t i = 0; i < sources[p].Count(); ++i) statistics[p].Add(sources[p].Text(i), nullptr, false, false);
    }
    Output out;
    const bool json = format && *format == "json";
    if (!folders) {
        out.text = json ? StatisticsJson(statistics[0]) : StatisticsTable(statistics[0], withTranslation);
        return FinishOutput(out);
    }
    TableStatistics total;
    std::vector<std::string> names;
    for (size_t p = 0; p < pairs.size(); ++p) {
        total.Add(statistics[p]);
        names.push_back(pairs[p].a->name);
    }
    out.text = json ? StatisticsTablesJson(names, statistics, total)
                    : StatisticsTables(names, statistics, total, withTranslation);
    return FinishOutput(out);
}
