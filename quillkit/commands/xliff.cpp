// quillkit xliff, unxliff and tmx: the files of CAT tools.
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/exchange_sets.h"

// Usage text for xliff; it names the options RunXliff reads, including --old and the folder form.
const char kXliffHelp[] =
    "使い方: quillkit xliff SOURCE.stf [TRANSLATION.stf] [--old OLD.stf]\n"
    "                      [--source-lang en] [--target-lang ja] [-o FILE.xlf]\n"
    "       quillkit xliff SOURCE/ [TRANSLATION/] [--old OLD/] -o DIR/ [...]\n"
    "\n"
    "SOURCE の項目ごとに 1 つの trans-unit の XLIFF 1.2 を書きます (CAT ツール\n"
    "向け)。id は番号、resname は名前、改行と %s、{0} などのプレースホルダー\n"
    "は <ph> (書けない制御文字は <x/>)、<b>…</b> や [color=red]…[/color] の\n"
    "タグは <bpt>/<ept> の組 (組のないタグは <ph>) にして、ツールが守るように\n"
    "します。コードの id は source と target で同じコードに同じ番号です。\n"
    "state は、訳があれば translated、訳がなければ new (target には原文を\n"
    "入れます。空の target を数えないツールがあるためです)、--old では OLD\n"
    "から原文が変わった項目の訳が needs-review-translation で、OLD の原文と\n"
    "その訳を <alt-trans> に入れます (unxliff は読みません)。\n"
    "TRANSLATION.review の印も state にします: needs-review は\n"
    "needs-review-translation、reviewed は signed-off、new (埋めただけで未訳)\n"
    "は new です。確認の要る訳と未訳の項目には、書いた target の印を\n"
    "qk:written 属性に入れ、unxliff が編集されたかどうかを知れるようにします。\n"
    "翻訳者のメモは <note from=\"translator\">、項目に付いてきたコメントは\n"
    "<note from=\"developer\">、check の問題は <note from=\"quillkit\"> です。\n"
    "source と target には xml:lang (既定 en と ja) を付けます。\n"
    "-o がなければ標準出力に書きます。\n"
    "フォルダーを指定すると (TRANSLATION と OLD もフォルダーで、相対名で\n"
    "対応させます)、各テーブル NAME.stf の XLIFF を DIR/NAME.xlf に書きます\n"
    "(CAT ツールのプロジェクトの source フォルダーに置けます)。名前の決まりと\n"
    "書き方は po と同じです。\n";

// Usage text for unxliff, whose reading is done by WriteFilesAsTables with the xliff format.
const char kUnxliffHelp[] =
    "使い方: quillkit unxliff FILE.xlf -o OUT.stf [--fill] [--use-fuzzy]\n"
    "                        [--allow-empty]\n"
    "       quillkit unxliff DIR/ -o TR/ [...]\n"
    "\n"
    "XLIFF 1.2 からテーブルを作ります。trans-unit ごとに 1 項目で、番号は id、\n"
    "名前は resname、テキストは target です。state が new などの未翻訳と\n"
    "needs-review-* (確認が必要) の訳は使わず (--use-fuzzy では確認が必要な\n"
    "訳も使い、OUT の横の OUT.review に \"needs-review\" と書きます)、\n"
    "テキストは空、--fill では原文です。trans-unit に approved があれば\n"
    "それに従い、yes は訳、no は確認が必要な訳 (state が未翻訳なら未翻訳) です。\n"
    "xliff が確認や翻訳のために書いた trans-unit (qk:written のあるもの) は、\n"
    "target が書いたときから変わったか、state が translated などにされたら\n"
    "確認済みの訳として使い、OUT.review に \"reviewed\" と書きます。\n"
    "--fill で原文を入れた項目は \"new\"、quillkit からでない <note> は\n"
    "翻訳者のメモとして OUT.review に書きます。\n"
    "ほかの名前空間の要素 (<foo:target> など) と <alt-trans> の中は読みません。\n"
    "正しくない XML、source のない trans-unit、source か target が二つある\n"
    "trans-unit、重なる id はファイル名と行番号を示すエラーで、\n"
    "何も書きません。trans-unit がひとつもないファイルは、--allow-empty が\n"
    "なければ受け付けません。\n"
    "フォルダーを指定すると、その下の全 .xlf と .xliff を同じ相対名のテーブル\n"
    "TR/NAME.stf (TR に NAME.STF があればその名前) に書きます。全ファイルを\n"
    "読んで確かめてから書き、受け付けられないものがひとつでもあれば何も\n"
    "書きません。\n";

// Usage text for tmx; it describes the table:name tuid form used for folders.
const char kTmxHelp[] =
    "使い方: quillkit tmx SOURCE.stf TRANSLATION.stf [--source-lang en]\n"
    "                    [--target-lang ja] > FILE.tmx\n"
    "       quillkit tmx SOURCE/ TRANSLATION/ [...] > FILE.tmx\n"
    "\n"
    "訳のある項目ごとに 1 つの tu の翻訳メモリー (TMX 1.4b) を書きます\n"
    "(訳が原文と同じ項目も、そのまま訳として書きます)。TRANSLATION.review で\n"
    "確認が要る項目と new (未訳) の項目は書きません。\n"
    "tuid は名前、原文と訳の tuv には xml:lang (既定 en と ja) を付け、\n"
    "改行、プレースホルダー、タグは XLIFF と同じ形 (<ph>、<bpt>/<ept>) に\n"
    "します。\n"
    "フォルダーを指定すると、同じ相対名のテーブルの組すべてから一つの\n"
    "メモリーを書きます (プロジェクトのメモリー)。tuid は テーブル:名前\n"
    "(ui/menu.stf:OK) で、同じテーブルに同じ名前がすでにあれば\n"
    "テーブル:名前#番号 です。テーブルは x-table の prop にも入ります。\n";

namespace {

// Gives no check of its own; each caller runs CheckLanguages first, because the value goes into
// attributes as it is.
std::string Language(const CommandLine& line, const char* option, const char* fallback) {
    const std::string* value = line.Value(option);
    return value ? *value : fallback;
}

// A language tag goes into attributes as it is: letters, digits and "-" only.
bool CheckLanguages(const char* command, const CommandLine& line) {
    // An option that is not given passes, so the defaults are never checked here.
    for (const char* option : {"--source-lang", "--target-lang"}) {
        const std::string* value = line.Value(option);
        if (!value) continue;
        // An empty tag or one longer than 35 characters fails, as does any other character. For
        // example, "en-US" passes but "en_US" fails on the underscore.
        bool ok = !value->empty() && value->size() <= 35;
        // The cast to unsigned char keeps isalnum defined for bytes above 127.
        for (char c : *value) ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '-');
        if (!ok) {
            // The return of UsageError is dropped; the caller sees false and returns 2 itself.
            UsageError(command, std::string(option) + " " + *value + " は言語タグ (en、ja、en-US など) ではありません");
            return false;
        }
    }
    return true;
}

// Begin, one Append per unit, then End, all into out.text; out is given a chance to flush after
// every unit.
void WriteUnits(UnitWriter& writer, const std::string& title, const std::vector<Unit>& units, Output& out) {
    Progress progress;
    writer.Begin(title, out.text);
    for (size_t i = 0; i < units.size(); ++i) {
        progress.Update("write", i, units.size());
        writer.Append(units[i], out.text);
        out.MaybeFlush();
    }
    writer.End(out.text);
}

}  // namespace

int RunXliff(const CommandLine& line) {
    Progress progress;  // a folder's files, once loading and building took their time
    if (!CheckLanguages("xliff", line)) return 2;
    // A second positional is the translation, which PairExchangeTables is told about.
    const bool translated = line.positional.size() > 1;
    const std::string* oldPath = line.Value("--old");
    std::vector<std::string> paths = line.positional;
    // OLD comes after the positionals, so sets[0] is always the source set.
    if (oldPath) paths.push_back(*oldPath);
    std::vector<TableSet> sets;
    if (!ListCommandTables("xliff", paths, sets)) return 2;
    const std::vector<ExchangeTables> files = PairExchangeTables(sets, translated, oldPath != nullptr);
    std::vector<const ProjectTable*> named;
    for (const ExchangeTables& file : files) named.push_back(file.source);
    std::vector<std::string> outputs;
    if (!ExchangeOutputs("xliff", sets[0], named, line.Value("--output"), ".xlf", outputs)) return 2;
    std::vector<UnicodeTable> sources, translations, olds;
    if (!LoadExchangeTables(files, sources, translations, olds)) return 2;
    const size_t count = files.size();
    std::vector<ReviewFile> reviews(count);
    for (size_t f = 0; f < count; ++f) {
        // An empty output has no file to guard against the inputs.
        if (!outputs[f].empty()) {
            std::vector<std::string> inputs = {files[f].source->path};
            if (files[f].translation) inputs.push_back(files[f].translation->path);
            if (files[f].old) inputs.push_back(files[f].old->path);
            if (RefuseSameFiles(inputs, {outputs[f]})) return 2;
        }
        // Without a translation, reviews[f] stays empty.
        if (files[f].translation && !LoadReviewFile(files[f].translation->path, reviews[f])) return 2;
    }
    std::vector<std::vector<Unit>> units(count);
    std::vector<std::vector<std::string>> notes(count);
    // char rather than bool, since workers set different elements at once and vector<bool> packs
    // them into shared bits.
    std::vector<char> built(count);
    // Each worker writes only slot f of units, notes, built and reviews.
    RunOnWorkers(count, [&](size_t f) {
        built[f] = BuildUnits(sources[f], files[f].translation ? &translations[f] : nullptr, units[f], notes[f], &reviews[f]);
        if (!built[f] || !files[f].old) return;
        TablePairing sinceOld;
        const UnicodeTable& old = olds[f];
        built[f] = PairTables(sources[f], old, sinceOld);
        // This relies on units[f][i] matching source entry i. Only a Translated unit whose source
        // changed since OLD becomes NeedsReview: if "Open" was "Open file" in OLD, previousSource
        // becomes "Open file".
        for (size_t i = 0; built[f] && i < units[f].size(); ++i)
            if (units[f][i].state == ReviewState::Translated && sinceOld.inB[i] >= 0 &&
                old.Text(sinceOld.inB[i]) != units[f][i].source) {
                units[f][i].state = ReviewState::NeedsReview;
                units[f][i].previousSource = old.Text(sinceOld.inB[i]);
            }
    });
    // A failed build or pairing in any file stops the command before anything is written.
    for (char done : built)
        if (!done) {
            Error("メモリーが足りません");
            return 2;
        }
    return WriteExchangeFiles(outputs, [&](size_t f, Output& out) {
        // Shifting both values by 16 keeps the ratio: file 2 of 5 gives 131072 of 327680, so the
        // progress moves once per file.
        if (count > 1) progress.Update("xliff", f << 16, count << 16);  // (whole steps of Update: by file)
        auto writer = MakeXliffWriter(Language(line, "--source-lang", kDefaultSourceLanguage),
                                      Language(line, "--target-lang", kDefaultTargetLanguage));
        // A folder's file names its table as the folder has it; a lone table, as given.
        WriteUnits(*writer, sets[0].folder ? files[f].source->name : files[f].source->path, units[f], out);
    });
}

int RunTmx(const CommandLine& line) {
    if (!CheckLanguages("tmx", line)) return 2;
    std::vector<TableSet> sets;
    if (!ListCommandTables("tmx", line.positional, sets)) return 2;
    // One memory of the whole project: a table with no translation (or no
    // source) has no pair to give.
    std::vector<TablePair> pairs;
    // Only pairs with both a source and a translation give translations for the memory.
    for (const TablePair& pair : PairTableSets(sets[0], sets[1]))
        if (pair.a && pair.b) pairs.push_back(pair);
    std::vector<UnicodeTable> sources, translations;
    if (!LoadPairedTables(pairs, sources, translations)) return 2;
    // A translation still to be reviewed (made for another source, perhaps)
    // is no pair for a memory: the writer leaves it out.
    std::vector<ReviewFile> reviews(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (!LoadReviewFile(pairs[p].b->path, reviews[p])) return 2;
    auto writer = MakeTmxWriter(Language(line, "--source-lang", kDefaultSourceLanguage),
                                Language(line, "--target-lang", kDefaultTargetLanguage));
    Output out;
    Progress progress;
    // The whole memory is one document, titled by the first positional.
    writer->Begin(line.positional[0], out.text);
    std::vector<Unit> units;
    std::vector<std::string> notes;
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (!BuildUnits(sources[p], &translations[p], units, notes, &reviews[p])) return 2;
        for (size_t i = 0; i < units.size(); ++i) {
            progress.Update(sets[0].folder ? pairs[p].Name().c_str() : "write", i, units.size());
            // In folder mode each unit carries its table's name, so the tuid can name the table.
            if (sets[0].folder) units[i].table = pairs[p].Name();
            writer->Append(units[i], out.text);
            out.MaybeFlush();
        }
    }
    writer->End(out.text);
    return FinishOutput(out);
}

int RunUnxliff(const CommandLine& line) {
    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    // fill and useFuzzy are captured by value, so the lambda can outlive this frame inside
    // WriteFilesAsTables.
    return WriteFilesAsTables("unxliff", line, kXliffFormat, {".xlf", ".xliff"},
                              [fill, useFuzzy](const Unit& unit) { return TextToKeep(unit, fill, useFuzzy); });
}
