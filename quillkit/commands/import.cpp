// quillkit import: a table (or a folder of tables) from what dump wrote.

#include <cctype>
#include <map>
#include <memory>

#include "common/file_stream.h"
#include "platform/platform.h"
#include "quillkit/project/exchange_files.h"
#include "quillkit/project/file_set.h"
#include "quillkit/commands/builtin.h"
#include "common/unicode.h"
#include "quillkit/text_forms.h"

const char kImportHelp[] =
    "使い方: quillkit import FILE [--format tsv|csv|json] -o OUT.stf [--allow-empty]\n"
    "       quillkit import FILE -o FOLDER/ [...]\n"
    "\n"
    "dump が書く形式のファイルからテーブルを作ります (見出しの行はなくても\n"
    "かまいません)。項目はファイルの順です。形式は --format で指定しない\n"
    "限り拡張子 (.tsv か .txt、.csv、.json) で決まります。エラーには\n"
    "ファイル名と行番号を示し、読めない先頭が別の文字コードで保存された\n"
    "ためと見えるときはそう書きます。表計算ソフトが書き換えたように見える\n"
    "テキストは、ファイル名と行番号を示してすべて警告します (テーブルは\n"
    "書きます)。OUT がすでにあれば、同じ名前の項目のテキストが書き換え\n"
    "(0012 → 12、1.10 → 1.1、日付、1.23E+19、50% → 50.00%、=1+1 → 2、\n"
    "CR LF → LF) だけで違うもの。OUT がないか、その項目がなければ、行だけで\n"
    "わかるもの: 1.23457E+19 や 2024-01-02 の形のテキストと、dump\n"
    "--with-source の CSV で訳が原文の欄と書き換えだけで違うもの。\n"
    "項目がひとつもないファイル (空のファイル、見出しだけのもの) は、\n"
    "--allow-empty がなければ受け付けません。OUT は FILE と別のファイルに\n"
    "してください。\n"
    "dump FOLDER/ が書いたファイル (最初の列がテーブル) は、-o のフォルダーに\n"
    "テーブルごとに戻します (相対名のとおりに、サブフォルダーも作ります)。\n"
    "各テーブルの項目はファイルの順です。書くのは全テーブルをそろえてから\n"
    "で、拒まれた行がひとつでもあれば何も書きません。テーブルの名前が\n"
    "フォルダーの外を指すもの (..、/ で始まるもの) や .stf でないものは\n"
    "拒みます。テーブルの列のないファイルをフォルダーに、あるファイルを\n"
    "ファイルに戻すことはできません。\n"
    "dump --with-source の CSV では、状態とメモの列を OUT.review に書きます\n"
    "(要確認は \"needs-review\"、確認済みと、要確認か未翻訳として書いた行で\n"
    "訳が変わったか翻訳済みにされたものは \"reviewed\")。\n";

namespace {

// What a file that fails at its start was most likely saved as.
std::string LikelyEncodingCause(std::string_view data) {
    std::string_view start = data.substr(0, std::min<size_t>(data.size(), 200));
    if (start.substr(0, 2) == "\xFF\xFE" || start.substr(0, 2) == "\xFE\xFF" ||
        (start.size() >= 4 && (start[1] == '\0' || start[0] == '\0')))
        return "UTF-16 で保存されたファイルのようです。UTF-8 で保存し直してください";
    if (start.substr(0, 6) == "\xC3\xAF\xC2\xBB\xC2\xBF")
        return "UTF-8 の BOM が Windows-1252 などとして読まれて文字化けしたまま保存されています。"
               "表計算ソフトで文字コードに UTF-8 を選んで開き直してください";
    std::u16string units;
    std::string_view line = start.substr(0, start.find('\n'));
    // The first lines whole (a cut character would look malformed).
    std::string_view lines = data.substr(0, std::min<size_t>(data.size(), 1 << 16));
    if (lines.size() < data.size()) lines = lines.substr(0, lines.rfind('\n') + 1);
    if (!FromUtf8(lines, units))
        return "UTF-8 ではありません (Shift-JIS や Windows-1252 で保存されたファイルのようです)。"
               "UTF-8 で保存し直してください";
    size_t header = line.find("index");
    const bool tableFirst = line.substr(0, 6) == "table\t" || line.substr(0, 6) == "table,";
    if (header != std::string_view::npos && header > 0 && header <= 9 && line.substr(0, 3) != kUtf8Bom && !tableFirst)
        return "見出しの前に読めない文字があります。UTF-8 の BOM が別の文字コードとして読まれて"
               "文字化けしたようです。UTF-8 で開き直して保存してください";
    return std::string();
}

// Whether a text has a form that a spreadsheet writes and a string table
// hardly holds: a number in exponent form (1.23457E+19) or a date as a
// spreadsheet saves one (2024-01-02, 2024/1/2 0:00:00).
bool LooksSpreadsheetWritten(std::u16string_view text) {
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return false;
        ascii += static_cast<char>(c);
    }
    size_t i = 0;
    auto digits = [&](size_t least, size_t most) {
        size_t from = i;
        while (i < ascii.size() && i - from < most && isdigit(static_cast<unsigned char>(ascii[i]))) ++i;
        return i - from >= least;
    };
    auto take = [&](std::string_view marks) {
        if (i >= ascii.size() || marks.find(ascii[i]) == std::string_view::npos) return false;
        ++i;
        return true;
    };
    take("+-");
    if (digits(1, 1) && (!take(".") || digits(1, 20)) && take("Ee") && take("+-") && digits(1, 3) &&
        i == ascii.size())
        return true;
    i = 0;
    if (!digits(4, 4) || !take("-/") || !digits(1, 2) || !take("-/") || !digits(1, 2)) return false;
    if (i == ascii.size()) return true;
    return take(" T") && digits(1, 2) && take(":") && digits(2, 2) && (!take(":") || digits(2, 2)) &&
           i == ascii.size();
}

// A text on one line of a message, escaped as TSV escapes it.
std::string Shown(std::u16string_view text) {
    std::string out = "\"";
    AppendTsvText(text, out);
    return out + "\"";
}

// Whether the rows of dump's file carry the table column (dump of a folder):
// its header in TSV and CSV, its first member in JSON.
bool HasTableColumn(const UnitFormat& format, std::string_view data) {
    if (data.substr(0, 3) == kUtf8Bom) data.remove_prefix(3);
    if (&format == &kTsvFormat) return data.substr(0, 6) == "table\t";
    if (&format == &kCsvFormat) return data.substr(0, 6) == "table,";
    size_t at = 0;
    for (char expected : {'[', '{'}) {
        at = data.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos || data[at] != expected) return false;
        ++at;
    }
    at = data.find_first_not_of(" \t\r\n", at);
    return at != std::string_view::npos && data.substr(at, 7) == "\"table\"";
}

// One table of the output: the entries read for it, and what is told of them.
struct ImportedTable {
    std::string path;
    UnicodeTable table;
    // Per entry: its line, and what the row alone shows of a spreadsheet's
    // retyping (its form, or a translation that differs from its source
    // column only as a retyped cell does); said once the whole file is read.
    std::vector<size_t> lines;
    std::vector<std::string> seen;
    ReviewFile before;
    std::unique_ptr<UnitReview> review;
};

// Writes the tables alone (their review files left as they are) as one set.
bool WriteTablesAlone(const std::vector<std::unique_ptr<ImportedTable>>& tables) {
    FileSetWriter set;
    std::string error;
    for (const auto& imported : tables) {
        ReplacingFile* file = set.Add(imported->path, error);
        if (!file) {
            Error(error);
            return false;
        }
        const UnicodeTable& table = imported->table;
        int result = WriteUnicodeEntriesInto(table.Count(), [&](size_t i) { return table.Entry(i); }, *file);
        if (result == 0) continue;
        Error(imported->path + ": " +
              (result == -5 ? "STF ファイルに入らない大きさです (読み込めるのは 2 GiB 未満のファイルだけです)。"
                              "ファイルは元のままです"
                            : "書き込みに失敗しました。ファイルは元のままです"));
        return false;
    }
    std::vector<std::string> replaced, notReplaced;
    if (set.CommitAll(replaced, notReplaced)) return true;
    Error((notReplaced.empty() ? std::string() : notReplaced[0] + ": ") + "書き込みに失敗しました。" +
          DescribeUnfinishedSet(replaced, notReplaced));
    return false;
}

}  // namespace

int RunImport(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const UnitFormat* format;
    if (const std::string* word = line.Value("--format")) {
        if (!(format = FindFormat(*word, true))) return UsageError("import", "不明な形式 " + *word);
    } else if (!(format = FormatOfPath(input, true))) {
        return UsageError("import", input + ": 形式を --format " + TableFormatWords() + " で指定してください");
    }
    const std::string& output = *line.Value("--output");
    if (RefuseSameFiles({input}, {output, ReviewFilePath(output)})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    // The rows of a folder (dump FOLDER/) go back to a folder, each table
    // named by its row; any other file is one table.
    const bool folder = HasTableColumn(*format, data);
    TableSet outputSet;
    std::string problem;
    if (PlatformPathExists(output.c_str()) && ListTables(output, outputSet, problem) && outputSet.folder != folder)
        return UsageError("import", folder ? input + " にはテーブルの列があります。書き込み先 " + output +
                                                 " にはフォルダーを指定してください"
                                           : input + " にはテーブルの列がありません。フォルダー " + output +
                                                 " には dump FOLDER/ が書いたファイル (テーブルの列のあるもの) を"
                                                 "戻せます");
    // dump --with-source's rows carry their status: the review file is
    // written from it, as unsheet writes it from a sheet's, against the state
    // of the table being replaced (the notes from the CSV where it has their
    // column).
    const size_t statedColumns = format == &kCsvFormat ? CsvWithSourceColumns(data) : 0;
    const bool stated = statedColumns != 0;
    std::vector<std::unique_ptr<ImportedTable>> tables;
    std::map<std::string, size_t, std::less<>> byName;
    auto addTable = [&](const std::string& path) {
        tables.push_back(std::make_unique<ImportedTable>());
        ImportedTable& added = *tables.back();
        added.path = path;
        if (stated) added.before = ReviewBefore(path);
        added.review = std::make_unique<UnitReview>(&added.before, statedColumns == 8);
    };
    if (!folder) addTable(output);
    UnitSink take = [&](const Unit& unit, std::string& message) {
        if (folder != !unit.table.empty()) {
            message = folder ? "テーブルがありません" : "この項目にだけテーブルがあります (最初の項目から必要です)";
            return false;
        }
        size_t t = 0;
        if (folder) {
            auto found = byName.find(unit.table);
            if (found == byName.end()) {
                const std::string name(unit.table);
                if (!CheckTableName(name, message)) return false;
                found = byName.emplace(name, tables.size()).first;
                addTable(TablePathIn(output, name));
            }
            t = found->second;
        }
        ImportedTable& into = *tables[t];
        into.lines.push_back(unit.line);
        std::string what;
        if (LooksSpreadsheetWritten(unit.target))
            what = Shown(unit.target);
        else if (!unit.source.empty() && LooksRetyped(unit.source, unit.target))
            what = Shown(unit.source) + " (原文の欄) → " + Shown(unit.target);
        else if (LooksSpreadsheetWritten(unit.source))
            what = "原文の欄の " + Shown(unit.source);
        into.seen.push_back(std::move(what));
        std::u16string_view kept = unit.target;
        if (stated) {
            Unit marked = unit;
            // (A comment that came with the entry has no column: it stays.)
            if (const std::string* note = into.before.Note(NoteKind::Extracted, unit.index, unit.name))
                marked.extracted = *note;
            // An entry not translated yet, which dump shows empty, keeps the
            // text it was filled with.
            const ReviewRecord* was = into.before.Find(unit.index, unit.name);
            if (kept.empty() && was && was->mark == ReviewMark::New) kept = was->source;
            into.review->Add(marked, kept);
        }
        if (into.table.Append(unit.index, unit.name, kept)) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    std::string error;
    const bool read = format->read(data, take, error);
    if (!read) Error(input + ":" + error);
    size_t entries = 0;
    for (const auto& imported : tables) entries += imported->table.Count();
    if (!read || (entries == 0 && RefuseEmptyTable(input, UnicodeTable(), line.Has("--allow-empty")))) {
        std::string cause = LikelyEncodingCause(data);
        if (!cause.empty()) Error(input + ": " + cause);
        return 2;
    }
    if (folder) {
        std::vector<std::string> outputs, paths;
        for (const auto& imported : tables) {
            outputs.push_back(imported->path);
            outputs.push_back(ReviewFilePath(imported->path));
            paths.push_back(imported->path);
        }
        if (RefuseCaseClash(input, paths) || RefuseSameFiles({input}, outputs)) return 2;
    }
    size_t retyped = 0;
    for (const auto& imported : tables) {
        const UnicodeTable& table = imported->table;
        UnicodeTable before;
        TablePairing pairing;
        // The table being replaced is what was dumped, the best witness of what
        // a text was; one that does not load is simply replaced, as before.
        const std::string& path = imported->path;
        const bool replacing = PlatformPathExists(path.c_str()) && LoadUnicodeTable(path.c_str(), before) == 0 &&
                               Pair(table, before, pairing);
        for (size_t i = 0; i < table.Count(); ++i) {
            std::string what;
            if (!replacing || pairing.inB[i] < 0)
                what = imported->seen[i];
            else if (LooksRetyped(before.Text(pairing.inB[i]), table.Text(i)))
                what = Shown(before.Text(pairing.inB[i])) + " → " + Shown(table.Text(i));
            if (what.empty()) continue;
            ++retyped;
            Error(input + ":" + std::to_string(imported->lines[i]) + ": 番号 " + std::to_string(table.Entry(i).index) +
                  " (" + NameToUtf8(table.Name(i)) + "): 表計算ソフトが書き換えたテキストのようです: " + what);
        }
    }
    if (retyped > 0)
        Error(input + ": 書き換えられたようなテキストが " + std::to_string(retyped) +
              " 件あります。xlsx で編集するには quillkit sheet を使ってください");
    if (!stated) return WriteTablesAlone(tables) ? 0 : 2;
    std::vector<TableToWrite> writes;
    for (const auto& imported : tables) {
        const UnicodeTable& table = imported->table;
        writes.push_back({imported->path, table.Count(), [&table](size_t i) { return table.Entry(i); },
                          imported->review->Take()});
    }
    return WriteTablesWithReview(writes) ? 0 : 2;
}
