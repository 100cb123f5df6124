// quillkit xliff, unxliff and tmx: the files of CAT tools.
#include "quillkit/commands/builtin.h"

const char kXliffHelp[] =
    "使い方: quillkit xliff SOURCE.stf [TRANSLATION.stf] [--old OLD.stf]\n"
    "                      [--source-lang en] [--target-lang ja] > FILE.xlf\n"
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
    "source と target には xml:lang (既定 en と ja) を付けます。\n";

const char kUnxliffHelp[] =
    "使い方: quillkit unxliff FILE.xlf -o OUT.stf [--fill] [--use-fuzzy]\n"
    "                        [--allow-empty]\n"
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
    "なければ受け付けません。\n";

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

std::string Language(const CommandLine& line, const char* option, const char* fallback) {
    const std::string* value = line.Value(option);
    return value ? *value : fallback;
}

// A language tag goes into attributes as it is: letters, digits and "-" only.
bool CheckLanguages(const char* command, const CommandLine& line) {
    for (const char* option : {"--source-lang", "--target-lang"}) {
        const std::string* value = line.Value(option);
        if (!value) continue;
        bool ok = !value->empty() && value->size() <= 35;
        for (char c : *value) ok = ok && (isalnum(static_cast<unsigned char>(c)) || c == '-');
        if (!ok) {
            UsageError(command, std::string(option) + " " + *value + " は言語タグ (en、ja、en-US など) ではありません");
            return false;
        }
    }
    return true;
}

int WriteUnits(UnitWriter& writer, const std::string& title, const std::vector<Unit>& units) {
    Output out;
    Progress progress;
    writer.Begin(title, out.text);
    for (size_t i = 0; i < units.size(); ++i) {
        progress.Update("write", i, units.size());
        writer.Append(units[i], out.text);
        out.MaybeFlush();
    }
    writer.End(out.text);
    return FinishOutput(out);
}

}  // namespace

int RunXliff(const CommandLine& line) {
    if (!CheckLanguages("xliff", line)) return 2;
    UnicodeTable source, translation, old;
    bool translated = line.positional.size() > 1;
    const std::string* oldPath = line.Value("--old");
    if (!LoadCommandTables(line, source, translation, old)) return 2;
    std::vector<Unit> units;
    std::vector<std::string> notes;
    ReviewFile review;
    if (translated && !LoadReviewFile(line.positional[1], review)) return 2;
    if (!BuildUnits(source, translated ? &translation : nullptr, units, notes, &review)) return 2;
    if (oldPath) {
        TablePairing sinceOld;
        if (!Pair(source, old, sinceOld)) return 2;
        for (size_t i = 0; i < units.size(); ++i)
            if (units[i].state == ReviewState::Translated && sinceOld.inB[i] >= 0 &&
                old.Text(sinceOld.inB[i]) != units[i].source) {
                units[i].state = ReviewState::NeedsReview;
                units[i].previousSource = old.Text(sinceOld.inB[i]);
            }
    }
    auto writer = MakeXliffWriter(Language(line, "--source-lang", kDefaultSourceLanguage),
                                  Language(line, "--target-lang", kDefaultTargetLanguage));
    return WriteUnits(*writer, line.positional[0], units);
}

int RunTmx(const CommandLine& line) {
    if (!CheckLanguages("tmx", line)) return 2;
    std::vector<TableSet> sets;
    if (!ListCommandTables("tmx", line.positional, sets)) return 2;
    // One memory of the whole project: a table with no translation (or no
    // source) has no pair to give.
    std::vector<TablePair> pairs;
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
    writer->Begin(line.positional[0], out.text);
    std::vector<Unit> units;
    std::vector<std::string> notes;
    for (size_t p = 0; p < pairs.size(); ++p) {
        if (!BuildUnits(sources[p], &translations[p], units, notes, &reviews[p])) return 2;
        for (size_t i = 0; i < units.size(); ++i) {
            progress.Update(sets[0].folder ? pairs[p].Name().c_str() : "write", i, units.size());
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
    return WriteUnitsAsTable(line, kXliffFormat,
                             [fill, useFuzzy](const Unit& unit) { return TextToKeep(unit, fill, useFuzzy); });
}
