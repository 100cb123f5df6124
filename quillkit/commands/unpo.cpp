// quillkit unpo: a table from a PO catalog.
#include <map>

#include "quillkit/commands/builtin.h"
#include "quillkit/commands/exchange_sets.h"
#include "quillkit/project/exchange_files.h"
#include "quillkit/review_store.h"
#include "quillkit/text_forms.h"

// Usage text for unpo, printed in Japanese; RunUnpo and ReadBack below carry out its rule that one
// refused catalog means no table is written.
const char kUnpoHelp[] =
    "使い方: quillkit unpo FILE.po -o OUT.stf [--fill] [--use-fuzzy]\n"
    "                     [--source SOURCE.stf] [--allow-empty]\n"
    "       quillkit unpo DIR/ -o TR/ [--source SOURCE/] [...]\n"
    "\n"
    "po が書き (翻訳ツールで編集され) たカタログからテーブルを作ります。\n"
    "メッセージごとに 1 項目で、番号は参照から、名前は msgctxt から、\n"
    "テキストは msgstr です。--fill では訳のないメッセージに原文 (msgid)\n"
    "を使います。\"#, fuzzy\" (要確認) のメッセージは、msgfmt と同じく\n"
    "訳のないものとして扱います。--use-fuzzy ではその訳を使い、OUT の\n"
    "横の OUT.review に \"needs-review\" と書きます (check が知らせます)。\n"
    "--fill で原文を入れた項目は OUT.review に \"new\" と書きます (未翻訳の\n"
    "まま: check と stats が知らせます)。使わなかった要確認の訳があれば、\n"
    "その数を知らせます。\n"
    "OUT に見直し状態があれば、それと比べます: 要確認 (needs-review) か new\n"
    "だった項目で、要確認の印を外して訳したメッセージは \"reviewed\" に、\n"
    "reviewed の項目は原文が同じならそのままにします。\n"
    "翻訳者のコメント (\"# ...\") と、po が書いたもの (上限) 以外の抽出コメント\n"
    "(\"#. ...\") は、OUT.review の注記 (note、comment) になり、po が次に\n"
    "書くときに戻ります。項目に付けられないコメント (見出しのもの、廃止された\n"
    "メッセージ \"#~\" のもの) は、行番号を示して知らせます。\n"
    "訳あり、要確認、未訳のメッセージの数を表示します。\n"
    "次のカタログは、行番号を示して読まず、何も書きません: msgstr のない\n"
    "メッセージ、複数形 (msgid_plural)、msgcat の食い違いの印\n"
    "\"#-#-#-#-#\" のある msgstr、同じ msgctxt と msgid の二つ目。\n"
    "--source では、SOURCE の項目がないか、msgid が SOURCE の原文と違う\n"
    "(別の版の) カタログも読みません。\n"
    "メッセージがひとつもないカタログは、--allow-empty がなければ\n"
    "受け付けません。\n"
    "読めるのは UTF-8 のカタログだけです。\n"
    "\n"
    "フォルダーを指定すると、その下の全 .po (.pot のテンプレートは読みません) を\n"
    "同じ相対名のテーブル TR/NAME.stf (TR か SOURCE に NAME.STF があればその名前)\n"
    "に書きます。--source もフォルダーで、各カタログを同じ名前のテーブルと\n"
    "比べます (テーブルのないカタログは受け付けません)。全カタログを読んで\n"
    "確かめてから書き、受け付けられないものがひとつでもあれば何も書きません。\n"
    "テーブルは全部を書いてから置き換えます。読むフォルダーの中や、それを含む\n"
    "フォルダーには書きません。表示する数は全カタログの合計です。\n";

namespace {

// A catalog read back: the table it gives and its review state, and what
// the reading found, said afterwards in the order of the catalogs.
struct CatalogBack {
    // path is the catalog read; output is the table it becomes, and the review state beside output
    // is what the new marks are compared against.
    std::string path, output;
    // Points into RunUnpo's sources vector, which is sized once before any pointer is taken, so
    // the pointer stays valid; it is null when no --source was given.
    const UnicodeTable* source = nullptr;  // --source's table of its name
    std::string sourcePath;
    // Both tables get the same index and name for each message, so sources can be paired with the
    // --source table entry by entry.
    UnicodeTable table, sources;  // the msgstr and msgid texts
    ReviewFile review;
    // One of the first three grows for each message, by its state; fuzzyDropped counts the
    // NeedsReview messages whose translation was not kept.
    size_t translated = 0, fuzzy = 0, untranslated = 0, fuzzyDropped = 0;
    // Non-empty means the catalog is refused; errors are held here rather than printed because
    // ReadBack runs on worker threads.
    std::string readError, parseError;
    // Printed by RunUnpo in catalog order, after all workers finish; each warning pairs a line
    // number with its text.
    std::vector<std::string> reviewMessages;
    std::vector<std::pair<size_t, std::string>> warnings;
};

// Reads the catalog into its table, touching nothing else: catalogs are
// read side by side.
void ReadBack(CatalogBack& c, bool fill, bool useFuzzy) {
    std::string data;
    // A file that cannot be read leaves every other field untouched; RunUnpo prints readError and
    // counts the catalog as refused.
    if (!ReadExchangeFile(c.path, data, c.readError)) return;
    // What the table being replaced was marked with tells which marks the translator cleared.
    // One that cannot be read is said and left aside: the write then tells what it did to it.
    ReviewFile before;
    std::string problem, foreign;
    // When the old review state cannot be read, the problem is kept and an empty ReviewFile is
    // used, so no old mark affects the result.
    if (!ReadReviewFor(c.output, nullptr, before, &problem, &foreign)) {
        c.reviewMessages.push_back(problem + " (これまでの見直し状態とは比べません)");
        before = ReviewFile();
    } else if (!foreign.empty()) {
        c.reviewMessages.push_back(foreign);
    }
    UnitReview review(&before, true);
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        // Translated goes to translated, NeedsReview to fuzzy, and every other state to
        // untranslated.
        ++(unit.state == ReviewState::Translated    ? c.translated
           : unit.state == ReviewState::NeedsReview ? c.fuzzy
                                                    : c.untranslated);
        std::u16string_view text = TextToKeep(unit, fill, useFuzzy);
        // TextToKeep returns a view; if that view does not point into unit.target, the fuzzy
        // translation was replaced. For example, without --use-fuzzy a fuzzy message keeps an
        // empty text, or its msgid with --fill, and fuzzyDropped grows by one.
        if (unit.state == ReviewState::NeedsReview && text.data() != unit.target.data()) ++c.fuzzyDropped;
        review.Add(unit, text);
        // Both appends must succeed so that table and sources stay aligned; a false return with a
        // message ends the read.
        if (c.table.Append(unit.index, unit.name, text) && c.sources.Append(unit.index, unit.name, unit.source))
            return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    // On a parse error c.review is never taken, but the catalog is refused anyway, so nothing is
    // written from it.
    if (!ReadPoCatalog(data, sink, c.parseError, &c.warnings)) return;
    c.review = review.Take();
}

// A catalog made for another version would put translations on texts they
// were not made for: refused (said, true) when it lacks an entry of the
// source or its msgid differs from the source's text.
bool RefuseOtherVersion(const CatalogBack& c) {
    // Called only when c.source is set; by then the table has been loaded by LoadTables in
    // RunUnpo.
    const UnicodeTable& source = *c.source;
    TablePairing pairing;
    // A pairing that cannot be built counts as refused.
    if (!Pair(source, c.sources, pairing)) return true;
    int wrong = 0;
    for (size_t i = 0; i < source.Count(); ++i) {
        // inB[i] is the index in c.sources of the entry paired with source entry i, or negative
        // when the catalog lacks it.
        int32_t p = pairing.inB[i];
        if (p >= 0 && c.sources.Text(p) == source.Text(i)) continue;
        // Only the first five differences are printed, but wrong counts all of them: with 8
        // differences, 5 lines appear and the summary says 8.
        if (++wrong <= 5)
            Error(c.path + ": 番号 " + std::to_string(source.Index(i)) + " (" + NameToUtf8(source.Name(i)) + "): " +
                  (p < 0 ? "SOURCE のこの項目がカタログにありません" : "msgid が SOURCE の原文と違います"));
    }
    if (wrong == 0) return false;
    Error(c.path + ": " + c.sourcePath + " の版のカタログではありません (" + std::to_string(wrong) +
          " 件)。何も書きませんでした");
    return true;
}

}  // namespace

int RunUnpo(const CommandLine& line) {
    // Both values are dereferenced without a check, so the command line must already hold the
    // positional and --output.
    const std::string& input = line.positional[0];
    const std::string& output = *line.Value("--output");
    const std::string* sourcePath = line.Value("--source");
    TableSet sourceSet;
    std::string error;
    // The source set is listed first because ExchangeInputs takes it when choosing output names.
    if (sourcePath && !ListTables(*sourcePath, sourceSet, error)) {
        Error(error);
        return 2;
    }
    TableSet catalogSet;
    std::vector<std::string> outputs;
    // Fills catalogSet and outputs in step: outputs[c] is the table written for
    // catalogSet.tables[c].
    if (!ExchangeInputs("unpo", input, {".po"}, output, sourcePath ? &sourceSet : nullptr, catalogSet, outputs))
        return 2;
    if (sourcePath && !SameKindOfSets(catalogSet, sourceSet, error)) return UsageError("unpo", error);
    // --source: each catalog against the source table of its name (its extension in any case).
    std::map<std::string, size_t> sourceOf;
    // Keys carry the .stf extension, so a catalog named ui/menu.po finds the source table
    // ui/menu.stf.
    for (size_t s = 0; s < sourceSet.tables.size(); ++s) sourceOf[WithExtension(sourceSet.tables[s].name, ".stf")] = s;
    std::vector<UnicodeTable> sources(sourceSet.tables.size());
    std::vector<CatalogBack> catalogs(catalogSet.tables.size());
    std::vector<char> sourceRead(sourceSet.tables.size());
    bool missing = false;
    for (size_t c = 0; c < catalogs.size(); ++c) {
        catalogs[c].path = catalogSet.tables[c].path;
        catalogs[c].output = outputs[c];
        std::vector<std::string> inputs = {catalogs[c].path};
        if (sourcePath) {
            const std::string name = WithExtension(catalogSet.tables[c].name, ".stf");
            // For a single catalog, the name is not used: the first source table is taken. An
            // empty source set still gives end, so the catalog is reported as missing.
            auto found = catalogSet.folder ? sourceOf.find(name) : sourceOf.begin();
            if (found == sourceOf.end()) {
                Error(catalogs[c].path + ": " + *sourcePath + " にこのカタログのテーブル " + name + " がありません");
                missing = true;
                // The loop goes on rather than returning, so every catalog without a source is
                // reported before the refusal.
                continue;
            }
            catalogs[c].source = &sources[found->second];
            catalogs[c].sourcePath = sourceSet.tables[found->second].path;
            sourceRead[found->second] = 1;
            inputs.push_back(catalogs[c].sourcePath);
        }
        // Checked per catalog only for a single file; in folder mode, the next call checks all
        // outputs against the inputs at once.
        if (!catalogSet.folder && RefuseSameFiles(inputs, {outputs[c], ReviewFilePath(outputs[c])})) return 2;
    }
    if (catalogSet.folder && RefuseTablesOverInputs(input, sourcePath, catalogSet, sourceSet, output, outputs))
        return 2;
    if (missing) {
        Error(input + ": 原文のないカタログがあるので、何も書きませんでした");
        return 2;
    }
    if (sourcePath) {
        std::vector<std::string> paths;
        std::vector<UnicodeTable*> tables;
        for (size_t s = 0; s < sourceSet.tables.size(); ++s) {
            // A source table that no catalog uses is reported and skipped, not loaded; this alone
            // does not refuse anything.
            if (!sourceRead[s]) {
                Error(sourceSet.tables[s].path + ": カタログがありません (このテーブルの訳は書きません)");
                continue;
            }
            paths.push_back(sourceSet.tables[s].path);
            tables.push_back(&sources[s]);
        }
        // Loads through the pointers into sources, filling the tables that catalogs[c].source
        // point to.
        if (!LoadTables(paths, tables)) return 2;
    }
    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    // Each ReadBack touches only its own CatalogBack and reads the shared sources, so the workers
    // need no lock.
    RunOnWorkers(catalogs.size(), [&](size_t c) { ReadBack(catalogs[c], fill, useFuzzy); });
    // Every catalog is read and checked before any table is written: one refused writes none.
    size_t refused = 0;
    for (CatalogBack& c : catalogs) {
        if (!c.readError.empty()) {
            Error(c.readError);
            ++refused;
            continue;
        }
        // Review messages are printed even for a catalog whose parse failed; a read failure
        // skipped them because ReadBack returned before the review step.
        for (const std::string& message : c.reviewMessages) Error(message);
        if (!c.parseError.empty()) {
            Error(c.path + ":" + c.parseError);
            ++refused;
            continue;
        }
        for (const auto& warning : c.warnings) Error(c.path + ":" + std::to_string(warning.first) + ": " + warning.second);
        // Because || short-circuits, the version check runs only on a catalog not already refused
        // as empty.
        if (RefuseEmptyTable(c.path, c.table, line.Has("--allow-empty")) || (c.source && RefuseOtherVersion(c)))
            ++refused;
    }
    // For a single catalog, the errors printed above are the whole report.
    if (refused > 0) {
        if (catalogSet.folder)
            Error(input + ": 受け付けられないカタログが " + std::to_string(refused) + " 件あるので、何も書きませんでした");
        return 2;
    }
    std::vector<TableToWrite> tables(catalogs.size());
    for (size_t c = 0; c < catalogs.size(); ++c) {
        const UnicodeTable& table = catalogs[c].table;
        // The lambda keeps a reference into catalogs, which must outlive WriteTablesWithReview;
        // the review is moved out, so it is used only once.
        tables[c] = {catalogs[c].output, table.Count(), [&table](size_t i) { return table.Entry(i); },
                     std::move(catalogs[c].review)};
    }
    if (!WriteTablesWithReview(tables)) return 2;
    size_t translated = 0, fuzzy = 0, untranslated = 0;
    for (const CatalogBack& c : catalogs) {
        // Reported after writing; with --fill the dropped translations became the msgid, marked
        // new.
        if (c.fuzzyDropped > 0)
            Error(c.path + ": 要確認 (fuzzy) の訳 " + std::to_string(c.fuzzyDropped) + " 件を使いませんでした" +
                  (fill ? " (原文を入れ、見直し状態は new です)" : "") + "。残すには --use-fuzzy を付けてください");
        translated += c.translated;
        fuzzy += c.fuzzy;
        untranslated += c.untranslated;
    }
    Output out;
    // For example: "訳あり 10、要確認 2 (未訳扱い)、未訳 3", with fuzzy counted whether or not it was used.
    out.text = "訳あり " + std::to_string(translated) + "、要確認 " + std::to_string(fuzzy) + (useFuzzy ? " (使用)" : " (未訳扱い)") +
               "、未訳 " + std::to_string(untranslated) + "\n";
    return FinishOutput(out);
}
