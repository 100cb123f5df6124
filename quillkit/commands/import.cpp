// quillkit import: a table from what dump wrote.

#include <cctype>

#include "platform/platform.h"
#include "quillkit/commands/builtin.h"
#include "common/unicode.h"
#include "quillkit/text_forms.h"

const char kImportHelp[] =
    "使い方: quillkit import FILE [--format tsv|csv|json] -o OUT.stf [--allow-empty]\n"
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
    if (header != std::string_view::npos && header > 0 && header <= 9 && line.substr(0, 3) != kUtf8Bom)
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
    // dump --with-source's rows carry their status: the review file is
    // written from it, as unsheet writes it from a sheet's, against the state
    // of the table being replaced (the notes from the CSV where it has their
    // column).
    const size_t statedColumns = format == &kCsvFormat ? CsvWithSourceColumns(data) : 0;
    const bool stated = statedColumns != 0;
    const ReviewFile beforeReview = stated ? ReviewBefore(output) : ReviewFile();
    UnitReview review(&beforeReview, statedColumns == 8);
    UnicodeTable table;
    // Per entry: its line, and what the row alone shows of a spreadsheet's
    // retyping (its form, or a translation that differs from its source
    // column only as a retyped cell does); said once the whole file is read.
    std::vector<size_t> lines;
    std::vector<std::string> seen;
    auto take = [&](const Unit& unit) {
        lines.push_back(unit.line);
        std::string what;
        if (LooksSpreadsheetWritten(unit.target))
            what = Shown(unit.target);
        else if (!unit.source.empty() && LooksRetyped(unit.source, unit.target))
            what = Shown(unit.source) + " (原文の欄) → " + Shown(unit.target);
        else if (LooksSpreadsheetWritten(unit.source))
            what = "原文の欄の " + Shown(unit.source);
        seen.push_back(std::move(what));
        std::u16string_view kept = unit.target;
        if (stated) {
            Unit marked = unit;
            // (A comment that came with the entry has no column: it stays.)
            if (const std::string* note = beforeReview.Note(NoteKind::Extracted, unit.index, unit.name))
                marked.extracted = *note;
            // An entry not translated yet, which dump shows empty, keeps the
            // text it was filled with.
            const ReviewRecord* was = beforeReview.Find(unit.index, unit.name);
            if (kept.empty() && was && was->mark == ReviewMark::New) kept = was->source;
            review.Add(marked, kept);
        }
        return kept;
    };
    if (!ReadUnitsIntoTable(*format, input, data, take, line.Has("--allow-empty"), table)) {
        std::string cause = LikelyEncodingCause(data);
        if (!cause.empty()) Error(input + ": " + cause);
        return 2;
    }
    UnicodeTable before;
    TablePairing pairing;
    // The table being replaced is what was dumped, the best witness of what
    // a text was; one that does not load is simply replaced, as before.
    const bool replacing = PlatformPathExists(output.c_str()) && LoadUnicodeTable(output.c_str(), before) == 0 &&
                           Pair(table, before, pairing);
    size_t retyped = 0;
    for (size_t i = 0; i < table.Count(); ++i) {
        std::string what;
        if (!replacing || pairing.inB[i] < 0)
            what = seen[i];
        else if (LooksRetyped(before.Text(pairing.inB[i]), table.Text(i)))
            what = Shown(before.Text(pairing.inB[i])) + " → " + Shown(table.Text(i));
        if (what.empty()) continue;
        ++retyped;
        Error(input + ":" + std::to_string(lines[i]) + ": 番号 " + std::to_string(table.Entry(i).index) + " (" +
              NameToUtf8(table.Name(i)) + "): 表計算ソフトが書き換えたテキストのようです: " + what);
    }
    if (retyped > 0)
        Error(input + ": 書き換えられたようなテキストが " + std::to_string(retyped) +
              " 件あります。xlsx で編集するには quillkit sheet を使ってください");
    if (stated) return WriteTableWithReview(table, output, review.Take()) ? 0 : 2;
    return WriteTable(table, output) ? 0 : 2;
}
