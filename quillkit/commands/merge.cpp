// quillkit merge: the translations carried over to a new version of the source.
#include <cstdio>

#include "quillkit/commands/builtin.h"
#include "quillkit/text_forms.h"
#include "quillkit/update_plan.h"

const char kMergeHelp[] =
    "使い方: quillkit merge NEW.stf TRANSLATED.stf [--old OLD.stf] -o OUT.stf\n"
    "                      [--report REPORT.tsv] [--tm MEMORY.tmx ...]\n"
    "\n"
    "NEW の項目を OUT に書きます。TRANSLATED に同じ名前の項目があれば、\n"
    "そのテキストを使います。--old (TRANSLATED の訳のもとになった原文の\n"
    "版) を指定すると、OLD と NEW の間で原文が変わった項目は、訳をその\n"
    "ままにして見直しが要るものとし、OUT の横の見直し状態のファイル\n"
    "OUT.review に \"needs-review\" と元の原文を書きます。--old がないと\n"
    "原文の変更は見分けられません (TRANSLATED.review に載っている項目を\n"
    "除く)。TRANSLATED.review の \"reviewed\" は、原文がそのときのままの\n"
    "項目について OUT.review に引き継ぎます。訳のない新規の項目には原文を\n"
    "入れ、OUT.review に \"new\" と書きます (テキストがその原文のままの\n"
    "あいだは未翻訳です: po は空の msgstr に、stats と check は未翻訳に\n"
    "数えます)。TRANSLATED.review の注記 (note、comment) と check で外した\n"
    "種類 (dismiss) も OUT.review に引き継ぎます。\n"
    "新規と変更の項目には、これまでの訳から候補を探します: 同じ原文の\n"
    "別の名前の項目の訳、なければ最も似た原文 (文字の最長共通部分列で\n"
    "2L/(長さ+長さ) が 0.6 以上) の訳です。\n"
    "--tm (何度でも指定できます) の翻訳メモリー (TMX: quillkit tmx や\n"
    "CAT ツールが書いたもの) の原文と訳も候補になります。一致度が同じ\n"
    "なら TRANSLATED の訳、次に指定した順のメモリーの訳を選びます。\n"
    "原文は en、訳は ja の tuv です (en-US、EN なども同じ言語とみなします)。\n"
    "訳のない単位は使いません。訳が原文と同じもの (\"HP\" → \"HP\") も\n"
    "訳として使い、同じ原文の候補は似た原文の候補より常に先です。\n"
    "en から ja への単位がひとつもないメモリーは、そのファイル名を示して\n"
    "知らせます。\n"
    "「そのまま K、新規 N、変更 C、削除 D」と表示し、--report では作業の\n"
    "要る項目 (新規と変更) をすべて TSV に書きます:\n"
    "  状態 番号 名前 原文 元の原文 訳 候補 一致度 候補の番号 候補の名前\n"
    "  候補のメモリー\n"
    "メモリーの候補では、候補の番号は空、候補の名前は単位の tuid、\n"
    "候補のメモリーはその TMX ファイルです (TRANSLATED の候補では空)。\n"
    "OUT は全体を書き終えたときにだけ置き換わります。OUT と REPORT は、\n"
    "入力のどのファイルとも、互いとも別のファイルにしてください。\n";

int RunMerge(const CommandLine& line) {
    UnicodeTable fresh, translated, old;
    const std::string* oldPath = line.Value("--old");
    const std::string& output = *line.Value("--output");
    const std::string* reportPath = line.Value("--report");
    // The review states count too: OUT.review is written and TRANSLATED.review read.
    std::vector<std::string> inputs = {line.positional[0], line.positional[1], ReviewFilePath(line.positional[1])},
                             outputs = {output, ReviewFilePath(output)};
    if (oldPath) inputs.push_back(*oldPath);
    const std::vector<std::string> memoryPaths = line.Values("--tm");
    inputs.insert(inputs.end(), memoryPaths.begin(), memoryPaths.end());
    if (reportPath) outputs.push_back(*reportPath);
    if (RefuseSameFiles(inputs, outputs)) return 2;
    if (!LoadCommandTables(line, fresh, translated, old)) return 2;
    ReviewFile review;
    std::vector<TranslationMemory> memories;
    if (!LoadReviewFile(line.positional[1], review) || !LoadTranslationMemories(memoryPaths, memories)) return 2;
    UpdatePlan plan;
    // Suggestions show only in the report.
    if (!PlanUpdate(fresh, translated, oldPath ? &old : nullptr, review, memories, line.Has("--report"), plan)) {
        Error("メモリーが足りません");
        return 2;
    }

    // OUT keeps every translation; the review state beside it says which
    // ones were made for another source.
    std::vector<ReviewRecord> outReview;  // in NEW's order, sorted once at the end
    std::vector<ReviewNote> outNotes;
    std::vector<ReviewDismissal> outDismissals;
    std::string report =
        "status\tindex\tname\tsource\told source\ttranslation\tsuggestion\tscore\tfrom index\tfrom name\tfrom memory\n";
    for (size_t i = 0; i < fresh.Count(); ++i) {
        const UpdateEntry& e = plan.entries[i];
        if (e.status == UpdateStatus::Kept && review.Empty() && e.translation >= 0) continue;
        const UpdateDetail& detail = plan.Detail(i);
        const UnicodeEntry entry = fresh.Entry(i);
        // A kept entry carries a confirmation along; nothing else becomes one.
        const ReviewMark* kept =
            e.status == UpdateStatus::Kept ? review.MarkFor(entry.index, entry.name, entry.text) : nullptr;
        if (e.status == UpdateStatus::Changed)
            outReview.push_back({ReviewMark::NeedsReview, entry.index, std::string(entry.name),
                                 std::u16string(detail.oldSource.empty() ? entry.text : detail.oldSource)});
        else if (kept && *kept == ReviewMark::Reviewed)
            outReview.push_back({ReviewMark::Reviewed, entry.index, std::string(entry.name), std::u16string(entry.text)});
        else if (e.translation < 0)
            // Filled with its source for now: no translation until that text changes.
            outReview.push_back({ReviewMark::New, entry.index, std::string(entry.name), std::u16string(entry.text)});
        // The translator's notes and dismissals go along with the entry
        // (found under its key in TR, or its partner's when that differs).
        if (!review.Empty()) {
            const UnicodeEntry partner = e.translation >= 0 ? translated.Entry(e.translation) : entry;
            for (NoteKind kind : {NoteKind::Translator, NoteKind::Extracted}) {
                const std::string* note = review.Note(kind, entry.index, entry.name);
                if (!note) note = review.Note(kind, partner.index, partner.name);
                if (note) outNotes.push_back({kind, entry.index, std::string(entry.name), *note});
            }
            const std::vector<std::string>* dismissed = review.DismissedFor(entry.index, entry.name, entry.text);
            if (!dismissed) dismissed = review.DismissedFor(partner.index, partner.name, entry.text);
            if (dismissed) outDismissals.push_back({entry.index, std::string(entry.name), std::u16string(entry.text), *dismissed});
        }
        if (e.status == UpdateStatus::Kept || !reportPath) continue;
        report += e.status == UpdateStatus::New ? "new" : "changed";
        report += '\t';
        AppendTsvKey(entry.index, entry.name, report);
        AppendTsvText(entry.text, report);
        report += '\t';
        AppendTsvText(detail.oldSource, report);
        report += '\t';
        if (e.translation >= 0) AppendTsvText(translated.Text(e.translation), report);
        report += '\t';
        if (detail.suggested) {
            char score[16];
            snprintf(score, sizeof score, "%.2f", detail.score);
            AppendTsvText(detail.fromTranslation, report);
            report += '\t';
            report += score;
            report += '\t';
            if (!detail.fromMemory) report += std::to_string(detail.fromIndex);
            report += '\t';
            report += NameToUtf8(detail.fromName);
            report += '\t';
            if (detail.fromMemory) AppendField(detail.fromMemory->File(), report);
        } else {
            report += "\t\t\t\t";
        }
        report += '\n';
    }
    auto merged = [&](size_t i) {
        UnicodeEntry entry = fresh.Entry(i);
        if (plan.entries[i].translation >= 0) entry.text = translated.Text(plan.entries[i].translation);
        return entry;
    };
    if (!WriteEntriesWithReview(fresh.Count(), merged, output, ReviewFile(std::move(outReview), std::move(outNotes), std::move(outDismissals)))) return 2;
    if (reportPath)
        if (!WriteTextFile(*reportPath, report)) return 2;
    if (!oldPath)
        Error("--old (訳のもとになった原文の版) がないため、原文が変わった項目は見分けられません。"
              "訳はそのまま引き継ぎました");
    Output out;
    out.text = "そのまま " + std::to_string(plan.kept) + "、新規 " + std::to_string(plan.added) + "、変更 " +
               std::to_string(plan.changed) + "、削除 " + std::to_string(plan.dropped) + "\n";
    return FinishOutput(out);
}
