// quillkit dump: a table as TSV, CSV or JSON on standard output.
#include "quillkit/commands/builtin.h"

const char kDumpHelp[] =
    "使い方: quillkit dump TABLE.stf [--format tsv|csv|json]\n"
    "       quillkit dump TRANSLATION.stf --with-source SOURCE.stf [--format csv]\n"
    "\n"
    "すべての項目 (番号、名前、テキスト) を、読み込み時の並べ替えの後の\n"
    "順に標準出力に書きます。\n"
    "  tsv   (既定) 見出しの行に続けて、1 行に 番号<TAB>名前<TAB>テキスト。\n"
    "        テキストの \\ とタブ、CR、LF は \\\\, \\t, \\r, \\n と書き (U+0000\n"
    "        は \\0、対のないサロゲートは \\uDXXX)、どの項目も 1 行になり、\n"
    "        何も失われません\n"
    "  csv   表計算ソフト向けの RFC 4180 形式 (UTF-8 の BOM 付き)\n"
    "  json  {\"index\", \"name\", \"text\"} のオブジェクトの配列\n"
    "名前のうちコードページ 932 で表せないバイトは \\xHH、名前の中の\n"
    "\\ は \\\\ と書きます。\n"
    "--with-source では SOURCE の項目ごとに 1 行の CSV で、列は sheet と同じ\n"
    "index,name,source,translation,status,problems,notes,written (番号、\n"
    "名前、原文、訳 (TRANSLATION の同じ名前の項目のテキスト)、状態\n"
    "(TRANSLATION.review の印も)、check が見つけた問題、翻訳者のメモ、書いた\n"
    "訳の印) です。import はこの CSV の訳の列を読み、状態とメモを OUT.review\n"
    "に書きます。\n";

namespace {

int DumpWithSource(const std::string& path, const std::string& sourcePath) {
    UnicodeTable source, translation;
    if (!LoadTables({sourcePath, path}, {&source, &translation})) return 2;
    if (RefuseUncarriedTexts(sourcePath, source, kCsvFormat) || RefuseUncarriedTexts(path, translation, kCsvFormat))
        return 2;
    std::vector<Unit> units;
    std::vector<std::string> notes;
    ReviewFile review;
    if (!LoadReviewFile(path, review)) return 2;
    if (!BuildUnits(source, &translation, units, notes, &review)) return 2;
    std::unique_ptr<UnitWriter> writer = MakeCsvWithSourceWriter();
    Output out;
    writer->Begin(path, out.text);
    for (const Unit& unit : units) {
        writer->Append(unit, out.text);
        out.MaybeFlush();
    }
    writer->End(out.text);
    return FinishOutput(out);
}

}  // namespace

int RunDump(const CommandLine& line) {
    const UnitFormat* format = &kTsvFormat;
    if (const std::string* word = line.Value("--format"))
        if (!(format = FindFormat(*word, true))) return UsageError("dump", "不明な形式 " + *word);
    const std::string& path = line.positional[0];
    if (const std::string* sourcePath = line.Value("--with-source")) {
        if (line.Has("--format") && format != &kCsvFormat)
            return UsageError("dump", "--with-source で書けるのは CSV だけです");
        return DumpWithSource(path, *sourcePath);
    }
    std::unique_ptr<UnitWriter> writer = format->makeWriter();
    Output out;
    Progress progress;
    auto write = [&](const UnicodeEntry& entry) {
        Unit unit;
        unit.index = entry.index;
        unit.name = entry.name;
        unit.target = entry.text;
        writer->Append(unit, out.text);
        out.MaybeFlush();
    };
    // A table saved in order (as writers save them) goes out as it is read;
    // any other is loaded and sorted first. A format that cannot carry every
    // text looks at every text first.
    UnicodeTableStream stream;
    if (!format->uncarried && stream.Open(path.c_str())) {
        writer->Begin(path, out.text);
        UnicodeEntry entry;
        for (size_t i = 0; i < stream.Count(); ++i) {
            if (!stream.Next(entry)) {
                Error(path + ": 読んでいる間にファイルが変わりました");
                return 2;
            }
            write(entry);
            progress.Update("dump", i, stream.Count());
        }
    } else {
        UnicodeTable table;
        if (!LoadTable(path, table)) return 2;
        if (RefuseUncarriedTexts(path, table, *format)) return 2;
        writer->Begin(path, out.text);
        for (size_t i = 0; i < table.Count(); ++i) {
            write(table.Entry(i));
            progress.Update("dump", i, table.Count());
        }
    }
    writer->End(out.text);
    return FinishOutput(out);
}
