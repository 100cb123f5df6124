// quillkit unsheet: a table from the spreadsheet that `sheet` wrote.
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "platform/platform.h"
#include "quillkit/checks/text_checks.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/formats/sheet.h"
#include "quillkit/text_forms.h"

const char kUnsheetHelp[] =
    "使い方: quillkit unsheet FILE.xlsx -o OUT.stf [--source SOURCE.stf]\n"
    "                        [--breaks-as-source] [--fill] [--use-fuzzy]\n"
    "                        [--allow-empty]\n"
    "       quillkit unsheet FILE.xlsx -o FOLDER/ [--source SOURCE/] [...]\n"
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
    "がなければ受け付けません。\n"
    "sheet FOLDER/ が書いたシート (最初の列がテーブル) は、-o のフォルダーに\n"
    "テーブルごとに戻します (相対名のとおりに、サブフォルダーも作ります)。\n"
    "--source もフォルダーで、行をそのテーブルの項目と比べます。全テーブルと\n"
    "その見直し状態をそろえてから置き換え、拒まれた行がひとつでもあれば何も\n"
    "書きません。シートにないテーブルはそのままです。\n";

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

// What is wrong with the paths for a sheet of this kind (a folder's, or one
// table's): empty when they fit.
std::string KindMismatch(bool folder, const std::string& output, const TableSet* source, const std::string& input) {
    TableSet outputSet;
    std::string problem;
    if (PlatformPathExists(output.c_str()) && ListTables(output, outputSet, problem) && outputSet.folder != folder)
        return folder ? input + " はフォルダーのシート (テーブルの列のあるもの) です。書き込み先 " + output +
                            " にはフォルダーを指定してください"
                      : input + " にはテーブルの列がありません。フォルダー " + output +
                            " には sheet FOLDER/ が書いたシートを戻せます";
    if (source && source->folder != folder)
        return folder ? "フォルダーのシートの --source にはフォルダーを指定してください: " + source->root
                      : "一つのテーブルのシートの --source にはファイルを指定してください: " + source->root;
    return std::string();
}

// One table written from the sheet: its entries and their review state.
struct ReturnedTable {
    std::string path;
    UnicodeTable table;
    ReviewFile before;
    std::optional<UnitReview> review;
};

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
    // The source's entries by table (its name below the folder; "" for one table).
    TableSet sourceSet;
    std::vector<UnicodeTable> sources;
    std::map<std::string, std::map<std::pair<uint32_t, std::string_view>, std::u16string_view>, std::less<>>
        sourceTexts;
    if (sourcePath) {
        std::vector<TableSet> sets;
        if (!ListCommandTables("unsheet", {*sourcePath}, sets)) return 2;
        sourceSet = std::move(sets[0]);
        std::vector<std::string> paths;
        std::vector<UnicodeTable*> tables;
        sources.resize(sourceSet.tables.size());
        for (size_t t = 0; t < sources.size(); ++t) {
            paths.push_back(sourceSet.tables[t].path);
            tables.push_back(&sources[t]);
        }
        if (!LoadTables(paths, tables)) return 2;
        for (size_t t = 0; t < sources.size(); ++t) {
            auto& texts = sourceTexts[sourceSet.folder ? sourceSet.tables[t].name : std::string()];
            for (size_t i = 0; i < sources[t].Count(); ++i)
                texts.emplace(std::make_pair(sources[t].Entry(i).index, sources[t].Name(i)), sources[t].Text(i));
        }
    }

    const bool fill = line.Has("--fill"), useFuzzy = line.Has("--use-fuzzy");
    // A folder's sheet (its table column) goes back to a folder, a table
    // each; any other is one table.
    bool folder = false;
    std::vector<std::unique_ptr<ReturnedTable>> tables;
    std::map<std::string, size_t, std::less<>> byName;
    // Against the state of the table being replaced; the translator's notes
    // come from the sheet where it has their column (one written before it
    // existed leaves them as they were).
    auto addTable = [&](const std::string& path) {
        tables.push_back(std::make_unique<ReturnedTable>());
        tables.back()->path = path;
        tables.back()->before = ReviewBefore(path);
    };
    addTable(output);
    bool memoColumn = true;
    std::string mismatch;  // a workbook of the other kind than the paths given: a usage error
    std::string error;
    std::u16string target;
    UnitSink sink = [&](const Unit& read, std::string& message) {
        Unit unit = read;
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
        ReturnedTable& into = *tables[t];
        if (sourcePath) {
            const std::string where = folder ? TablePathIn(*sourcePath, std::string(unit.table)) : *sourcePath;
            const std::u16string_view* text = nullptr;
            auto texts = sourceTexts.find(unit.table);
            if (texts != sourceTexts.end()) {
                auto found = texts->second.find({unit.index, unit.name});
                if (found != texts->second.end()) text = &found->second;
            }
            if (!text) {
                message = "番号 " + std::to_string(unit.index) + " の " + NameToUtf8(unit.name) + " は " + where +
                          " にありません";
                return false;
            }
            const std::u16string_view expected = *text;
            const bool breaksOnly = expected != unit.source && WithLfBreaks(expected) == WithLfBreaks(unit.source);
            if (expected != unit.source && !(breaksOnly && breaksAsSource)) {
                message = "原文が " + where + " のテキストと違います";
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
        if (const std::string* note = into.before.Note(NoteKind::Extracted, unit.index, unit.name))
            unit.extracted = *note;
        if (!into.review) into.review.emplace(&into.before, memoColumn);
        into.review->Add(unit, kept);
        if (into.table.Append(unit.index, unit.name, kept)) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    // The kinds are known once the header is read: the first row tells them.
    bool checked = false;
    UnitSink checkedSink = [&](const Unit& unit, std::string& message) {
        if (!checked) {
            checked = true;
            if (folder && tables[0]->table.Empty()) tables.clear();  // the folder itself is no table
            mismatch = KindMismatch(folder, output, sourcePath ? &sourceSet : nullptr, input);
            if (!mismatch.empty()) return false;
        }
        return sink(unit, message);
    };
    if (!ReadSheet(data, checkedSink, error, &memoColumn, &folder)) {
        if (!mismatch.empty()) return UsageError("unsheet", mismatch);
        // The line of a sheet is its row.
        size_t colon = error.find(": ");
        bool row = colon != std::string::npos && colon > 0 && error.find_first_not_of("0123456789") == colon;
        Error(input + ": " + (row ? error.substr(0, colon) + " 行目" + error.substr(colon) : error));
        return 2;
    }
    if (!checked) {
        if (folder) tables.clear();
        mismatch = KindMismatch(folder, output, sourcePath ? &sourceSet : nullptr, input);
        if (!mismatch.empty()) return UsageError("unsheet", mismatch);
    }
    size_t entries = 0;
    for (const auto& returned : tables) entries += returned->table.Count();
    if (entries == 0 && RefuseEmptyTable(input, UnicodeTable(), line.Has("--allow-empty"))) return 2;
    if (folder) {
        std::vector<std::string> outputs, paths;
        for (const auto& returned : tables) {
            outputs.push_back(returned->path);
            outputs.push_back(ReviewFilePath(returned->path));
            paths.push_back(returned->path);
        }
        for (const ProjectTable& table : sourceSet.tables) inputs.push_back(table.path);
        if (RefuseCaseClash(input, paths) || RefuseSameFiles(inputs, outputs)) return 2;
    }
    std::vector<TableToWrite> writes;
    for (const auto& returned : tables) {
        if (!returned->review) returned->review.emplace(&returned->before, true);
        const UnicodeTable& table = returned->table;
        writes.push_back({returned->path, table.Count(), [&table](size_t i) { return table.Entry(i); },
                          returned->review->Take()});
    }
    return WriteTablesWithReview(writes) ? 0 : 2;
}
