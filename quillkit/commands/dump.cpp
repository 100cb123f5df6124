// quillkit dump: a table (or every table of a folder) as TSV, CSV or JSON on standard output.
#include "quillkit/commands/builtin.h"

// The help text of dump, covering the TSV, CSV and JSON forms, the --with-source CSV and folders.
const char kDumpHelp[] =
    "使い方: quillkit dump TABLE.stf [--format tsv|csv|json]\n"
    "       quillkit dump TRANSLATION.stf --with-source SOURCE.stf [--format csv]\n"
    "       quillkit dump FOLDER/ [...]\n"
    "       quillkit dump TRANSLATION/ --with-source SOURCE/ [...]\n"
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
    "に書きます。\n"
    "フォルダーを指定すると、その下の全 .stf の項目を名前の順にテーブルごとに\n"
    "書き、どの形式でも最初の列がテーブル (フォルダーからの相対名、/ 区切り)\n"
    "になります: tsv と csv は見出しが table で始まり、json は各オブジェクトの\n"
    "最初が \"table\" です。--with-source では SOURCE/ の各テーブルを\n"
    "TRANSLATION/ の同じ名前のテーブルと組にします (訳のないテーブルは全項目が\n"
    "未翻訳です)。import はこの形のファイルをフォルダーに戻します。\n";

namespace {

// sets[0] is the source and sets[1] the translation, so in each pair a is a source table and b is
// its translation, or null when the translation has no table of that name; returns 0, or 2 after
// the error is reported.
int DumpWithSource(const std::string& path, const std::string& sourcePath) {
    std::vector<TableSet> sets;
    if (!ListCommandTables("dump", {sourcePath, path}, sets)) return 2;
    // A table of the translation without its source has no rows: there is no source to show.
    std::vector<TablePair> pairs;
    for (const TablePair& pair : PairTableSets(sets[0], sets[1]))
        if (pair.a) pairs.push_back(pair);
    std::vector<UnicodeTable> sources, translations;
    if (!LoadPairedTables(pairs, sources, translations)) return 2;
    // Every table is checked for texts the CSV form cannot carry before the first row is written,
    // so a refusal leaves no partial output.
    for (size_t p = 0; p < pairs.size(); ++p)
        if (RefuseUncarriedTexts(pairs[p].a->path, sources[p], kCsvFormat) ||
            (pairs[p].b && RefuseUncarriedTexts(pairs[p].b->path, translations[p], kCsvFormat)))
            return 2;
    // Review state is read only beside an existing translation; the other slots stay
    // default-constructed.
    std::vector<ReviewFile> reviews(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].b && !LoadReviewFile(pairs[p].b->path, reviews[p])) return 2;
    std::unique_ptr<UnitWriter> writer = MakeCsvWithSourceWriter();
    writer->tableColumn = sets[0].folder;
    Output out;
    Progress progress;
    writer->Begin(path, out.text);
    std::vector<Unit> units;
    std::vector<std::string> notes;
    for (size_t p = 0; p < pairs.size(); ++p) {
        // Progress here counts tables, not entries.
        progress.Update("dump", p, pairs.size());
        // units and notes live outside the loop and are handed to BuildUnits again for each table.
        if (!BuildUnits(sources[p], &translations[p], units, notes, &reviews[p])) return 2;
        for (Unit& unit : units) {
            if (sets[0].folder) unit.table = pairs[p].a->name;
            writer->Append(unit, out.text);
            out.MaybeFlush();
        }
    }
    writer->End(out.text);
    return FinishOutput(out);
}

// Appends one table's entries (named table where not empty); false with the error reported.
bool DumpTable(const std::string& path, const std::string& table, const UnitFormat& format, UnitWriter& writer,
               Output& out, Progress& progress) {
    // In folder mode the progress label carries the table name, as "dump NAME".
    const std::string verb = table.empty() ? "dump" : "dump " + table;
    auto write = [&](const UnicodeEntry& entry) {
        Unit unit;
        unit.index = entry.index;
        unit.name = entry.name;
        unit.target = entry.text;
        unit.table = table;
        writer.Append(unit, out.text);
        out.MaybeFlush();
    };
    // A table saved in order (as writers save them) goes out as it is read;
    // any other is loaded and sorted first. A format that cannot carry every
    // text looks at every text first.
    UnicodeTableStream stream;
    // Streaming is tried only when the format carries every text; if the stream cannot be opened,
    // the table is loaded whole instead, and a failed load ends the dump.
    if (!format.uncarried && stream.Open(path.c_str())) {
        UnicodeEntry entry;
        for (size_t i = 0; i < stream.Count(); ++i) {
            // Next failing before Count entries have been read means the file changed after Open;
            // rows written before that point are not taken back.
            if (!stream.Next(entry)) {
                Error(path + ": 読んでいる間にファイルが変わりました");
                return false;
            }
            write(entry);
            progress.Update(verb.c_str(), i, stream.Count());
        }
        return true;
    }
    UnicodeTable loaded;
    if (!LoadTable(path, loaded)) return false;
    // A true result is a refusal that has already been reported.
    if (RefuseUncarriedTexts(path, loaded, format)) return false;
    for (size_t i = 0; i < loaded.Count(); ++i) {
        write(loaded.Entry(i));
        progress.Update(verb.c_str(), i, loaded.Count());
    }
    return true;
}

}  // namespace

// The format is TSV unless --format names another; with --with-source only CSV is accepted, and
// leaving --format out gives CSV as well, since DumpWithSource writes CSV whatever format holds.
int RunDump(const CommandLine& line) {
    const UnitFormat* format = &kTsvFormat;
    if (const std::string* word = line.Value("--format"))
        if (!(format = FindFormat(*word, true))) return UsageError("dump", "不明な形式 " + *word);
    // positional[0] is read unchecked, so the command line must carry a path.
    const std::string& path = line.positional[0];
    if (const std::string* sourcePath = line.Value("--with-source")) {
        if (line.Has("--format") && format != &kCsvFormat)
            return UsageError("dump", "--with-source で書けるのは CSV だけです");
        return DumpWithSource(path, *sourcePath);
    }
    std::vector<TableSet> sets;
    if (!ListCommandTables("dump", {path}, sets)) return 2;
    const TableSet& set = sets[0];
    std::unique_ptr<UnitWriter> writer = format->makeWriter();
    writer->tableColumn = set.folder;
    Output out;
    Progress progress;
    writer->Begin(path, out.text);
    // A single file passes an empty table name, so no table column is filled; the first table that
    // fails ends the command with 2, after the rows of earlier tables have been appended.
    for (const ProjectTable& table : set.tables)
        if (!DumpTable(table.path, set.folder ? table.name : std::string(), *format, *writer, out, progress))
            return 2;
    writer->End(out.text);
    return FinishOutput(out);
}
