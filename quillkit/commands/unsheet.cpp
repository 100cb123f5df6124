// quillkit unsheet: a table from the spreadsheet that `sheet` wrote.
#include <map>
#include <optional>
#include <utility>

#include "quillkit/checks/text_checks.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/formats/sheet.h"
#include "quillkit/text_forms.h"

const char kUnsheetHelp[] =
    "使い方: quillkit unsheet FILE.xlsx -o OUT.stf [--source SOURCE.stf]\n"
    "                        [--breaks-as-source] [--fill] [--use-fuzzy]\n"
    "                        [--allow-empty]\n"
    "\n"
    "sheet が書いた (表計算ソフトで訳を入れた) ワークブックの最初のシートから\n"
    "テーブルを作ります。行ごとに 1 項目で、テキストは訳の列です。\n"
    "状態が「要確認」の行と訳が空の行は未翻訳として扱い (--use-fuzzy では\n"
    "要確認の訳も使い、OUT の横の OUT.review に \"needs-review\" と書きます)、\n"
    "テキストは空、--fill では原文です (OUT.review に \"new\" と書きます)。\n"
    "要確認か未翻訳として書いた行の訳が書いたときから変わったか、状態が\n"
    "翻訳済みにされたら、確認済みとして OUT.review に \"reviewed\" と書きます。\n"
    "メモの列は翻訳者のメモとして OUT.review に書きます。\n"
    "--source では、行の原文が SOURCE の同じ番号と名前の項目のテキストと\n"
    "違う行 (別の版のためのシート) を、その行番号を示して拒みます。違いが\n"
    "改行の形だけ (表計算ソフトが保存し直して CR LF を LF にしたもの) か、\n"
    "表計算ソフトの書き換え (0012 → 12 など) に見えるときはそう書きます。\n"
    "--breaks-as-source (--source と使います) では、改行の形だけが違う行も\n"
    "受け付け、原文の改行がすべて同じ形 (CR LF、LF、CR のどれか) なら訳の\n"
    "改行をその形に戻します。\n"
    "表計算ソフトが数値や日付、数式に変えたセルも行番号を示して拒みます。\n"
    "エラーのときは何も書きません。行がひとつもないシートは、--allow-empty\n"
    "がなければ受け付けません。\n";

namespace {

// The text with its line breaks as LF alone.
std::u16string WithLfBreaks(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        out += text[i] == u'\r' ? u'\n' : text[i];
    }
    return out;
}

// The text with every line break in the one form that source uses; as it
// is where the source has no line break or several forms.
std::u16string WithBreaksOf(std::u16string_view source, std::u16string_view text) {
    const int form = LineBreakForms(source);
    if (form != kBreakCrLf && form != kBreakLf && form != kBreakCr) return std::u16string(text);
    const std::u16string_view spelt = form == kBreakCrLf ? u"\r\n" : form == kBreakLf ? u"\n" : u"\r";
    std::u16string out;
    for (char16_t c : WithLfBreaks(text)) {
        if (c == u'\n')
            out += spelt;
        else
            out += c;
    }
    return out;
}

}  // namespace

int RunUnsheet(const CommandLine& line) {
    const std::string& input = line.positional[0];
    const std::string& output = *line.Value("--output");
    const std::string* sourcePath = line.Value("--source");
    const bool breaksAsSource = line.Has("--breaks-as-source");
    if (breaksAsSource && !sourcePath)
        return UsageError("unsheet", "--breaks-as-source は --source SOURCE.stf といっしょに使ってください");
    std::vector<std::string> inputs{input};
    if (sourcePath) inputs.push_back(*sourcePath);
    if (RefuseSameFiles(inputs, {output, ReviewFilePath(output)})) return 2;
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable source;
    if (sourcePath && !LoadTable(*sourcePath, source)) return 2;
    std::map<std::pair<uint32_t, std::string_view>, std::u16string_view> sourceTexts;
    for (size_t i = 0; sourcePath && i < source.Count(); ++i)
        sourceTexts.emplace(std::make_pair(source.Entry(i).index, source.Name(i)), source.Text(i));

    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    UnicodeTable table;
    // Against the state of the table being replaced; the translator's notes
    // come from the sheet where it has their column (one written before it
    // existed leaves them as they were).
    const ReviewFile before = ReviewBefore(output);
    bool memoColumn = true;
    std::optional<UnitReview> review;
    std::string error;
    std::u16string target;
    UnitSink sink = [&](const Unit& read, std::string& message) {
        Unit unit = read;
        if (sourcePath) {
            auto found = sourceTexts.find({unit.index, unit.name});
            if (found == sourceTexts.end()) {
                message = "番号 " + std::to_string(unit.index) + " の " + NameToUtf8(unit.name) + " は " + *sourcePath +
                          " にありません";
                return false;
            }
            const std::u16string_view expected = found->second;
            const bool breaksOnly = expected != unit.source && WithLfBreaks(expected) == WithLfBreaks(unit.source);
            if (expected != unit.source && !(breaksOnly && breaksAsSource)) {
                message = "原文が " + *sourcePath + " のテキストと違います";
                if (breaksOnly)
                    message += ": 改行が " + LineBreakFormNames(LineBreakForms(expected)) + " から " +
                               LineBreakFormNames(LineBreakForms(unit.source)) +
                               " に変わっています (表計算ソフトが保存し直したためです。--breaks-as-source で"
                               "原文の改行に戻して読めます)";
                else if (LooksRetyped(expected, unit.source))
                    message += ": 表計算ソフトが書き換えたセルのようです (\"" + ToUtf8(expected) + "\" → \"" +
                               ToUtf8(unit.source) + "\")";
                else
                    message += " (別の版のシートですか)";
                return false;
            }
            // The row is the source's entry: its text as the source has it,
            // and the translation's breaks in the source's form.
            unit.source = expected;
            if (breaksAsSource) {
                target = WithBreaksOf(expected, unit.target);
                unit.target = target;
            }
        }
        std::u16string_view kept = TextToKeep(unit, fill, useFuzzy);
        // (A comment that came with the entry has no column: it stays.)
        if (const std::string* note = before.Note(NoteKind::Extracted, unit.index, unit.name)) unit.extracted = *note;
        if (!review) review.emplace(&before, memoColumn);
        review->Add(unit, kept);
        if (table.Append(unit.index, unit.name, kept)) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    if (!ReadSheet(data, sink, error, &memoColumn)) {
        // The line of a sheet is its row.
        size_t colon = error.find(": ");
        bool row = colon != std::string::npos && colon > 0 && error.find_first_not_of("0123456789") == colon;
        Error(input + ": " + (row ? error.substr(0, colon) + " 行目" + error.substr(colon) : error));
        return 2;
    }
    if (RefuseEmptyTable(input, table, line.Has("--allow-empty"))) return 2;
    if (!review) review.emplace(&before, true);
    return WriteTableWithReview(table, output, review->Take()) ? 0 : 2;
}
