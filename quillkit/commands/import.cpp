// quillkit import: a table from what dump wrote.
#include <cmath>
#include <cstdlib>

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
    "ためと見えるときはそう書きます。OUT がすでにあれば、同じ名前の項目の\n"
    "テキストが表計算ソフトの書き換え (0012 → 12、1.10 → 1.1、日付、\n"
    "1.23E+19、50% → 50.00%、=1+1 → 2、CR LF → LF) だけで違うとき、\n"
    "その項目を警告します (テーブルは書きます)。\n"
    "項目がひとつもないファイル (空のファイル、見出しだけのもの) は、\n"
    "--allow-empty がなければ受け付けません。OUT は FILE と別のファイルに\n"
    "してください。\n";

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

// The text as ASCII when every unit is in digits, signs, '.', '%', 'E', '/',
// '-' or ':'; empty otherwise.
std::string NumberText(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c > 0x7F || std::string_view("0123456789.+-%Ee/: ").find(static_cast<char>(c)) == std::string_view::npos)
            return std::string();
        out += static_cast<char>(c);
    }
    return out.find_first_of("0123456789") == std::string::npos ? std::string() : out;
}

// The value of a decimal (with a '%' after it with percent), as a whole; false for anything else.
bool DecimalValue(std::string text, bool percent, double* value) {
    if (percent != (!text.empty() && text.back() == '%')) return false;
    if (percent) text.pop_back();
    if (text.empty() || text.find_first_of("/: ") != std::string::npos) return false;
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    return end == text.c_str() + text.size();
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Whether after differs from before only as a spreadsheet retypes a cell:
// 0012 -> 12, 1.10 -> 1.1, 50% -> 50.00%, a long number -> 1.23E+19, 1/2 ->
// a date, =1+1 -> 2, CR LF -> LF. A changed value is a real edit.
bool LooksRetyped(std::u16string_view before, std::u16string_view after) {
    if (before == after) return false;
    std::u16string unixBreaks(before);
    for (size_t at; (at = unixBreaks.find(u"\r\n")) != std::u16string::npos;) unixBreaks.erase(at, 1);
    if (unixBreaks == after) return true;
    std::string old = NumberText(before), now = NumberText(after);
    if (!before.empty() && before[0] == u'=') return !now.empty();
    if (old.empty() || now.empty()) return false;
    double a, b;
    for (bool percent : {false, true})
        if (DecimalValue(old, percent, &a) && DecimalValue(now, percent, &b))
            return a == b || (now.find_first_of("Ee") != std::string::npos && AllDigits(old) &&
                              std::fabs(a - b) <= std::fabs(a) * 1e-5);
    // A fraction or a day and month typed as a date.
    bool dateLike = now.find_first_of("/-") != std::string::npos && now.find_first_of("/-") != now.find_last_of("/-");
    return old.find_first_of("/-") != std::string::npos && DecimalValue(old, false, &a) == false && dateLike;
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
    if (RefuseSameFiles({input}, {output})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    if (!ReadUnitsIntoTable(*format, input, data, [](const Unit& unit) { return unit.target; },
                            line.Has("--allow-empty"), table)) {
        std::string cause = LikelyEncodingCause(data);
        if (!cause.empty()) Error(input + ": " + cause);
        return 2;
    }
    UnicodeTable before;
    TablePairing pairing;
    // The table being replaced is what was dumped; one that does not load is
    // simply replaced, as before.
    if (PlatformPathExists(output.c_str()) && LoadUnicodeTable(output.c_str(), before) == 0 &&
        Pair(table, before, pairing)) {
        int retyped = 0;
        for (size_t i = 0; i < table.Count(); ++i) {
            if (pairing.inB[i] < 0 || !LooksRetyped(before.Text(pairing.inB[i]), table.Text(i))) continue;
            if (++retyped <= 20)
                Error(input + ": 番号 " + std::to_string(table.Entry(i).index) + " (" + NameToUtf8(table.Name(i)) +
                      "): 表計算ソフトが書き換えたテキストのようです: " + Shown(before.Text(pairing.inB[i])) + " → " +
                      Shown(table.Text(i)));
        }
        if (retyped > 0)
            Error(input + ": 書き換えられたようなテキストが " + std::to_string(retyped) +
                  " 件あります。xlsx で編集するには quillkit sheet を使ってください");
    }
    return WriteTable(table, output) ? 0 : 2;
}
