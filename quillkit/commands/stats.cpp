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
    "含むもの) を書きます。訳があれば、翻訳済み、要確認 (TRANSLATION.review)、\n"
    "原文のまま (check の unchanged が示す訳)、未翻訳 (訳が空か、訳にないか、\n"
    "merge が原文で埋めた新規の項目 (見直し状態が new) のまま) と、\n"
    "問題のある項目 (check の全種類、プロジェクト ファイルの上限を含む) も\n"
    "数えます。原文のままの訳も、TRANSLATION.review でその原文に reviewed と\n"
    "されたものと、プロジェクト ファイルで skip = unchanged の名前のものは\n"
    "翻訳済みです。原文が空か数だけの項目は作業に数えません。\n"
    "--format json は同じ数を JSON で書きます (原文のままは same_as_source)。\n";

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
    ReviewFile review;
    if (withTranslation && !LoadReviewFile(line.positional[1], review)) return 2;
    TableStatistics statistics;
    if (withTranslation) {
        TablePairing pairing;
        if (!Pair(source, translation, pairing)) return 2;
        TableChecks tables{source, translation, pairing, project, kAllKinds};
        tables.review = &review;
        CheckTables(tables, [&](size_t i, std::vector<CheckProblem>& problems) {
            bool found = pairing.inB[i] >= 0;
            std::u16string_view text = found ? translation.Text(pairing.inB[i]) : std::u16string_view();
            const UnicodeEntry entry = source.Entry(i);
            // A "new" entry still holding merge's filler is untranslated (check: empty).
            if (found && IsFilledNew(&review, entry, text)) {
                statistics.Add(entry.text, nullptr, false, !problems.empty(), false);
                return;
            }
            // As check has it: to be looked at again when the review state says
            // so or its mark was given for another source ("new" marks aside:
            // translated since, they are gone).
            const ReviewRecord* record = found ? review.Find(entry.index, entry.name) : nullptr;
            if (record && record->mark == ReviewMark::New) record = nullptr;
            bool fuzzy = record && (record->source != entry.text || record->mark == ReviewMark::NeedsReview);
            // Equal to its source on purpose: reviewed so, or the project skips `unchanged` for it.
            bool kept = found && text == entry.text &&
                        (ReviewedAsItIs(&review, entry) || project.LimitsFor(entry.name).Skips("unchanged"));
            statistics.Add(entry.text, found ? &text : nullptr, fuzzy, !problems.empty(), kept);
        });
    } else {
        for (size_t i = 0; i < source.Count(); ++i) statistics.Add(source.Text(i), nullptr, false, false);
    }
    Output out;
    out.text = format && *format == "json" ? StatisticsJson(statistics) : StatisticsTable(statistics, withTranslation);
    return FinishOutput(out);
}
