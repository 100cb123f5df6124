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
#include "quillkit/serve/page_text.h"
#include "quillkit/text_forms.h"

std::string CheckHelp() {
    return std::string("使い方: quillkit check SOURCE.stf TRANSLATION.stf [--kinds 種類,種類] [--skip 種類,種類]\n"
                       "                      [--config quillkit.ini] [--format tsv|json]\n"
                       "       quillkit check SOURCE/ TRANSLATION/ [...]\n"
                       "\n"
                       "問題ごとに 1 行の TSV を書きます: 種類<TAB>番号<TAB>名前<TAB>詳細。\n"
                       "フォルダーを二つ指定すると、その下の全 .stf を相対名で対応させて調べ、\n"
                       "行の最初にテーブルの相対名を書きます (テーブル<TAB>種類<TAB>...)。\n"
                       "inconsistent は全テーブルの項目をまとめて比べます。フォルダーの\n"
                       "quillkit.ini は TRANSLATION/ か SOURCE/ の一番上に置きます。\n"
                       "--format json は {\"problems\": [{\"table\", \"kind\", \"index\", \"name\",\n"
                       "\"detail\"}...], \"counts\": {種類: 数}, \"total\": 数} を書きます (table は\n"
                       "フォルダーのときだけ)。\n"
                       "--kinds はその種類だけを、--skip はその種類を除いて調べます。\n"
                       "--config (ないときは TRANSLATION.stf か SOURCE.stf と同じフォルダーの\n"
                       "quillkit.ini) が名前のパターンごとに文字数、バイト数、行数の上限と、\n"
                       "調べない種類を決めます。書き方は README を見てください。\n"
                       "TRANSLATION の横に見直し状態のファイル TRANSLATION.review があれば\n"
                       "読みます。\n"
                       "問題があれば、最後に種類ごとの数と合計を標準エラーに書きます\n"
                       "(例: inconsistent 12、line-breaks 3、合計 15)。\n"

                       "種類:\n") +
           CheckKindsHelp() + "終了コードは、問題がなければ 0、あれば 1、エラーなら 2 です。\n";
}

namespace {

// The kinds of --kinds without those of --skip; false (reported) for a name
// that is no kind.
bool SelectedKinds(const CommandLine& line, CheckKindSet& kinds) {
    kinds = kAllKinds;
    std::string bad;
    if (const std::string* list = line.Value("--kinds")) {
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
    if (!review || review->Empty()) return false;
    const ReviewMark* mark = review->MarkFor(source.index, source.name, source.text);
    return mark && *mark == ReviewMark::Reviewed;
}

bool IsFilledNew(const ReviewFile* review, const UnicodeEntry& source, std::u16string_view translated) {
    return review && !review->Empty() && review->IsNew(source.index, source.name, translated);
}

CheckProblem NewEntryProblem() {
    return {CheckKind::EmptyTranslation, "未翻訳です (merge が原文で埋めた新規の項目: 見直し状態が new)"};
}

CheckKindSet DismissedKinds(const std::vector<std::string>& names) {
    CheckKindSet kinds = 0;
    for (const std::string& name : names) {
        CheckKindSet one = 0;
        std::string bad;
        if (ParseCheckKinds(name, one, bad)) kinds |= one;  // a kind this version does not know stays in the file
    }
    return kinds;
}

void CheckProject(const std::vector<TableChecks>& project,
                  const std::function<void(size_t, size_t, std::vector<CheckProblem>&)>& visit) {
    auto kindsOf = [&](const TableChecks& tables, size_t i, NameLimits& limits) {
        CheckKindSet kinds = tables.kinds;
        if (!tables.project.sections.empty()) {
            limits = tables.project.LimitsFor(tables.source.Name(i));
            kinds = KindsFor(limits, kinds);
        }
        if ((kinds & KindBit(CheckKind::Unchanged)) && ReviewedAsItIs(tables.review, tables.source.Entry(i)))
            kinds &= ~KindBit(CheckKind::Unchanged);
        if (tables.review && !tables.withDismissed)
            if (const std::vector<std::string>* dismissed =
                    tables.review->DismissedFor(tables.source.Index(i), tables.source.Name(i), tables.source.Text(i)))
                kinds &= ~DismissedKinds(*dismissed);
        return kinds;
    };
    // The entries of every table are numbered one after the other, so that
    // the project-wide check sees all of them as one set.
    std::vector<size_t> firstOf(project.size() + 1);
    for (size_t t = 0; t < project.size(); ++t) firstOf[t + 1] = firstOf[t] + project[t].source.Count();
    // The entries are checked in pieces on every processor, then the
    // project-wide check over the hashes the pieces made; the problems are
    // then handed out in order.
    struct Found {
        size_t position;
        std::vector<CheckProblem> problems;
    };
    // Each piece's results on cache lines of their own: a piece appends to them at every entry.
    struct alignas(64) Piece {
        size_t table, from, to;
        std::vector<Found> found;
        ComparedTexts compared;
    };
    std::vector<Piece> results;
    bool anyInconsistent = false;
    for (size_t t = 0; t < project.size(); ++t) {
        const size_t count = project[t].source.Count();
        size_t pieces = project[t].pieces;
        if (pieces == 0) pieces = count < 10000 ? 1 : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        for (size_t piece = 0; piece < pieces; ++piece) {
            results.emplace_back();
            results.back().table = t;
            results.back().from = count * piece / pieces;
            results.back().to = count * (piece + 1) / pieces;
        }
        anyInconsistent = anyInconsistent || (project[t].kinds & KindBit(CheckKind::Inconsistent));
    }
    // Each piece also hashes the texts that the project-wide check compares.
    RunOnWorkers(results.size(), [&](size_t n) {
        Piece& piece = results[n];
        const TableChecks& tables = project[piece.table];
        const UnicodeTable& source = tables.source;
        const TablePairing& pairing = tables.pairing;
        std::vector<CheckProblem> problems;
        // the first piece's room takes the others' too, appended to it
        if (anyInconsistent) piece.compared.Reserve(n == 0 ? firstOf.back() : piece.to - piece.from);
        for (size_t i = piece.from; i < piece.to; ++i) {
            if (pairing.inB[i] < 0) continue;
            NameLimits limits;
            CheckKindSet kinds = kindsOf(tables, i, limits);
            std::u16string_view translated = tables.translation.Text(pairing.inB[i]);
            if (IsFilledNew(tables.review, source.Entry(i), translated)) {
                // Filled by merge, not translated: no check of a translation applies.
                if (kinds & KindBit(CheckKind::EmptyTranslation))
                    piece.found.push_back({i, {NewEntryProblem()}});
                continue;
            }
            if (anyInconsistent && (kinds & KindBit(CheckKind::Inconsistent)))
                piece.compared.Add(firstOf[piece.table] + i, {source.Text(i), translated});
            CheckTranslation(source.Text(i), translated, problems, kinds);
            if (limits.HasLimits()) CheckLimits(limits, translated, problems, kinds);
            if (problems.empty()) continue;
            piece.found.push_back({i, std::move(problems)});
            problems.clear();
        }
    });
    std::vector<Inconsistency> inconsistent;
    if (anyInconsistent && !results.empty()) {
        for (size_t n = 1; n < results.size(); ++n) {
            results[0].compared.Append(results[n].compared);
            results[n].compared = ComparedTexts();  // its memory goes back at once
        }
        auto textAt = [&](size_t at) {
            const size_t t = static_cast<size_t>(std::upper_bound(firstOf.begin(), firstOf.end(), at) - firstOf.begin()) - 1;
            const size_t i = at - firstOf[t];
            return TranslatedText{project[t].source.Text(i), project[t].translation.Text(project[t].pairing.inB[i])};
        };
        inconsistent = FindInconsistent(results[0].compared, textAt, results.size() > 1);
    }

    auto nextInconsistent = inconsistent.begin();
    size_t piece = 0, next = 0;
    std::vector<CheckProblem> none, missing;
    for (size_t t = 0; t < project.size(); ++t) {
        const TableChecks& tables = project[t];
        for (size_t i = 0; i < tables.source.Count(); ++i) {
            while (piece < results.size() && next == results[piece].found.size()) {
                ++piece;
                next = 0;
            }
            std::vector<CheckProblem>* problems = &none;
            if (piece < results.size() && results[piece].table == t && results[piece].found[next].position == i)
                problems = &results[piece].found[next++].problems;
            if (tables.pairing.inB[i] < 0) {
                NameLimits limits;
                missing.clear();
                if (kindsOf(tables, i, limits) & KindBit(CheckKind::MissingInTranslation))
                    missing.push_back(MissingProblem(CheckKind::MissingInTranslation));
                problems = &missing;
            }
            for (; nextInconsistent != inconsistent.end() && nextInconsistent->position == firstOf[t] + i;
                 ++nextInconsistent)
                problems->push_back({CheckKind::Inconsistent, std::move(nextInconsistent->detail)});
            visit(t, i, *problems);
            none.clear();
        }
    }
}

void CheckTables(const TableChecks& tables, const std::function<void(size_t, std::vector<CheckProblem>&)>& visit) {
    CheckProject({tables}, [&](size_t, size_t i, std::vector<CheckProblem>& problems) { visit(i, problems); });
}

namespace {

// check --dismiss / --undismiss: the kinds of one entry, in the review file.
int ChangeDismissals(const CommandLine& line) {
    const bool dismiss = line.Has("--dismiss");
    if (dismiss == line.Has("--undismiss") || !line.Has("--entry"))
        return UsageError("check", "--dismiss か --undismiss のどちらかひとつと --entry が要ります");
    const std::string& list = *line.Value(dismiss ? "--dismiss" : "--undismiss");
    CheckKindSet ignored;
    std::string bad;
    if (!ParseCheckKinds(list, ignored, bad)) return UsageError("check", "知らない検査の種類です: " + bad);
    std::vector<std::string> names;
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
    const bool byIndex = ParseIndex(wanted, &index);
    std::string name;
    if (!byIndex && !NameFromUtf8(wanted, name))
        return UsageError("check", "--entry の名前が UTF-8 ではないか、コードページ 932 で表せません: " + wanted);
    std::vector<size_t> found;
    for (size_t i = 0; i < source.Count(); ++i)
        if (byIndex ? source.Index(i) == index : source.Name(i) == name) found.push_back(i);
    if (found.size() != 1) {
        Error(sourcePath + ": " + (found.empty() ? "--entry " + wanted + " の項目がありません"
                                                 : "--entry " + wanted + " の項目が " + std::to_string(found.size()) +
                                                       " つあります (番号で指定してください)"));
        return 2;
    }
    const UnicodeEntry entry = source.Entry(found[0]);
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
    if (!changed) Error(ReviewFilePath(translationPath) + ": 外されていない種類がありました: " + list);
    return 0;
}

}  // namespace

int RunCheck(const CommandLine& line) {
    if (line.Has("--dismiss") || line.Has("--undismiss")) return ChangeDismissals(line);
    if (line.Has("--entry")) return UsageError("check", "--entry は --dismiss か --undismiss と使います");
    CheckKindSet kinds;
    if (!SelectedKinds(line, kinds)) return 2;
    const std::string* format = line.Value("--format");
    if (format && *format != "tsv" && *format != "json")
        return UsageError("check", "--format には tsv か json を指定してください: " + *format);
    const bool json = format && *format == "json";
    std::vector<TableSet> sets;
    if (!ListCommandTables("check", line.positional, sets)) return 2;
    const bool folders = sets[0].folder;
    ProjectFile project;
    if (!LoadProjectFile(line.Value("--config"), {ProjectFileBeside(sets[1]), ProjectFileBeside(sets[0])}, project))
        return 2;
    const std::vector<TablePair> pairs = PairTableSets(sets[0], sets[1]);
    std::vector<UnicodeTable> sources, translations;
    if (!LoadPairedTables(pairs, sources, translations)) return 2;
    std::vector<ReviewFile> reviews(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].b && !LoadReviewFile(pairs[p].b->path, reviews[p])) return 2;
    std::vector<TablePairing> pairings(pairs.size());
    std::vector<char> paired(pairs.size());
    RunOnWorkers(pairs.size(), [&](size_t p) { paired[p] = PairTables(sources[p], translations[p], pairings[p]); });
    for (char ok : paired)
        if (!ok) {
            Error("メモリーが足りません");
            return 2;
        }
    std::vector<TableChecks> checks;
    size_t entries = 0;
    for (size_t p = 0; p < pairs.size(); ++p) {
        checks.push_back({sources[p], translations[p], pairings[p], project, kinds});
        checks.back().review = &reviews[p];
        checks.back().withDismissed = true;  // told apart when the rows are written
        entries += sources[p].Count();
    }

    Output out;
    Progress progress;
    bool any = false, shown = false;  // a problem that fails the check; any row at all
    std::vector<size_t> counts(CheckKinds().size());  // per row of the table of kinds
    if (json) out.text += "{\"problems\": [";
    const bool all = line.Has("--all");
    size_t dismissedCount = 0;
    auto row = [&](size_t p, const UnicodeEntry& entry, const CheckProblem& problem, bool dismissed) {
        if (dismissed) {
            // Shown with --all alone, and marked: it does not make the check fail.
            if (!all) return;
            ++dismissedCount;
        } else {
            ++counts[&CheckKindOf(problem.kind) - CheckKinds().data()];
            any = true;
        }
        if (json) {
            out.text += shown ? ",\n  {" : "\n  {";
            if (folders) {
                out.text += "\"table\": ";
                AppendJsonUtf8(out.text, pairs[p].Name());
                out.text += ", ";
            }
            out.text += "\"kind\": \"";
            out.text += CheckKindName(problem.kind);
            out.text += "\", \"index\": " + std::to_string(entry.index) + ", \"name\": ";
            AppendJsonUtf8(out.text, NameToUtf8(entry.name));
            out.text += ", \"detail\": ";
            AppendJsonUtf8(out.text, problem.detail);
            if (dismissed) out.text += ", \"dismissed\": true";
            out.text += "}";
        } else {
            if (folders) {
                out.text += pairs[p].Name();
                out.text += '\t';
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
        }
        out.MaybeFlush();
        shown = true;
    };
    // The names a translation has alone, after its source's entries (and
    // before the next table's): every table up to end not yet done.
    const bool named = !project.sections.empty();
    size_t tablesDone = 0;
    auto missingInSource = [&](size_t end) {
        for (; tablesDone < end; ++tablesDone) {
            const UnicodeTable& translation = translations[tablesDone];
            for (size_t i = 0; i < translation.Count(); ++i) {
                if (pairings[tablesDone].inA[i] >= 0) continue;
                const UnicodeEntry entry = translation.Entry(i);
                CheckKindSet entryKinds = named ? KindsFor(project.LimitsFor(entry.name), kinds) : kinds;
                if (entryKinds & KindBit(CheckKind::MissingInSource))
                    row(tablesDone, entry, MissingProblem(CheckKind::MissingInSource), false);
            }
        }
    };
    size_t done = 0;
    CheckProject(checks, [&](size_t p, size_t i, std::vector<CheckProblem>& problems) {
        progress.Update("check", done++, entries);
        missingInSource(p);
        const UnicodeTable& source = sources[p];
        const TablePairing& pairing = pairings[p];
        // a missing name is the source entry's; the others are shown as the translation's
        const UnicodeEntry entry = pairing.inB[i] < 0 ? source.Entry(i) : translations[p].Entry(pairing.inB[i]);
        const ReviewFile& review = reviews[p];
        const UnicodeEntry original = source.Entry(i);
        const std::vector<std::string>* dismissedNames =
            review.Empty() ? nullptr : review.DismissedFor(original.index, original.name, original.text);
        const CheckKindSet dismissed = dismissedNames ? DismissedKinds(*dismissedNames) : 0;
        // A translation made for another source, or marked to be looked at,
        // never ships unnoticed.
        if (pairing.inB[i] >= 0 && (kinds & KindBit(CheckKind::NeedsReview))) {
            const ReviewRecord* record = review.Find(original.index, original.name);
            // A "new" entry's filler is reported as empty; translated since, the mark is gone.
            if (record && record->mark != ReviewMark::New) {
                const bool off = dismissed & KindBit(CheckKind::NeedsReview);
                if (record->source != original.text)
                    row(p, entry, {CheckKind::NeedsReview, "訳は別の原文 \"" + ToUtf8(record->source) + "\" のものです"},
                        off);
                else if (record->mark == ReviewMark::NeedsReview)
                    row(p, entry, {CheckKind::NeedsReview, "要確認とされています"}, off);
            }
        }
        for (const CheckProblem& problem : problems)
            row(p, entry, problem, (dismissed & KindBit(problem.kind)) != 0);
    });
    missingInSource(pairs.size());
    if (json) {
        out.text += shown ? "\n], \"counts\": {" : "], \"counts\": {";
        size_t total = 0;
        bool first = true;
        for (size_t k = 0; k < counts.size(); ++k) {
            if (counts[k] == 0) continue;
            out.text += std::string(first ? "" : ", ") + "\"" + CheckKinds()[k].name + "\": " + std::to_string(counts[k]);
            total += counts[k];
            first = false;
        }
        out.text += "}, \"total\": " + std::to_string(total) + "}\n";
    }
    const int status = FinishOutput(out, any ? 1 : 0);
    progress.Clear();
    if (any) Error(ProblemSummary(counts) + (dismissedCount ? "、外した問題 " + std::to_string(dismissedCount) : ""));
    else if (dismissedCount) Error("外した問題 " + std::to_string(dismissedCount));
    return status;
}
