// quillkit po: a gettext catalog of a table and its translation.
#include <map>

#include "quillkit/commands/builtin.h"
#include "quillkit/update_plan.h"
#include "quillkit/commands/exchange_sets.h"
#include "quillkit/commands/project.h"
#include "quillkit/project/project_plan.h"

// Japanese usage text for po. It documents the rules RunPo enforces: --old needs TRANSLATION,
// --template excludes both TRANSLATION and --tm, and in folder mode each table's catalog goes to
// DIR/NAME.po, or DIR/NAME.pot with --template.
const char kPoHelp[] =
    "使い方: quillkit po SOURCE.stf [TRANSLATION.stf [--old OLD.stf]]\n"
    "                   [--tm MEMORY.tmx ...] [-o FILE.po] [--template]\n"
    "       quillkit po SOURCE/ [TRANSLATION/ [--old OLD/]] -o DIR/ [...]\n"
    "\n"
    "SOURCE の項目ごとに 1 メッセージの gettext カタログ (UTF-8) を\n"
    "書きます: msgctxt は名前、msgid は原文、msgstr は TRANSLATION の\n"
    "同じ名前の項目のテキスト (TRANSLATION がなければ空)、番号は参照\n"
    "\"#: index:N\" に入ります。名前と原文が同じメッセージが重なるときは、\n"
    "msgctxt の名前の後に \"\\#番号\" を付けます。\n"
    "原文に %s や {0} のような置き換えがあれば \"#, c-format\" か\n"
    "\"#, python-brace-format\" を付け、msgfmt -c が訳を確かめます。\n"
    "訳の見直しが要るメッセージ (--old の OLD から原文が変わったもの、\n"
    "TRANSLATION.review で見直しが要るもの) には \"#, fuzzy\" を付け、\n"
    "\"#| msgid\" に元の原文を書いて、訳はそのまま msgstr に入れます。\n"
    "訳のない新規の項目は、merge と同じ候補があれば \"#, fuzzy\" の\n"
    "msgstr に入れ、\"#| msgid\" に候補の原文を書きます。--tm (何度でも\n"
    "指定できます) を付けると、翻訳メモリー (TMX) の訳も merge と同じく\n"
    "候補になります (TRANSLATION も --old もなくても)。\n"
    "プロジェクト ファイル (--config、ないときはテーブルと同じフォルダーの\n"
    "quillkit.ini) の上限は、\"#. 上限: 8 文字、16 バイト、1 行\" のような\n"
    "抽出コメントになります (Poedit が表示します)。\n"
    "merge が原文で埋めた新規の項目 (TRANSLATION.review で \"new\") は訳のない\n"
    "ものとして、空の msgstr (候補があれば \"#, fuzzy\" の候補) にします。\n"
    "TRANSLATION.review の注記は、翻訳者のコメント \"# ...\" (note) と\n"
    "抽出コメント \"#. ...\" (comment) になります。\n"
    "-o がなければ標準出力に書きます。--template は SOURCE だけから、訳も候補も\n"
    "ないカタログ (テンプレート) を書きます。\n"
    "\n"
    "フォルダーを指定すると (TRANSLATION と OLD もフォルダーで、テーブルを相対名で\n"
    "対応させます)、その下の各テーブル NAME.stf のカタログを DIR/NAME.po\n"
    "(--template では NAME.pot) に、サブフォルダーも作って書きます。訳のない\n"
    "テーブルのカタログは msgstr が空です。SOURCE にない訳のテーブルは知らせて、\n"
    "カタログを書きません。ほかのテーブルに移った項目は merge と同じく訳を\n"
    "保ち、候補はプロジェクトの全テーブルの訳と --tm から探します。大文字と\n"
    "小文字だけが違う名前 (a.stf と a.STF) は同じカタログになるので受け付け\n"
    "ません。カタログは全部を書いてから置き換え、書けないものがあれば、どれも\n"
    "元のままです。\n";

// Unit::repeat for each entry: a name and text that repeat are told apart
// by the index, and by their number among those of one index too.
static bool CatalogRepeats(const UnicodeTable& table, std::vector<int32_t>& repeats) {
    // A result whose size differs from the table's entry count is treated as failure, which RunPo
    // reports as lack of memory.
    repeats = RepeatNumbers(table);
    if (repeats.size() != table.Count()) return false;
    using Key = std::pair<std::string_view, std::u16string_view>;
    // The outer key holds views into the table's names and texts, so the table must outlive this
    // map. Each inner map counts, per index, how many members of the group have been numbered so
    // far.
    std::map<Key, std::map<uint32_t, int32_t>> groups;  // only the repeated ones: few
    for (size_t i = 0; i < table.Count(); ++i)
        if (repeats[i] > 0) groups[{table.Name(i), table.Text(i)}];
    for (size_t i = 0; i < table.Count(); ++i) {
        auto group = groups.find({table.Name(i), table.Text(i)});
        // Every entry matching a group is renumbered from 1 within its own index, and all others
        // get 0. For example, three entries named A with text "x" at indexes 3, 3 and 5 get 1, 2
        // and 1.
        repeats[i] = group == groups.end() ? 0 : ++group->second[table.Index(i)];
    }
    return true;
}

int RunPo(const CommandLine& line) {
    Progress progress;  // a folder's files, once loading and planning took their time
    const bool translated = line.positional.size() > 1, asTemplate = line.Has("--template");
    const std::string* oldPath = line.Value("--old");
    // --old is compared against a translation, so it is refused when only SOURCE is given.
    if (oldPath && !translated) return UsageError("po", "--old には TRANSLATION.stf が要ります");
    if (asTemplate && (translated || line.Has("--tm")))
        return UsageError("po", "--template は SOURCE だけから、訳も候補もなしに書きます");
    std::vector<std::string> paths = line.positional;
    // OLD is listed as a third path, so the sets come in the order source, translation, old.
    if (oldPath) paths.push_back(*oldPath);
    std::vector<TableSet> sets;
    if (!ListCommandTables("po", paths, sets)) return 2;
    // The catalogs' tables first, then those of the translation without a
    // source: an entry moved from one of them keeps its translation.
    std::vector<ExchangeTables> tables, alone;
    tables = PairExchangeTables(sets, translated, oldPath != nullptr, &alone);
    // Only the first count tables get catalogs. The translation-only tables appended below are
    // used for planning but are never written.
    const size_t count = tables.size();
    std::vector<const ProjectTable*> named;
    for (size_t c = 0; c < count; ++c) named.push_back(tables[c].source);
    std::vector<std::string> outputs;
    // The outputs are worked out before the translation-only tables are appended, so outputs has
    // exactly count entries.
    if (!ExchangeOutputs("po", sets[0], named, line.Value("--output"), asTemplate ? ".pot" : ".po", outputs)) return 2;
    tables.insert(tables.end(), alone.begin(), alone.end());
    ProjectFile project;
    std::vector<std::string> beside;
    // The countdown pushes the translation's place before the source's. Since LoadProjectFile
    // takes the first file it finds, the translation's wins: with a translation, s goes 2→1
    // (sets[1]), then 1→0 (sets[0]).
    for (size_t s = translated ? 2 : 1; s-- > 0;) beside.push_back(ProjectFileBeside(sets[s]));
    if (!LoadProjectFile(line.Value("--config"), beside, project)) return 2;
    std::vector<UnicodeTable> sources, translations, olds;
    if (!LoadExchangeTables(tables, sources, translations, olds)) return 2;
    // Only named outputs are compared with their inputs, so a catalog cannot be written over its
    // own source, translation or old table.
    for (size_t c = 0; c < count; ++c)
        if (!outputs[c].empty()) {
            std::vector<std::string> inputs = {tables[c].source->path};
            if (tables[c].translation) inputs.push_back(tables[c].translation->path);
            if (tables[c].old) inputs.push_back(tables[c].old->path);
            if (RefuseSameFiles(inputs, {outputs[c]})) return 2;
        }
    // With memories a source alone is planned too: against an empty translation.
    std::vector<TranslationMemory> memories;
    if (!LoadTranslationMemories(line.Values("--tm"), memories)) return 2;
    const bool planned = translated || !memories.empty();
    // Every table is looked at before any catalog is written: one refused writes none.
    bool refused = false;
    // Reviews are sized for every table, including the translation-only ones, because the plan
    // reads the notes of all of them.
    std::vector<ReviewFile> reviews(tables.size());
    for (size_t t = 0; t < tables.size(); ++t) {
        if (tables[t].source)
            refused = RefuseUncarriedTexts(tables[t].source->path, sources[t], kPoFormat) || refused;
        if (tables[t].translation)
            refused = RefuseUncarriedTexts(tables[t].translation->path, translations[t], kPoFormat) || refused;
        if (tables[t].old) refused = RefuseUncarriedTexts(tables[t].old->path, olds[t], kPoFormat) || refused;
        if (tables[t].translation && !LoadReviewFile(tables[t].translation->path, reviews[t])) refused = true;
    }
    if (refused) return 2;
    // One plan of the project: moves between tables, and suggestions from
    // every table's translations and the memories, each read once.
    ProjectPlan plan;
    if (planned) {
        std::vector<PlanTable> planTables(tables.size());
        // Translation-only tables have no source. The old table is passed only where one was
        // paired.
        for (size_t t = 0; t < tables.size(); ++t)
            planTables[t] = {tables[t].source ? &sources[t] : nullptr, &translations[t],
                             tables[t].old ? &olds[t] : nullptr, &reviews[t]};
        plan.progress = [&](size_t done, size_t total) { progress.Show("po (候補)", done, total); };
        // The third argument is true only for a translation given as folders; the fourth is true
        // with --old or any memory.
        const bool built =
            plan.Build(planTables, memories, translated && sets[0].folder, oldPath != nullptr || !memories.empty());
        // The progress line is cleared before any error message so the two don't mix.
        progress.Clear();
        if (!built) {
            Error("メモリーが足りません");
            return 2;
        }
    }
    std::vector<std::vector<int32_t>> repeats(count);
    // A byte per catalog rather than a vector<bool>, whose packed bits would be shared between
    // workers writing at once.
    std::vector<char> ready(count);
    RunOnWorkers(count, [&](size_t c) { ready[c] = CatalogRepeats(sources[c], repeats[c]); });
    for (char done : ready)
        if (!done) {
            Error("メモリーが足りません");
            return 2;
        }
    return WriteExchangeFiles(outputs, [&](size_t c, Output& out) {
        // Progress is shown only when there is more than one catalog.
        if (count > 1) progress.Show("po", c, count);
        const UnicodeTable& source = sources[c];
        const ReviewFile& review = reviews[c];
        std::unique_ptr<UnitWriter> writer = kPoFormat.makeWriter();
        writer->Begin(tables[c].source->name, out.text);
        // The messages are made side by side (the writer keeps no state) and written in order.
        FormatInPieces(source.Count(), [&](size_t i, std::string& text) {
            const UnicodeEntry entry = source.Entry(i);
            Unit unit;
            unit.index = entry.index;
            unit.name = entry.name;
            unit.source = entry.text;
            // The translator's notes are kept in the review file where the translation was.
            const ReviewFile* kept = review.Empty() ? nullptr : &review;
            UnicodeEntry noted = entry;
            if (planned) {
                const UpdatePlan& tablePlan = plan.Plan(c);
                const UpdateEntry& e = tablePlan.entries[i];
                const UpdateDetail& detail = tablePlan.Detail(i);
                unit.target = plan.Translation(c, i);
                uint32_t fromTable, fromEntry;
                // When the translation came from another entry or table, its notes are looked up
                // in that table's review under that entry's index and name.
                if (e.origin != UpdateOrigin::Own && plan.TranslationPlace(c, i, fromTable, fromEntry)) {
                    kept = reviews[fromTable].Empty() ? nullptr : &reviews[fromTable];
                    noted = translations[fromTable].Entry(fromEntry);
                }
                unit.state = unit.target.empty() ? ReviewState::Untranslated : ReviewState::Translated;
                // A changed source keeps its translation but is marked fuzzy, with the old source
                // as the previous msgid.
                if (e.status == UpdateStatus::Changed) {
                    unit.state = ReviewState::NeedsReview;
                    unit.previousSource = detail.oldSource;
                } else if (e.status == UpdateStatus::New && detail.suggested && !kPoFormat.uncarried(detail.fromSource) &&
                           !kPoFormat.uncarried(detail.fromTranslation)) {
                    // (The tables' texts were checked above; a memory's may hold what a catalog cannot.)
                    unit.target = detail.fromTranslation;
                    // A suggestion for a new entry is written fuzzy, with the suggestion's own
                    // source as the previous msgid.
                    unit.state = ReviewState::NeedsReview;
                    unit.previousSource = detail.fromSource;
                }
            }
            // An empty target is always untranslated, even for a changed entry, so it is never
            // marked fuzzy.
            if (unit.target.empty()) unit.state = ReviewState::Untranslated;
            // The translator's notes kept in the review file come back as comments.
            if (kept) {
                if (const std::string* note = kept->Note(NoteKind::Translator, noted.index, noted.name))
                    unit.comment = *note;
                if (const std::string* note = kept->Note(NoteKind::Extracted, noted.index, noted.name))
                    unit.extracted = *note;
            }
            // Zero for a message that needs no "#" suffix on its msgctxt.
            unit.repeat = repeats[c][i];
            std::string notes;
            if (!project.sections.empty()) {
                NameLimits limits = project.LimitsFor(entry.name);
                notes = DescribeLimits(limits);
                unit.notes = notes;
                // Absent limits become 0. For example, limits of 8 characters and no byte limit
                // give {8, 0, ...}.
                auto known = [](long limit) { return limit == kNoLimit ? 0u : static_cast<uint32_t>(limit); };
                unit.limits = {known(limits.maxChars), known(limits.maxBytes), known(limits.maxLines)};
            }
            writer->Append(unit, text);
        }, out, "po");
        // End is called after all the pieces have been appended in entry order.
        writer->End(out.text);
    });
}
