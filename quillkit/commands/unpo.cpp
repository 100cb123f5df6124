// quillkit unpo: a table from a PO catalog.
#include "quillkit/commands/builtin.h"
#include "quillkit/review_store.h"
#include "quillkit/text_forms.h"

const char kUnpoHelp[] =
    "使い方: quillkit unpo FILE.po -o OUT.stf [--fill] [--use-fuzzy]\n"
    "                     [--source SOURCE.stf] [--allow-empty]\n"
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
    "読めるのは UTF-8 のカタログだけです。\n";

int RunUnpo(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const std::string& output = *line.Value("--output");
    const std::string* sourcePath = line.Value("--source");
    std::vector<std::string> inputs = {input};
    if (sourcePath) inputs.push_back(*sourcePath);
    if (RefuseSameFiles(inputs, {output, ReviewFilePath(output)})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table, sources;
    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    size_t translated = 0, fuzzy = 0, untranslated = 0, fuzzyDropped = 0;
    // What the table being replaced was marked with tells which marks the translator cleared.
    // One that cannot be read is said and left aside: the write below then tells what it did to it.
    ReviewFile before;
    std::string problem, foreign;
    if (!ReadReviewFor(output, nullptr, before, &problem, &foreign)) {
        Error(problem + " (これまでの見直し状態とは比べません)");
        before = ReviewFile();
    } else if (!foreign.empty()) {
        Error(foreign);
    }
    UnitReview review(&before, true);
    std::string error;
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        ++(unit.state == ReviewState::Translated ? translated : unit.state == ReviewState::NeedsReview ? fuzzy
                                                                                                        : untranslated);
        std::u16string_view text = TextToKeep(unit, fill, useFuzzy);
        if (unit.state == ReviewState::NeedsReview && text.data() != unit.target.data()) ++fuzzyDropped;
        review.Add(unit, text);
        if (table.Append(unit.index, unit.name, text) && sources.Append(unit.index, unit.name, unit.source))
            return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    std::vector<std::pair<size_t, std::string>> warnings;
    if (!ReadPoCatalog(data, sink, error, &warnings)) {
        Error(input + ":" + error);
        return 2;
    }
    for (const auto& warning : warnings) Error(input + ":" + std::to_string(warning.first) + ": " + warning.second);
    if (RefuseEmptyTable(input, table, line.Has("--allow-empty"))) return 2;
    if (sourcePath) {
        // A catalog made for another version would put translations on texts
        // they were not made for.
        UnicodeTable source;
        TablePairing pairing;
        if (!LoadTable(*sourcePath, source) || !Pair(source, sources, pairing)) return 2;
        int wrong = 0;
        for (size_t i = 0; i < source.Count(); ++i) {
            int32_t p = pairing.inB[i];
            if (p >= 0 && sources.Text(p) == source.Text(i)) continue;
            if (++wrong <= 5)
                Error(input + ": 番号 " + std::to_string(source.Index(i)) + " (" + NameToUtf8(source.Name(i)) + "): " +
                      (p < 0 ? "SOURCE のこの項目がカタログにありません" : "msgid が SOURCE の原文と違います"));
        }
        if (wrong > 0) {
            Error(input + ": " + *sourcePath + " の版のカタログではありません (" + std::to_string(wrong) +
                  " 件)。何も書きませんでした");
            return 2;
        }
    }
    if (!WriteTableWithReview(table, output, review.Take())) return 2;
    if (fuzzyDropped > 0)
        Error(input + ": 要確認 (fuzzy) の訳 " + std::to_string(fuzzyDropped) + " 件を使いませんでした" +
              (fill ? " (原文を入れ、見直し状態は new です)" : "") + "。残すには --use-fuzzy を付けてください");
    Output out;
    out.text = "訳あり " + std::to_string(translated) + "、要確認 " + std::to_string(fuzzy) + (useFuzzy ? " (使用)" : " (未訳扱い)") +
               "、未訳 " + std::to_string(untranslated) + "\n";
    return FinishOutput(out);
}
