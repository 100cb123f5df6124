// quillkit check: the problems a game would show, entry by entry.
#include <algorithm>
#include <thread>

#include "quillkit/checks.h"
#include "quillkit/checks/consistency.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/check_tables.h"
#include "quillkit/commands/project.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/review_store.h"
#include "quillkit/text_forms.h"

// Built at each call, so the list of kinds comes from CheckKindsHelp, which reads the table of
// kinds, and cannot drift from it.
std::string CheckHelp() {
    return std::string("使い方: quillkit check SOURCE.stf TRANSLATION.stf [--kinds 種類,種類] [--skip 種類,種類]\n"
                       "                      [--config quillkit.ini]\n"
                       "\n"
                       "問題ごとに 1 行の TSV を書きます: 種類<TAB>番号<TAB>名前<TAB>詳細。\n"
                       "--kinds はその種類だけを、--skip はその種類を除いて調べます。\n"
                       "--config (ないときは TRANSLATION.stf か SOURCE.stf と同じフォルダーの\n"
                       "quillkit.ini) が名前のパターンごとに文字数、バイト数、行数の上限と、\n"
                       "調べない種類を決めます。書き方は README を見てください。\n"
                       "TRANSLATION の横に見直し状態のファイル TRANSLATION.review があれば\n"
                       "読みます。merge が原文で埋めた新規の項目 (\"new\") は empty\n"
                       "(未翻訳) です。\n"
                       "--dismiss 種類,種類 --entry 番号か名前 は、その項目のその種類の問題を\n"
                       "外し、TRANSLATION.review に書きます (今の原文について: 原文が変わると\n"
                       "また知らせます)。--undismiss で元に戻します。外した問題は --all の\n"
                       "ときだけ、詳細の前に \"(外した問題) \" を付けて書きます (終了コードには\n"
                       "数えません)。\n"
                       "問題があれば、最後に種類ごとの数と合計を標準エラーに書きます\n"
                       "(例: inconsistent 12、line-breaks 3、合計 15)。\n"

                       "種類:\n") +
           CheckKindsHelp() + "終了コードは、問題がなければ 0、あれば 1、エラーなら 2 です。\n";
}

namespace {

// The kinds of --kinds without those of --skip; false (reported) for a name
// that is no kind.
bool SelectedKinds(const CommandLine& line, CheckKindSet& kinds) {
    // All kinds, unless --kinds names some. --skip then removes its kinds from either set, so
    // --kinds a,b --skip b leaves a alone.
    kinds = kAllKinds;
    std::string bad;
    if (const std::string* list = line.Value("--kinds")) {
        // UsageError reports the unknown name, and the caller turns false into exit 2.
        if (!ParseCheckKinds(*list, kinds, bad)) {
            UsageError("check", "知らない検査の種類です: " + bad);
            return false;
        }
    }
    if (const std::string* list = line.Value("--skip")) {
        CheckKindSet skipped;
        if (!ParseCheckKinds(*list, skipped, bad)) {
            UsageError("check", "知らない検査の種類です: " + bad);
            return false;
        }
        kinds &= ~skipped;
    }
    return true;
}

// "inconsistent 12、line-breaks 3、合計 15": the kinds found, most first.
std::string ProblemSummary(const std::vector<size_t>& counts) {
    // Kinds with no problem are left out, and stable_sort keeps the table's order among equal
    // counts. Counts {0, 3, 12} give the third kind's name with 12, then the second kind's with 3,
    // then "合計 15".
    std::vector<size_t> order;
    for (size_t k = 0; k < counts.size(); ++k)
        if (counts[k] > 0) order.push_back(k);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counts[a] > counts[b]; });
    std::string line;
    size_t total = 0;
    for (size_t k : order) {
        line += std::string(CheckKinds()[k].name) + " " + std::to_string(counts[k]) + "、";
        total += counts[k];
    }
    return line + "合計 " + std::to_string(total);
}

}  // namespace

bool ReviewedAsItIs(const ReviewFile* review, const UnicodeEntry& source) {
    // Only a Reviewed mark recorded for this index, name and source text counts; with a missing or
    // empty review file the answer is false.
    if (!review || review->Empty()) return false;
    const ReviewMark* mark = review->MarkFor(source.index, source.name, source.text);
    return mark && *mark == ReviewMark::Reviewed;
}

bool IsFilledNew(const ReviewFile* review, const UnicodeEntry& source, std::u16string_view translated) {
    // Whether merge filled this entry with its source and the entry is still marked new for the
    // text it now holds.
    return review && !review->Empty() && review->IsNew(source.index, source.name, translated);
}

CheckProblem NewEntryProblem() {
    return {CheckKind::EmptyTranslation, "未翻訳です (merge が原文で埋めた新規の項目: 見直し状態が new)"};
}

// Each name is parsed on its own, so an unknown name drops only itself and the others still apply.
CheckKindSet DismissedKinds(const std::vector<std::string>& names) {
    CheckKindSet kinds = 0;
    for (const std::string& name : names) {
        CheckKindSet one = 0;
        std::string bad;
        if (ParseCheckKinds(name, one, bad)) kinds |= one;  // a kind this version does not know stays in the file
    }
    return kinds;
}

// Calls visit once per source entry, in source order, with all of that entry's problems,
// Inconsistent ones and a missing translation among them; visit may change the vector.
void CheckTables(const TableChecks& tables, const std::function<void(size_t, std::vector<CheckProblem>&)>& visit) {
    const UnicodeTable& source = tables.source;
    const TablePairing& pairing = tables.pairing;
    const ProjectFile& project = tables.project;
    const bool named = !project.sections.empty();
    // The kinds for one entry: those of the project section matching its name when the project has
    // sections, less Unchanged where the entry was reviewed as it is, and less the dismissed kinds
    // unless withDismissed is set. limits is filled only when the project has sections.
    auto kindsOf = [&](size_t i, NameLimits& limits) {
        CheckKindSet kinds = tables.kinds;
        if (named) {
            limits = project.LimitsFor(source.Name(i));
            kinds = KindsFor(limits, kinds);
        }
        if ((kinds & KindBit(CheckKind::Unchanged)) && ReviewedAsItIs(tables.review, source.Entry(i)))
            kinds &= ~KindBit(CheckKind::Unchanged);
        if (tables.review && !tables.withDismissed)
            if (const std::vector<std::string>* dismissed =
                    tables.review->DismissedFor(source.Index(i), source.Name(i), source.Text(i)))
                kinds &= ~DismissedKinds(*dismissed);
        return kinds;
    };
    // The entries are checked in pieces on every processor, then the
    // table-wide check over the hashes the pieces made; the problems are
    // then handed out in order.
    struct Found {
        size_t position;
        std::vector<CheckProblem> problems;
    };
    size_t pieces = tables.pieces;
    // When no count is given: one piece below 10000 entries; otherwise the number of processors,
    // at least 1 (hardware_concurrency may report 0) and at most 8.
    if (pieces == 0) pieces = source.Count() < 10000 ? 1 : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // Each piece's results on cache lines of their own: a piece appends to them at every entry.
    struct alignas(64) Piece {
        std::vector<Found> found;
        ComparedTexts compared;
    };
    std::vector<Piece> results(pieces);
    // Each piece also hashes the texts that the table-wide check compares.
    const bool anyInconsistent = tables.kinds & KindBit(CheckKind::Inconsistent);
    std::vector<std::function<void()>> tasks;
    for (size_t piece = 0; piece < pieces; ++piece) {
        tasks.push_back([&, piece] {
            std::vector<CheckProblem> problems;
            // The pieces take contiguous ascending ranges: 10001 entries in 4 pieces give
            // [0,2500), [2500,5000), [5000,7500) and [7500,10001). The merge below relies on this
            // order.
            const size_t from = source.Count() * piece / pieces, to = source.Count() * (piece + 1) / pieces;
            // the first piece's room takes the others' too, appended to it
            if (anyInconsistent) results[piece].compared.Reserve(piece == 0 ? source.Count() : to - from);
            for (size_t i = from; i < to; ++i) {
                // Entries with no translation are reported in the merge below, not here.
                if (pairing.inB[i] < 0) continue;
                NameLimits limits;
                CheckKindSet kinds = kindsOf(i, limits);
                std::u16string_view translated = tables.translation.Text(pairing.inB[i]);
                // A new entry gets at most the empty problem and is not added to the texts
                // compared for consistency.
                if (IsFilledNew(tables.review, source.Entry(i), translated)) {
                    // Filled by merge, not translated: no check of a translation applies.
                    if (kinds & KindBit(CheckKind::EmptyTranslation))
                        results[piece].found.push_back({i, {NewEntryProblem()}});
                    continue;
                }
                if (anyInconsistent && (kinds & KindBit(CheckKind::Inconsistent)))
                    results[piece].compared.Add(i, {source.Text(i), translated});
                // problems collects this entry's findings from both calls, the limits only when
                // the section sets any.
                CheckTranslation(source.Text(i), translated, problems, kinds);
                if (limits.HasLimits()) CheckLimits(limits, translated, problems, kinds);
                if (problems.empty()) continue;
                results[piece].found.push_back({i, std::move(problems)});
                // The moved-from vector is cleared so the next entry starts from an empty one.
                problems.clear();
            }
        });
    }
    // The merge below reads every piece's results, so every task must have finished when
    // RunTogether returns.
    RunTogether(tasks);
    std::vector<Inconsistency> inconsistent;
    if (anyInconsistent) {
        // Folds every piece's hashes into the first piece's, whose room was reserved for the whole
        // table.
        for (size_t piece = 1; piece < pieces; ++piece) {
            results[0].compared.Append(results[piece].compared);
            results[piece].compared = ComparedTexts();  // its memory goes back at once
        }
        // textAt gives FindInconsistent each compared entry's two texts by its source position.
        auto textAt = [&](size_t i) { return TranslatedText{source.Text(i), tables.translation.Text(pairing.inB[i])}; };
        inconsistent = FindInconsistent(results[0].compared, textAt, pieces > 1);
    }

    auto nextInconsistent = inconsistent.begin();
    size_t piece = 0, next = 0;
    std::vector<CheckProblem> none, missing;
    // Walks the source in order while taking each piece's found list in turn; because the pieces
    // hold ascending ranges, the next found item is always the lowest position not yet taken.
    for (size_t i = 0; i < source.Count(); ++i) {
        // Skips the pieces with nothing left, empty ones among them, before comparing the next
        // position.
        while (piece < pieces && next == results[piece].found.size()) {
            ++piece;
            next = 0;
        }
        // none stands for an entry with no problems, so an Inconsistent problem can still be
        // appended to it.
        std::vector<CheckProblem>* problems = &none;
        if (piece < pieces && results[piece].found[next].position == i)
            problems = &results[piece].found[next++].problems;
        // A missing translation replaces any other problems with MissingInTranslation, when that
        // kind applies to the entry.
        if (pairing.inB[i] < 0) {
            NameLimits limits;
            missing.clear();
            if (kindsOf(i, limits) & KindBit(CheckKind::MissingInTranslation))
                missing.push_back(MissingProblem(CheckKind::MissingInTranslation));
            problems = &missing;
        }
        // inconsistent is consumed in step with i, so it must be sorted by position like the
        // entries.
        for (; nextInconsistent != inconsistent.end() && nextInconsistent->position == i; ++nextInconsistent)
            problems->push_back({CheckKind::Inconsistent, std::move(nextInconsistent->detail)});
        visit(i, *problems);
        // none may have received an Inconsistent problem or been changed by visit, so it is
        // emptied before the next entry.
        none.clear();
    }
}

namespace {

// check --dismiss / --undismiss: the kinds of one entry, in the review file.
int ChangeDismissals(const CommandLine& line) {
    const bool dismiss = line.Has("--dismiss");
    // dismiss equal to the --undismiss flag means that both options or neither were given.
    if (dismiss == line.Has("--undismiss") || !line.Has("--entry"))
        return UsageError("check", "--dismiss か --undismiss のどちらかひとつと --entry が要ります");
    const std::string& list = *line.Value(dismiss ? "--dismiss" : "--undismiss");
    CheckKindSet ignored;
    std::string bad;
    // The whole list is validated first; the parsed set is not used, because the names go to the
    // review file as they were written.
    if (!ParseCheckKinds(list, ignored, bad)) return UsageError("check", "知らない検査の種類です: " + bad);
    std::vector<std::string> names;
    // Splits on commas and keeps each name as written: "a,b" gives "a" at comma 1, then "b" with
    // the comma clamped to the size 3, and from 4 ends the loop.
    for (size_t from = 0; from <= list.size();) {
        size_t comma = std::min(list.find(',', from), list.size());
        names.emplace_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    const std::string& sourcePath = line.positional[0];
    const std::string& translationPath = line.positional[1];
    UnicodeTable source, translation;
    if (!LoadTables({sourcePath, translationPath}, {&source, &translation})) return 2;
    // The entry by its index (digits) or its name; one entry of the source.
    const std::string& wanted = *line.Value("--entry");
    uint32_t index = 0;
    // Digits select an entry by index and anything else by name, which must convert to the table's
    // name encoding.
    const bool byIndex = ParseIndex(wanted, &index);
    std::string name;
    if (!byIndex && !NameFromUtf8(wanted, name))
        return UsageError("check", "--entry の名前が UTF-8 ではないか、コードページ 932 で表せません: " + wanted);
    std::vector<size_t> found;
    for (size_t i = 0; i < source.Count(); ++i)
        if (byIndex ? source.Index(i) == index : source.Name(i) == name) found.push_back(i);
    // Exactly one source entry must match; when two share a name, the message asks for the index.
    if (found.size() != 1) {
        Error(sourcePath + ": " + (found.empty() ? "--entry " + wanted + " の項目がありません"
                                                 : "--entry " + wanted + " の項目が " + std::to_string(found.size()) +
                                                       " つあります (番号で指定してください)"));
        return 2;
    }
    const UnicodeEntry entry = source.Entry(found[0]);
    // Stays true only if every Undismiss finds its kind. The call comes before && so that one
    // false result does not skip the remaining kinds.
    bool changed = true;
    auto change = [&](ReviewFile& review) {
        for (const std::string& kind : names) {
            if (dismiss)
                review.Dismiss(entry.index, entry.name, entry.text, kind);
            else
                changed = review.Undismiss(entry.index, entry.name, kind) && changed;
        }
    };
    std::string message;
    if (!UpdateReviewFile(translationPath, FingerprintFile(translationPath.c_str()), change, &message)) {
        Error(message);
        return 2;
    }
    // Kinds that were not dismissed are reported, yet the changes to the other kinds are kept and
    // the exit status is 0.
    if (!changed) Error(ReviewFilePath(translationPath) + ": 外されていない種類がありました: " + list);
    return 0;
}

}  // namespace

int RunCheck(const CommandLine& line) {
    // Dismissal mode runs instead of the check; --entry without either option is a usage error.
    if (line.Has("--dismiss") || line.Has("--undismiss")) return ChangeDismissals(line);
    if (line.Has("--entry")) return UsageError("check", "--entry は --dismiss か --undismiss と使います");
    CheckKindSet kinds;
    if (!SelectedKinds(line, kinds)) return 2;
    const std::string& sourcePath = line.positional[0];
    const std::string& translationPath = line.positional[1];
    ProjectFile project;
    // Without --config, the project file is looked for beside the translation and then beside the
    // source.
    if (!LoadProjectFile(line.Value("--config"), {translationPath, sourcePath}, project)) return 2;
    UnicodeTable source, translation;
    if (!LoadTables({sourcePath, translationPath}, {&source, &translation})) return 2;
    ReviewFile review;
    if (!LoadReviewFile(translationPath, review)) return 2;
    TablePairing pairing;
    if (!Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    bool any = false;
    // Indexed by a kind's row in CheckKinds(): the pointer from CheckKindOf minus the start of
    // that table.
    std::vector<size_t> counts(CheckKinds().size());  // per row of the table of kinds
    const bool all = line.Has("--all");
    size_t dismissedCount = 0;
    // Writes one TSV row. A dismissed problem is neither counted nor able to make the exit 1, and
    // it is written only with --all.
    auto row = [&](const UnicodeEntry& entry, const CheckProblem& problem, bool dismissed) {
        if (dismissed) {
            // Shown with --all alone, and marked: it does not make the check fail.
            if (!all) return;
            ++dismissedCount;
        } else {
            ++counts[&CheckKindOf(problem.kind) - CheckKinds().data()];
            any = true;
        }
        out.text += CheckKindName(problem.kind);
        out.text += '\t';
        out.text += std::to_string(entry.index);
        out.text += '\t';
        out.text += NameToUtf8(entry.name);
        out.text += '\t';
        if (dismissed) out.text += "(外した問題) ";
        AppendField(problem.detail, out.text);
        out.text += '\n';
        out.MaybeFlush();
    };
    TableChecks tables{source, translation, pairing, project, kinds};
    tables.review = &review;
    tables.withDismissed = true;  // told apart below
    CheckTables(tables, [&](size_t i, std::vector<CheckProblem>& problems) {
        progress.Update("check", i, source.Count());
        // a missing name is the source entry's; the others are shown as the translation's
        const UnicodeEntry entry = pairing.inB[i] < 0 ? source.Entry(i) : translation.Entry(pairing.inB[i]);
        const UnicodeEntry original = source.Entry(i);
        // Dismissed kinds are looked up by the source entry's index, name and text, not by the
        // translation's.
        const std::vector<std::string>* dismissedNames =
            review.Empty() ? nullptr : review.DismissedFor(original.index, original.name, original.text);
        const CheckKindSet dismissed = dismissedNames ? DismissedKinds(*dismissedNames) : 0;
        // A translation made for another source, or marked to be looked at,
        // never ships unnoticed.
        if (pairing.inB[i] >= 0 && (kinds & KindBit(CheckKind::NeedsReview))) {
            // The NeedsReview rows come before the entry's other problems.
            const ReviewRecord* record = review.Find(original.index, original.name);
            // A "new" entry's filler is reported as empty; translated since, the mark is gone.
            if (record && record->mark != ReviewMark::New) {
                const bool off = dismissed & KindBit(CheckKind::NeedsReview);
                // A record made for another source text takes precedence over a needs-review mark,
                // so an entry gets at most one NeedsReview row.
                if (record->source != original.text)
                    row(entry, {CheckKind::NeedsReview, "訳は別の原文 \"" + ToUtf8(record->source) + "\" のものです"},
                        off);
                else if (record->mark == ReviewMark::NeedsReview)
                    row(entry, {CheckKind::NeedsReview, "要確認とされています"}, off);
            }
        }
        for (const CheckProblem& problem : problems) row(entry, problem, (dismissed & KindBit(problem.kind)) != 0);
    });
    const bool named = !project.sections.empty();
    // Translation entries with no source counterpart come last, after every source entry, each
    // checked with the kinds of its own name's section.
    for (size_t i = 0; i < translation.Count(); ++i) {
        if (pairing.inA[i] >= 0) continue;
        const UnicodeEntry entry = translation.Entry(i);
        CheckKindSet entryKinds = named ? KindsFor(project.LimitsFor(entry.name), kinds) : kinds;
        if (entryKinds & KindBit(CheckKind::MissingInSource))
            row(entry, MissingProblem(CheckKind::MissingInSource), false);
    }
    const int status = FinishOutput(out, any ? 1 : 0);
    // The progress line is cleared before the summary goes to standard error.
    progress.Clear();
    if (any) Error(ProblemSummary(counts) + (dismissedCount ? "、外した問題 " + std::to_string(dismissedCount) : ""));
    else if (dismissedCount) Error("外した問題 " + std::to_string(dismissedCount));
    return status;
}
