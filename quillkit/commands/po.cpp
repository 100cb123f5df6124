// quillkit po: a gettext catalog of a table and its translation.
#include <map>

#include "quillkit/commands/builtin.h"
#include "quillkit/update_plan.h"
#include "quillkit/commands/exchange_sets.h"
#include "quillkit/commands/project.h"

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
    "カタログを書きません。大文字と小文字だけが違う名前 (a.stf と a.STF) は\n"
    "同じカタログになるので受け付けません。カタログは全部を書いてから置き換え、\n"
    "書けないものがあれば、どれも元のままです。\n";

// Unit::repeat for each entry: a name and text that repeat are told apart
// by the index, and by their number among those of one index too.
static bool CatalogRepeats(const UnicodeTable& table, std::vector<int32_t>& repeats) {
    repeats = RepeatNumbers(table);
    if (repeats.size() != table.Count()) return false;
    using Key = std::pair<std::string_view, std::u16string_view>;
    std::map<Key, std::map<uint32_t, int32_t>> groups;  // only the repeated ones: few
    for (size_t i = 0; i < table.Count(); ++i)
        if (repeats[i] > 0) groups[{table.Name(i), table.Text(i)}];
    for (size_t i = 0; i < table.Count(); ++i) {
        auto group = groups.find({table.Name(i), table.Text(i)});
        repeats[i] = group == groups.end() ? 0 : ++group->second[table.Index(i)];
    }
    return true;
}

int RunPo(const CommandLine& line) {
    Progress progress;  // a folder's files, once loading and planning took their time
    const bool translated = line.positional.size() > 1, asTemplate = line.Has("--template");
    const std::string* oldPath = line.Value("--old");
    if (oldPath && !translated) return UsageError("po", "--old には TRANSLATION.stf が要ります");
    if (asTemplate && (translated || line.Has("--tm")))
        return UsageError("po", "--template は SOURCE だけから、訳も候補もなしに書きます");
    std::vector<std::string> paths = line.positional;
    if (oldPath) paths.push_back(*oldPath);
    std::vector<TableSet> sets;
    if (!ListCommandTables("po", paths, sets)) return 2;
    const std::vector<ExchangeTables> catalogs = PairExchangeTables(sets, translated, oldPath != nullptr);
    std::vector<const ProjectTable*> named;
    for (const ExchangeTables& catalog : catalogs) named.push_back(catalog.source);
    std::vector<std::string> outputs;
    if (!ExchangeOutputs("po", sets[0], named, line.Value("--output"), asTemplate ? ".pot" : ".po", outputs)) return 2;
    ProjectFile project;
    std::vector<std::string> beside;
    for (size_t s = translated ? 2 : 1; s-- > 0;) beside.push_back(ProjectFileBeside(sets[s]));
    if (!LoadProjectFile(line.Value("--config"), beside, project)) return 2;
    const size_t count = catalogs.size();
    std::vector<UnicodeTable> sources, translations, olds;
    if (!LoadExchangeTables(catalogs, sources, translations, olds)) return 2;
    for (size_t c = 0; c < count; ++c)
        if (!outputs[c].empty()) {
            std::vector<std::string> inputs = {catalogs[c].source->path};
            if (catalogs[c].translation) inputs.push_back(catalogs[c].translation->path);
            if (catalogs[c].old) inputs.push_back(catalogs[c].old->path);
            if (RefuseSameFiles(inputs, {outputs[c]})) return 2;
        }
    // With memories a source alone is planned too: against an empty translation.
    std::vector<TranslationMemory> memories;
    if (!LoadTranslationMemories(line.Values("--tm"), memories)) return 2;
    const bool planned = translated || !memories.empty();
    // Every table is looked at before any catalog is written: one refused writes none.
    bool refused = false;
    std::vector<ReviewFile> reviews(count);
    for (size_t c = 0; c < count; ++c) {
        refused = RefuseUncarriedTexts(catalogs[c].source->path, sources[c], kPoFormat) || refused;
        if (catalogs[c].translation)
            refused = RefuseUncarriedTexts(catalogs[c].translation->path, translations[c], kPoFormat) || refused;
        if (catalogs[c].old) refused = RefuseUncarriedTexts(catalogs[c].old->path, olds[c], kPoFormat) || refused;
        if (catalogs[c].translation && !LoadReviewFile(catalogs[c].translation->path, reviews[c])) refused = true;
    }
    if (refused) return 2;
    std::vector<UpdatePlan> plans(count);
    std::vector<std::vector<int32_t>> repeats(count);
    std::vector<char> ready(count);
    RunOnWorkers(count, [&](size_t c) {
        ready[c] = (!planned || PlanUpdate(sources[c], translations[c], catalogs[c].old ? &olds[c] : nullptr, reviews[c],
                                           memories, oldPath != nullptr || !memories.empty(), plans[c])) &&
                   CatalogRepeats(sources[c], repeats[c]);
    });
    for (char done : ready)
        if (!done) {
            Error("メモリーが足りません");
            return 2;
        }
    return WriteExchangeFiles(outputs, [&](size_t c, Output& out) {
        if (count > 1) progress.Update("po", c << 16, count << 16);  // (whole steps of Update: by table)
        const UnicodeTable& source = sources[c];
        const UnicodeTable& translation = translations[c];
        const UpdatePlan& plan = plans[c];
        const ReviewFile& review = reviews[c];
        std::unique_ptr<UnitWriter> writer = kPoFormat.makeWriter();
        writer->Begin(catalogs[c].source->name, out.text);
        // The messages are made side by side (the writer keeps no state) and written in order.
        FormatInPieces(source.Count(), [&](size_t i, std::string& text) {
            const UnicodeEntry entry = source.Entry(i);
            Unit unit;
            unit.index = entry.index;
            unit.name = entry.name;
            unit.source = entry.text;
            if (planned) {
                const UpdateEntry& e = plan.entries[i];
                const UpdateDetail& detail = plan.Detail(i);
                if (e.translation >= 0) unit.target = translation.Text(e.translation);
                unit.state = unit.target.empty() ? ReviewState::Untranslated : ReviewState::Translated;
                if (e.status == UpdateStatus::Changed) {
                    unit.state = ReviewState::NeedsReview;
                    unit.previousSource = detail.oldSource;
                } else if (e.status == UpdateStatus::New && detail.suggested && !kPoFormat.uncarried(detail.fromSource) &&
                           !kPoFormat.uncarried(detail.fromTranslation)) {
                    // (The tables' texts were checked above; a memory's may hold what a catalog cannot.)
                    unit.target = detail.fromTranslation;
                    unit.state = ReviewState::NeedsReview;
                    unit.previousSource = detail.fromSource;
                }
            }
            if (unit.target.empty()) unit.state = ReviewState::Untranslated;
            // The translator's notes kept in the review file come back as comments.
            if (!review.Empty()) {
                if (const std::string* note = review.Note(NoteKind::Translator, entry.index, entry.name))
                    unit.comment = *note;
                if (const std::string* note = review.Note(NoteKind::Extracted, entry.index, entry.name))
                    unit.extracted = *note;
            }
            unit.repeat = repeats[c][i];
            std::string notes;
            if (!project.sections.empty()) {
                NameLimits limits = project.LimitsFor(entry.name);
                notes = DescribeLimits(limits);
                unit.notes = notes;
                auto known = [](long limit) { return limit == kNoLimit ? 0u : static_cast<uint32_t>(limit); };
                unit.limits = {known(limits.maxChars), known(limits.maxBytes), known(limits.maxLines)};
            }
            writer->Append(unit, text);
        }, out, "po");
        writer->End(out.text);
    });
}
