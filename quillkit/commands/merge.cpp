// quillkit merge: the translations carried over to a new version of the source.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/project/output_folder.h"
#include "quillkit/project/project_plan.h"
#include "quillkit/review_store.h"
#include "quillkit/text_forms.h"

const char kMergeHelp[] =
    "使い方: quillkit merge NEW.stf TRANSLATED.stf [--old OLD.stf] -o OUT.stf\n"
    "                      [--report REPORT.tsv] [--tm MEMORY.tmx ...]\n"
    "       quillkit merge NEW/ TRANSLATED/ [--old OLD/] -o OUT/ [...]\n"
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
    "入力のどのファイルとも、互いとも別のファイルにしてください。\n"
    "\n"
    "フォルダーを指定すると (NEW、TRANSLATED、OLD、OUT をすべてフォルダーで)、\n"
    "NEW の下の全 .stf を OUT の下の同じ相対名に書きます (フォルダーは作り\n"
    "ます)。テーブルは相対名で対応させます。TRANSLATED にないテーブルの項目は\n"
    "すべて新規です。TRANSLATED のテーブルに名前のない項目は、ほかの項目の訳を\n"
    "引き継ぐことがあります: 同じテーブルで名前だけが変わった項目 (同じ原文:\n"
    "名前の変更) と、別のテーブルへ移った項目 (同じ名前か、両側で一つだけの\n"
    "同じ原文: 移動) です。原文は OLD で見るので、--old がないときは名前で\n"
    "移った項目だけです。訳のもとの原文から変わっていれば見直しが要るものと\n"
    "し、変わっていなければ元の場所の \"reviewed\"、注記、外した種類を\n"
    "引き継ぎます。候補は全テーブルの訳 (テーブルの順) から、次にメモリーから\n"
    "探します。メモリーは一度だけ読みます。NEW にない TRANSLATED のテーブルは\n"
    "標準エラーに名前を示します。表示は\n"
    "「そのまま K、新規 N、変更 C、削除 D、移動 M、名前の変更 R、\n"
    "テーブルの追加 A、テーブルの削除 X」です (移動と名前の変更の項目は、\n"
    "そのままか変更にも数えます)。REPORT は最初の列にテーブル、候補の番号の\n"
    "前に候補のテーブル、最後に移動と名前の変更の元のテーブル、番号、名前を\n"
    "書き、状態には moved と renamed もあります (訳を引き継いだ項目はすべて\n"
    "載せます)。OUT のテーブルはすべてを書き終えてから置き換えます。OUT は\n"
    "入力のフォルダーの中にも、入力のフォルダーを含む所にも置けません。\n";

// Runs merge in order: it lists NEW, TR and OLD, pairs NEW's and TR's tables by name, refuses
// outputs that meet inputs, loads every table at once, reads TR's review files, builds the plan,
// then on worker threads builds each table's review file and report rows. It writes all OUT tables
// with their reviews, then the report, then warnings and counts. It returns 2 on the first refusal
// or failure, else FinishOutput's result.
int RunMerge(const CommandLine& line) {
    const std::string* oldPath = line.Value("--old");
    const std::string& output = *line.Value("--output");
    const std::string* reportPath = line.Value("--report");
    const std::vector<std::string> memoryPaths = line.Values("--tm");
    // The order NEW, TR, OLD matters: sets[0], sets[1] and sets[2] are read by position below.
    std::vector<std::string> roots = {line.positional[0], line.positional[1]};
    if (oldPath) roots.push_back(*oldPath);
    Progress progress;
    std::vector<TableSet> sets;
    if (!ListCommandTables("merge", roots, sets)) return 2;
    // Only NEW's set decides whether the folder form is taken.
    const bool folders = sets[0].folder;
    const TableSet* oldSet = oldPath ? &sets[2] : nullptr;

    // The tables of one name: NEW's and TR's, and OLD's of that name.
    const std::vector<TablePair> pairs = PairTableSets(sets[0], sets[1]);
    // Indexed like pairs; an entry stays null where OLD has no table of that pair's name.
    std::vector<const ProjectTable*> olds(pairs.size());
    if (oldSet) {
        if (!folders) {
            // In the file form OLD's one table goes with the first pair.
            olds[0] = &oldSet->tables[0];
        } else {
            for (size_t p = 0; p < pairs.size(); ++p) {
                // Binary search, so oldSet->tables must be sorted by name in ascending order; a
                // name found by lower_bound is also checked for equality, because lower_bound
                // returns the first name not less than the one sought.
                auto at = std::lower_bound(oldSet->tables.begin(), oldSet->tables.end(), pairs[p].Name(),
                                           [](const ProjectTable& t, const std::string& name) { return t.name < name; });
                if (at != oldSet->tables.end() && at->name == pairs[p].Name()) olds[p] = &*at;
            }
        }
    }
    // A path stays empty for a pair with no NEW table (a TR table gone from NEW): nothing is
    // written for it, and later loops skip it.
    std::vector<std::string> outPaths(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].a) outPaths[p] = folders ? PathInFolder(output, pairs[p].a->name) : output;

    // The review states count too: each OUT table's is written and each TR table's read.
    std::vector<std::string> inputs, outputs;
    // A TR table's review file is an input too, so OUT may not replace it.
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (pairs[p].a) inputs.push_back(pairs[p].a->path);
        if (pairs[p].b) {
            inputs.push_back(pairs[p].b->path);
            inputs.push_back(ReviewFilePath(pairs[p].b->path));
        }
    }
    for (size_t p = 0; p < pairs.size(); ++p)
        if (olds[p]) inputs.push_back(olds[p]->path);
    inputs.insert(inputs.end(), memoryPaths.begin(), memoryPaths.end());
    for (const std::string& path : outPaths)
        if (!path.empty()) {
            outputs.push_back(path);
            outputs.push_back(ReviewFilePath(path));
        }
    if (reportPath) outputs.push_back(*reportPath);
    if (!folders) {
        if (RefuseSameFiles(inputs, outputs)) return 2;
    } else {
        // The callback ignores every entry: listing only tests whether an existing output is a
        // folder.
        auto none = [](void*, const char*, PlatformEntryKind) {};
        if (PlatformPathExists(output.c_str()) && !PlatformListDirectory(output.c_str(), none, nullptr))
            return UsageError("merge", output + ": フォルダーを組にするときは、出力もフォルダーです (-o OUT/)");
        std::string error;
        if (RefuseOutputOverInputs(roots, output, inputs, outputs, error)) {
            Error(error);
            return 2;
        }
        // The report was pushed last, so outputs.back() is the report itself; comparing addresses
        // skips it, and every other output is checked against the report.
        if (reportPath)
            for (const std::string& path : outputs)
                if (&path != &outputs.back() && PlatformSameFile(reportPath->c_str(), path.c_str())) {
                    Error(*reportPath + ": " + path + " と同じファイルには書けません");
                    return 2;
                }
    }

    // Every table at once, in the order of the names: NEW's, TR's, OLD's.
    std::vector<UnicodeTable> fresh(pairs.size()), translated(pairs.size()), old(pairs.size());
    {
        // paths and tables grow in step, so the loaded table for paths[k] lands in tables[k].
        // fresh, translated and old keep pair indexes and stay empty where a side is missing.
        std::vector<std::string> paths;
        std::vector<UnicodeTable*> tables;
        for (size_t p = 0; p < pairs.size(); ++p) {
            if (pairs[p].a) {
                paths.push_back(pairs[p].a->path);
                tables.push_back(&fresh[p]);
            }
            if (pairs[p].b) {
                paths.push_back(pairs[p].b->path);
                tables.push_back(&translated[p]);
            }
            if (olds[p]) {
                paths.push_back(olds[p]->path);
                tables.push_back(&old[p]);
            }
        }
        if (!LoadTables(paths, tables)) return 2;
    }
    // Each TR table's review state, read side by side and reported in order.
    std::vector<ReviewFile> reviews(pairs.size());
    {
        std::vector<std::string> problems(pairs.size()), warnings(pairs.size());
        // char rather than bool: std::vector<bool> packs bits, so workers writing neighbouring
        // elements would race. The value 1 makes a pair without a TR table count as read.
        std::vector<char> read(pairs.size(), 1);
        // Each worker writes only its own slot p of reviews, read, problems and warnings.
        RunOnWorkers(pairs.size(), [&](size_t p) {
            if (pairs[p].b) read[p] = ReadReviewFor(pairs[p].b->path, nullptr, reviews[p], &problems[p], &warnings[p]);
        });
        // Reported in pair order once every read has finished, so messages come out in the same
        // order each time and the first failed table ends the command.
        for (size_t p = 0; p < pairs.size(); ++p) {
            if (!read[p]) {
                Error(problems[p]);
                return 2;
            }
            if (!warnings[p].empty()) Error(warnings[p]);
        }
    }
    std::vector<TranslationMemory> memories;
    if (!LoadTranslationMemories(memoryPaths, memories)) return 2;

    // A null table marks a side the pair lacks; reviews[p] is empty where there is no TR table.
    std::vector<PlanTable> planned(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        planned[p] = {pairs[p].a ? &fresh[p] : nullptr, pairs[p].b ? &translated[p] : nullptr,
                      olds[p] ? &old[p] : nullptr, &reviews[p]};
    ProjectPlan plan;
    plan.progress = [&](size_t done, size_t total) { progress.Show("merge (候補)", done, total); };
    // Suggestions show only in the report.
    const bool built = plan.Build(planned, memories, folders, reportPath != nullptr);
    progress.Clear();
    if (!built) {
        Error("メモリーが足りません");
        return 2;
    }

    // OUT keeps every translation; the review state beside it says which
    // ones were made for another source. Each table's on a thread of its own.
    std::vector<ReviewFile> outReviews(pairs.size());
    std::vector<std::string> reports(pairs.size());
    // The total entry count of NEW, for the progress shown per finished table.
    size_t entries = 0;
    for (const UnicodeTable& table : fresh) entries += table.Count();
    std::atomic<size_t> done{0};
    std::mutex shown;
    // A worker writes only outReviews[t] and reports[t]; progress is shared, hence the mutex
    // below.
    RunOnWorkers(pairs.size(), [&](size_t t) {
        if (!pairs[t].a) return;
        const UnicodeTable& table = fresh[t];
        const UpdatePlan& tablePlan = plan.Plan(t);
        std::vector<ReviewRecord> outReview;  // in NEW's order, sorted once at the end
        std::vector<ReviewNote> outNotes;
        std::vector<ReviewDismissal> outDismissals;
        std::string& report = reports[t];
        for (size_t i = 0; i < table.Count(); ++i) {
            const UpdateEntry& e = tablePlan.entries[i];
            // fromTable starts at t, so where no translation is placed the entry's own TR review
            // is consulted.
            uint32_t fromTable = static_cast<uint32_t>(t), fromEntry = 0;
            const bool has = plan.TranslationPlace(t, i, fromTable, fromEntry);
            const bool own = e.origin == UpdateOrigin::Own;
            // The marks, notes and dismissals of the entry are where its translation was.
            const ReviewFile& review = reviews[fromTable];
            // Nothing to record: a kept entry with a translation, no review state where it came
            // from, and either its own translation or no report. A moved or renamed kept entry
            // still needs a report row.
            if (e.status == UpdateStatus::Kept && review.Empty() && has && (own || !reportPath)) continue;
            const UpdateDetail& detail = tablePlan.Detail(i);
            const UnicodeEntry entry = table.Entry(i);
            const UnicodeEntry partner = has ? translated[fromTable].Entry(fromEntry) : entry;
            // A kept entry carries a confirmation along; nothing else becomes one.
            const ReviewMark* kept = e.status != UpdateStatus::Kept ? nullptr
                                     : own ? review.MarkFor(entry.index, entry.name, entry.text)
                                           : review.MarkFor(partner.index, partner.name, entry.text);
            // The order of the checks sets priority. A changed entry is always needs-review, even
            // if it was reviewed before; "reviewed" carries over only for kept entries; "new" goes
            // only to an entry with no translation. A kept, translated entry that was not reviewed
            // gets no record. The recorded old source falls back to the current text when
            // detail.oldSource is empty.
            if (e.status == UpdateStatus::Changed)
                outReview.push_back({ReviewMark::NeedsReview, entry.index, std::string(entry.name),
                                     std::u16string(detail.oldSource.empty() ? entry.text : detail.oldSource)});
            else if (kept && *kept == ReviewMark::Reviewed)
                outReview.push_back({ReviewMark::Reviewed, entry.index, std::string(entry.name), std::u16string(entry.text)});
            else if (!has)
                // Filled with its source for now: no translation until that text changes.
                outReview.push_back({ReviewMark::New, entry.index, std::string(entry.name), std::u16string(entry.text)});
            // The translator's notes and dismissals go along with the entry
            // (found under its key in TR, or its partner's when that differs;
            // a moved one's under its partner's alone, in the table it left).
            if (!review.Empty()) {
                // A note under the entry's own key wins over one under the partner's key; an entry
                // that is not its own (moved or renamed) uses the partner's key alone.
                for (NoteKind kind : {NoteKind::Translator, NoteKind::Extracted}) {
                    const std::string* note = own ? review.Note(kind, entry.index, entry.name) : nullptr;
                    if (!note) note = review.Note(kind, partner.index, partner.name);
                    if (note) outNotes.push_back({kind, entry.index, std::string(entry.name), *note});
                }
                const std::vector<std::string>* dismissed =
                    own ? review.DismissedFor(entry.index, entry.name, entry.text) : nullptr;
                if (!dismissed) dismissed = review.DismissedFor(partner.index, partner.name, entry.text);
                if (dismissed)
                    outDismissals.push_back({entry.index, std::string(entry.name), std::u16string(entry.text), *dismissed});
            }
            // Report rows go only to new, changed, moved and renamed entries, and only when a
            // report is asked for.
            if ((e.status == UpdateStatus::Kept && own) || !reportPath) continue;
            if (folders) {
                AppendField(pairs[t].a->name, report);
                report += '\t';
            }
            // A moved or renamed entry shows that word whether it was kept or changed; the others
            // show new or changed.
            report += !own ? (e.origin == UpdateOrigin::Moved ? "moved" : "renamed")
                      : e.status == UpdateStatus::New ? "new" : "changed";
            report += '\t';
            AppendTsvKey(entry.index, entry.name, report);
            AppendTsvText(entry.text, report);
            report += '\t';
            AppendTsvText(detail.oldSource, report);
            report += '\t';
            if (has) AppendTsvText(partner.text, report);
            report += '\t';
            if (detail.suggested) {
                char score[16];
                // Two decimals, for example 0.8333 shows as 0.83; the 16-byte buffer holds any
                // score in the plan's range with room to spare.
                snprintf(score, sizeof score, "%.2f", detail.score);
                AppendTsvText(detail.fromTranslation, report);
                report += '\t';
                report += score;
                report += '\t';
                if (folders) {
                    // A memory suggestion leaves the table and index columns empty; its name
                    // column holds the unit's tuid.
                    if (!detail.fromMemory) AppendField(pairs[detail.fromTable].Name(), report);
                    report += '\t';
                }
                if (!detail.fromMemory) report += std::to_string(detail.fromIndex);
                report += '\t';
                report += NameToUtf8(detail.fromName);
                report += '\t';
                if (detail.fromMemory) AppendField(detail.fromMemory->File(), report);
            } else {
                // One tab per empty field after the suggestion column: score, from index, from
                // name and from memory give four, and the folder form adds from table, giving
                // five. The fields line up with the header written below.
                report += folders ? "\t\t\t\t\t" : "\t\t\t\t";
            }
            if (folders) {
                // where a moved or renamed entry's translation was
                report += '\t';
                if (!own) {
                    AppendField(pairs[fromTable].Name(), report);
                    report += '\t';
                    report += std::to_string(partner.index);
                    report += '\t';
                    report += NameToUtf8(partner.name);
                } else {
                    report += "\t\t";
                }
            }
            report += '\n';
        }
        outReviews[t] = ReviewFile(std::move(outReview), std::move(outNotes), std::move(outDismissals));
        // The atomic add returns the total after this table, so each worker shows a count that
        // includes its own entries.
        const size_t now = done += table.Count();
        std::lock_guard<std::mutex> lock(shown);
        progress.Show("merge", now, entries);
    });
    progress.Clear();

    std::vector<TableToWrite> writes;
    for (size_t t = 0; t < pairs.size(); ++t) {
        if (!pairs[t].a) continue;
        // t is captured by value because the writer calls this lambda after the loop has moved on.
        // Each entry takes the translation the plan placed, or keeps NEW's source text as its
        // fill.
        auto merged = [&, t](size_t i) {
            UnicodeEntry entry = fresh[t].Entry(i);
            uint32_t fromTable, fromEntry;
            if (plan.TranslationPlace(t, i, fromTable, fromEntry)) entry.text = translated[fromTable].Text(fromEntry);
            return entry;
        };
        // outReviews[t] is moved out: each table's review is used once, by its write.
        writes.push_back({outPaths[t], fresh[t].Count(), merged, std::move(outReviews[t])});
    }
    // Tables and their reviews are written before the report, so a failed write leaves the report
    // unwritten.
    if (!WriteTablesWithReview(writes)) return 2;
    if (reportPath) {
        // The header has the same columns, in the same order, as the rows built by the workers.
        std::string report = folders ? "table\t" : "";
        report += "status\tindex\tname\tsource\told source\ttranslation\tsuggestion\tscore\t";
        report += folders ? "from table\t" : "";
        report += "from index\tfrom name\tfrom memory";
        report += folders ? "\told table\told index\told name\n" : "\n";
        for (std::string& part : reports) {
            report += part;
            // Swapping with an empty string frees each table's part as soon as it has been copied
            // into the whole report.
            std::string().swap(part);
        }
        if (!WriteTextFile(*reportPath, report)) return 2;
    }
    // Said after writing: without OLD, TR's translations carried over without checking for changed
    // sources.
    if (!oldPath)
        Error("--old (訳のもとになった原文の版) がないため、原文が変わった項目は見分けられません。"
              "訳はそのまま引き継ぎました");
    // A table gone from NEW is named, with what became of its translations.
    for (size_t t = 0; t < pairs.size(); ++t)
        if (folders && !pairs[t].a)
            Error(pairs[t].b->path + ": NEW にないテーブルです (項目 " + std::to_string(translated[t].Count()) +
                  " 件: 移動 " + std::to_string(plan.MovedFrom(t)) + "、削除 " + std::to_string(plan.DroppedFrom(t)) + ")");
    // The summary counts from the plan, with the folder-only counts appended when folders are
    // merged.
    Output out;
    out.text = "そのまま " + std::to_string(plan.kept) + "、新規 " + std::to_string(plan.added) + "、変更 " +
               std::to_string(plan.changed) + "、削除 " + std::to_string(plan.dropped);
    if (folders)
        out.text += "、移動 " + std::to_string(plan.moved) + "、名前の変更 " + std::to_string(plan.renamed) +
                    "、テーブルの追加 " + std::to_string(plan.tablesAdded) + "、テーブルの削除 " +
                    std::to_string(plan.tablesRemoved);
    out.text += "\n";
    return FinishOutput(out);
}
