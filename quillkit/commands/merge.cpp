// quillkit merge: the translations carried over to a new version of the source.
#include <new>

#include "quillkit/commands/builtin.h"
#include "quillkit/text_forms.h"

const char kMergeHelp[] =
    "使い方: quillkit merge NEW.stf TRANSLATED.stf [--old OLD.stf] -o OUT.stf\n"
    "                      [--report REPORT.tsv]\n"
    "\n"
    "NEW の項目を OUT に書きます。TRANSLATED に同じ名前の項目があれば、\n"
    "そのテキストを使います。--old (TRANSLATED の訳のもとになった原文の\n"
    "版) を指定すると、OLD と NEW の間で原文が変わった項目は NEW の\n"
    "テキストのままにし、見直しが必要なものとします。\n"
    "「そのまま K、新規 N、変更 C、削除 D」と表示し、--report では作業の\n"
    "要る項目 (新規と変更) をすべて TSV に書きます。OUT は全体を書き\n"
    "終えたときにだけ置き換わります。OUT と REPORT は、入力のどの\n"
    "ファイルとも、互いとも別のファイルにしてください。\n";

int RunMerge(const CommandLine& line) {
    UnicodeTable fresh, translated, old;
    const std::string* oldPath = line.Value("--old");
    const std::string* reportPath = line.Value("--report");
    std::vector<std::string> inputs = {line.positional[0], line.positional[1]}, outputs = {*line.Value("--output")};
    if (oldPath) inputs.push_back(*oldPath);
    if (reportPath) outputs.push_back(*reportPath);
    if (RefuseSameFiles(inputs, outputs)) return 2;
    if (!LoadTable(line.positional[0], fresh) || !LoadTable(line.positional[1], translated) ||
        (oldPath && !LoadTable(*oldPath, old)))
        return 2;
    TablePairing toTranslated, toOld;
    if (!Pair(fresh, translated, toTranslated) || (oldPath && !Pair(fresh, old, toOld))) return 2;

    Progress progress;
    size_t kept = 0, added = 0, changed = 0, dropped = 0;
    std::string report;
    auto reportRow = [&](const char* status, const UnicodeEntry& entry, const UnicodeEntry* before,
                         const UnicodeEntry* translation) {
        report += status;
        report += '\t';
        report += std::to_string(entry.index);
        report += '\t';
        report += NameToUtf8(entry.name);
        report += '\t';
        AppendTsvText(entry.text, report);
        report += '\t';
        AppendText(before, report);
        report += '\t';
        AppendText(translation, report);
        report += '\n';
    };
    // For each entry of NEW, the entry of TRANSLATED whose text it takes, or
    // -1 to keep its own; the merged table is written from the two.
    std::vector<int32_t> textFrom;
    try {
        textFrom.assign(fresh.Count(), -1);
    } catch (const std::bad_alloc&) {
        Error("メモリーが足りません");
        return 2;
    }
    for (size_t i = 0; i < fresh.Count(); ++i) {
        progress.Update("merge", i, fresh.Count());
        const UnicodeEntry entry = fresh.Entry(i);
        int32_t t = toTranslated.inB[i];
        if (t < 0) {
            ++added;
            reportRow("new", entry, nullptr, nullptr);
        } else {
            const UnicodeEntry translation = translated.Entry(t);
            const UnicodeEntry before = oldPath && toOld.inB[i] >= 0 ? old.Entry(toOld.inB[i]) : entry;
            if (before.text != entry.text) {
                // The source changed since the translation was made: the new
                // text stands until someone looks at it.
                ++changed;
                reportRow("changed", entry, &before, &translation);
            } else {
                textFrom[i] = t;
                ++kept;
            }
        }
    }
    for (int32_t partner : toTranslated.inA)
        if (partner < 0) ++dropped;
    progress.Clear();
    auto merged = [&](size_t i) {
        UnicodeEntry entry = fresh.Entry(i);
        if (textFrom[i] >= 0) entry.text = translated.Text(textFrom[i]);
        return entry;
    };
    if (!WriteEntries(fresh.Count(), merged, *line.Value("--output"))) return 2;
    if (reportPath)
        if (!WriteTextFile(*reportPath, "status\tindex\tname\tsource\told source\ttranslation\n" + report)) return 2;
    Output out;
    out.text = "そのまま " + std::to_string(kept) + "、新規 " + std::to_string(added) + "、変更 " +
               std::to_string(changed) + "、削除 " + std::to_string(dropped) + "\n";
    return FinishOutput(out);
}

