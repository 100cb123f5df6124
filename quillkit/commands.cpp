#include "quillkit/commands.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>

#include "common/file_stream.h"
#include "platform/platform.h"
#include "quillkit/checks.h"
#include "quillkit/console.h"
#include "quillkit/formats.h"
#include "quillkit/matching.h"
#include "quillkit/serve/serve_command.h"
#include "quillkit/text_forms.h"
#include "stf/unicode_table.h"

const char kQuillkitVersion[] = "1.0.0";

namespace {

const size_t kFlushSize = 1 << 20;

const char kProgramHelp[] =
    "使い方: quillkit コマンド [引数]\n"
    "\n"
    "STF 文字列テーブルを翻訳する人のための道具です。テキストは UTF-8 で\n"
    "読み書きし、一文字も失いません。\n"
    "\n"
    "コマンド:\n"
    "  dump     テーブルの全項目を TSV、CSV、JSON で書く\n"
    "  import   dump が書いた TSV、CSV、JSON からテーブルを作る\n"
    "  diff     二つのテーブルの間で追加、削除、変更された項目\n"
    "  merge    訳を原文テーブルの新しい版に移す\n"
    "  check    ゲームで表示すると問題になる訳を探す\n"
    "  po       テーブルとその訳の gettext カタログ (PO) を書く\n"
    "  unpo     PO カタログからテーブルを作る\n"
    "  serve    作業台: 全項目をブラウザーで絞り込み、編集する\n"
    "\n"
    "各コマンドの詳しい説明は quillkit コマンド --help、版は\n"
    "quillkit --version で表示します。\n"
    "終了コード: 0 成功、1 違いか問題がある (diff、check)、\n"
    "2 エラーか使い方の誤り。\n";

// --- output and diagnostics ---

// Standard output through one large buffer.
class Output {
public:
    std::string text;
    void MaybeFlush() {
        if (text.size() >= kFlushSize) Flush();
    }
    void Flush() {
        if (!text.empty() && fwrite(text.data(), 1, text.size(), stdout) != text.size()) failed_ = true;
        text.clear();
    }
    // Everything written; false after a write error (a full disk, a closed pipe).
    bool Finish() {
        Flush();
        return fflush(stdout) == 0 && !failed_ && !ferror(stdout);
    }

private:
    bool failed_ = false;
};

void Error(const std::string& message) {
    std::string line = "quillkit: " + message + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
}

int UsageError(const std::string& command, const std::string& message) {
    Error((command.empty() ? "" : command + ": ") + message);
    std::string hint = "説明は 'quillkit " + (command.empty() ? "" : command + " ") + "--help' で表示します。\n";
    fwrite(hint.data(), 1, hint.size(), stderr);
    return 2;
}

// "verb NAME: 45%" on standard error, when it is a terminal and the work has
// taken more than a second; cleared when done.
class Progress {
public:
    Progress() : terminal_(ConsoleErrorIsTerminal()), start_(std::chrono::steady_clock::now()) {}
    ~Progress() { Clear(); }
    void Update(const char* what, size_t done, size_t total) {
        if (!terminal_ || (done & 0xFFFF) != 0) return;
        auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1)) return;
        char line[160];
        int percent = total ? static_cast<int>(done * 100 / total) : 100;
        snprintf(line, sizeof line, "\rquillkit: %.100s %3d%%", what, percent);
        fputs(line, stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        fputs("\r\x1b[K", stderr);
        shown_ = false;
    }

private:
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// --- command lines ---

struct OptionSpec {
    const char* name;    // "--format"
    const char* alias;   // "-o" or null
    bool takesValue;
};

struct CommandLine {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const char* name) const { return values.count(name) || flags.count(name); }
    const std::string* Value(const char* name) const {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
};

// Parses the arguments after the command name; false with a message.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& message) {
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            line.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        const OptionSpec* option = nullptr;
        for (const OptionSpec& s : specs)
            if (name == s.name || (s.alias && name == s.alias)) option = &s;
        if (!option) {
            message = "不明なオプション " + name;
            return false;
        }
        if (!option->takesValue) {
            if (inlineValue) {
                message = std::string(option->name) + " には値を付けられません";
                return false;
            }
            line.flags.insert(option->name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                message = std::string(option->name) + " には値が必要です";
                return false;
            }
            value = args[++i];
        }
        if (line.values.count(option->name)) {
            message = std::string(option->name) + " が二度指定されています";
            return false;
        }
        line.values[option->name] = value;
    }
    return true;
}

// --- files ---

bool LoadTable(const std::string& path, UnicodeTable& table) {
    int result = LoadUnicodeTable(path.c_str(), table);
    if (result == 0) return true;
    Error(path + ": " + UnicodeTableLoadError(result));
    return false;
}

bool WriteEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path) {
    int result = WriteUnicodeEntries(count, entryAt, path.c_str());
    if (result == 0) return true;
    Error(path + ": " + (result == -3   ? "ファイルを作成できません"
                         : result == -5 ? "STF ファイルに入らない大きさの項目があります"
                                        : "書き込みに失敗しました。ファイルは元のままです"));
    return false;
}

bool WriteTable(const UnicodeTable& table, const std::string& path) {
    return WriteEntries(table.Count(), [&](size_t i) { return table.Entry(i); }, path);
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    FileStream file;
    if (!file.Open(path.c_str(), "rb")) {
        Error(path + ": ファイルを開けません");
        return false;
    }
    char buffer[1 << 16];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file.stream)) > 0;) data.append(buffer, got);
    if (ferror(file.stream)) {
        Error(path + ": ファイルを読めません");
        return false;
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    ReplacingFile file;
    bool ok = file.Open(path.c_str()) == 1;
    for (size_t at = 0; ok && at < text.size(); at += 1 << 20) {
        int n = static_cast<int>(std::min<size_t>(text.size() - at, 1 << 20));
        ok = file.Write(text.data() + at, n) == n;
    }
    ok = ok && file.Commit() == 1;
    if (!ok) Error(path + ": ファイルを書けません");
    return ok;
}

// --- TSV pieces of the reports ---

void AppendField(std::string_view utf8, std::string& out) {
    for (char c : utf8) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
}

void AppendIndex(const UnicodeEntry* entry, std::string& out) {
    if (entry) out += std::to_string(entry->index);
}

void AppendText(const UnicodeEntry* entry, std::string& out) {
    if (entry) AppendTsvText(entry->text, out);
}

// Texts that CSV and PO cannot carry: a lone surrogate (broken UTF-16) makes
// the whole file unreadable to other tools, and U+0000 ends a text there.
// Such a table is refused with the entries named, rather than written with
// a character changed.
bool RefuseUncarriedTexts(const std::string& path, const UnicodeTable& table, const char* format) {
    int found = 0;
    for (size_t i = 0; i < table.Count(); ++i) {
        UnicodeEntry entry = table.Entry(i);
        bool lone = HasLoneSurrogate(entry.text);
        if (!lone && entry.text.find(u'\0') == std::u16string_view::npos) continue;
        if (++found <= 5)
            Error(path + ": 番号 " + std::to_string(entry.index) + " (" + NameToUtf8(entry.name) + "): テキストに " +
                  (lone ? "対のないサロゲート (壊れた UTF-16)" : "U+0000") + " があり、" + format + " には入りません");
    }
    if (found == 0) return false;
    Error(path + ": このような項目が " + std::to_string(found) + " 件あります。失わずに書ける TSV か JSON で dump してください");
    return true;
}

bool Pair(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing) {
    if (PairTables(a, b, pairing)) return true;
    Error("メモリーが足りません");
    return false;
}

// --- the commands ---

struct Command {
    const char* name;
    const char* help;
    std::vector<OptionSpec> options;
    size_t minPositional, maxPositional;
    int (*run)(const CommandLine& line);
};

int RunServeCommand(const CommandLine& line) {
    ServeOptions options;
    options.files.table = line.positional[0];
    if (const std::string* source = line.Value("--source")) options.files.source = *source;
    if (const std::string* old = line.Value("--old")) options.files.old = *old;
    if (const std::string* port = line.Value("--port"))
        if (!ParseServePort(*port, &options.port)) return UsageError("serve", "--port には 1 から 65535 までの数を指定してください");
    options.open = !line.Has("--no-open");
    return RunServe(options);
}

int RunDump(const CommandLine& line) {
    TableFormat format = TableFormat::Tsv;
    if (const std::string* word = line.Value("--format"))
        if (!ParseTableFormat(*word, &format)) return UsageError("dump", "不明な形式 " + *word);
    const std::string& path = line.positional[0];
    Output out;
    Progress progress;
    // A table saved in order (as writers save them) goes out as it is read;
    // any other is loaded and sorted first. CSV looks at every text first.
    UnicodeTableStream stream;
    if (format != TableFormat::Csv && stream.Open(path.c_str())) {
        BeginTable(format, out.text);
        UnicodeEntry entry;
        for (size_t i = 0; i < stream.Count(); ++i) {
            if (!stream.Next(entry)) {
                Error(path + ": 読んでいる間にファイルが変わりました");
                return 2;
            }
            AppendTableEntry(format, entry, i == 0, out.text);
            out.MaybeFlush();
            progress.Update("dump", i, stream.Count());
        }
    } else {
        UnicodeTable table;
        if (!LoadTable(path, table)) return 2;
        if (format == TableFormat::Csv && RefuseUncarriedTexts(path, table, "CSV")) return 2;
        BeginTable(format, out.text);
        for (size_t i = 0; i < table.Count(); ++i) {
            AppendTableEntry(format, table.Entry(i), i == 0, out.text);
            out.MaybeFlush();
            progress.Update("dump", i, table.Count());
        }
    }
    EndTable(format, out.text);
    if (!out.Finish()) {
        Error("標準出力に書けません");
        return 2;
    }
    return 0;
}

int RunImport(const CommandLine& line) {
    const std::string& input = line.positional[0];
    TableFormat format;
    if (const std::string* word = line.Value("--format")) {
        if (!ParseTableFormat(*word, &format)) return UsageError("import", "不明な形式 " + *word);
    } else if (!FormatOfPath(input, &format)) {
        return UsageError("import", input + ": 形式を --format tsv|csv|json で指定してください");
    }
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    std::string error;
    if (!ReadTable(format, data, table, error)) {
        Error(input + ":" + error);
        return 2;
    }
    return WriteTable(table, *line.Value("--output")) ? 0 : 2;
}

int RunDiff(const CommandLine& line) {
    UnicodeTable before, after;
    if (!LoadTable(line.positional[0], before) || !LoadTable(line.positional[1], after)) return 2;
    TablePairing pairing;
    if (!Pair(after, before, pairing)) return 2;
    Output out;
    Progress progress;
    bool differ = false;
    auto row = [&](const char* status, const UnicodeEntry* old, const UnicodeEntry* now) {
        const UnicodeEntry* any = now ? now : old;
        out.text += status;
        out.text += '\t';
        AppendIndex(old, out.text);
        out.text += '\t';
        AppendIndex(now, out.text);
        out.text += '\t';
        out.text += NameToUtf8(any->name);
        out.text += '\t';
        AppendText(old, out.text);
        out.text += '\t';
        AppendText(now, out.text);
        out.text += '\n';
        out.MaybeFlush();
        differ = true;
    };
    for (size_t i = 0; i < after.Count(); ++i) {
        progress.Update("diff", i, after.Count());
        int32_t partner = pairing.inB[i];
        const UnicodeEntry now = after.Entry(i);
        if (partner < 0) {
            row("added", nullptr, &now);
            continue;
        }
        const UnicodeEntry old = before.Entry(partner);
        if (old.index != now.index || old.text != now.text) row("changed", &old, &now);
    }
    for (size_t i = 0; i < before.Count(); ++i) {
        const UnicodeEntry old = before.Entry(i);
        if (pairing.inA[i] < 0) row("removed", &old, nullptr);
    }
    if (!out.Finish()) {
        Error("標準出力に書けません");
        return 2;
    }
    return differ ? 1 : 0;
}

int RunMerge(const CommandLine& line) {
    UnicodeTable fresh, translated, old;
    const std::string* oldPath = line.Value("--old");
    if (!LoadTable(line.positional[0], fresh) || !LoadTable(line.positional[1], translated) ||
        (oldPath && !LoadTable(*oldPath, old)))
        return 2;
    TablePairing toTranslated, toOld;
    if (!Pair(fresh, translated, toTranslated) || (oldPath && !Pair(fresh, old, toOld))) return 2;

    Progress progress;
    size_t kept = 0, added = 0, changed = 0, dropped = 0;
    std::string report;
    auto reportRow = [&](const char* status, const UnicodeEntry& entry, const UnicodeEntry* before,
                         const UnicodeEntry* translation) {
        report += status;
        report += '\t';
        report += std::to_string(entry.index);
        report += '\t';
        report += NameToUtf8(entry.name);
        report += '\t';
        AppendTsvText(entry.text, report);
        report += '\t';
        AppendText(before, report);
        report += '\t';
        AppendText(translation, report);
        report += '\n';
    };
    // For each entry of NEW, the entry of TRANSLATED whose text it takes, or
    // -1 to keep its own; the merged table is written from the two.
    std::vector<int32_t> textFrom;
    try {
        textFrom.assign(fresh.Count(), -1);
    } catch (const std::bad_alloc&) {
        Error("メモリーが足りません");
        return 2;
    }
    for (size_t i = 0; i < fresh.Count(); ++i) {
        progress.Update("merge", i, fresh.Count());
        const UnicodeEntry entry = fresh.Entry(i);
        int32_t t = toTranslated.inB[i];
        if (t < 0) {
            ++added;
            reportRow("new", entry, nullptr, nullptr);
        } else {
            const UnicodeEntry translation = translated.Entry(t);
            const UnicodeEntry before = oldPath && toOld.inB[i] >= 0 ? old.Entry(toOld.inB[i]) : entry;
            if (before.text != entry.text) {
                // The source changed since the translation was made: the new
                // text stands until someone looks at it.
                ++changed;
                reportRow("changed", entry, &before, &translation);
            } else {
                textFrom[i] = t;
                ++kept;
            }
        }
    }
    for (int32_t partner : toTranslated.inA)
        if (partner < 0) ++dropped;
    progress.Clear();
    auto merged = [&](size_t i) {
        UnicodeEntry entry = fresh.Entry(i);
        if (textFrom[i] >= 0) entry.text = translated.Text(textFrom[i]);
        return entry;
    };
    if (!WriteEntries(fresh.Count(), merged, *line.Value("--output"))) return 2;
    if (const std::string* reportPath = line.Value("--report"))
        if (!WriteTextFile(*reportPath, "status\tindex\tname\tsource\told source\ttranslation\n" + report)) return 2;
    Output out;
    out.text = "そのまま " + std::to_string(kept) + "、新規 " + std::to_string(added) + "、変更 " +
               std::to_string(changed) + "、削除 " + std::to_string(dropped) + "\n";
    if (!out.Finish()) {
        Error("標準出力に書けません");
        return 2;
    }
    return 0;
}

int RunCheck(const CommandLine& line) {
    UnicodeTable source, translation;
    if (!LoadTable(line.positional[0], source) || !LoadTable(line.positional[1], translation)) return 2;
    TablePairing pairing;
    if (!Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    bool any = false;
    std::vector<CheckProblem> problems;
    auto row = [&](const UnicodeEntry& entry, const CheckProblem& problem) {
        out.text += CheckKindName(problem.kind);
        out.text += '\t';
        out.text += std::to_string(entry.index);
        out.text += '\t';
        out.text += NameToUtf8(entry.name);
        out.text += '\t';
        AppendField(problem.detail, out.text);
        out.text += '\n';
        out.MaybeFlush();
        any = true;
    };
    for (size_t i = 0; i < source.Count(); ++i) {
        progress.Update("check", i, source.Count());
        const UnicodeEntry entry = source.Entry(i);
        if (pairing.inB[i] < 0) {
            row(entry, {CheckKind::MissingInTranslation, "訳にこの名前の項目がありません"});
            continue;
        }
        const UnicodeEntry translated = translation.Entry(pairing.inB[i]);
        problems.clear();
        CheckTranslation(entry.text, translated.text, problems);
        for (const CheckProblem& problem : problems) row(translated, problem);
    }
    for (size_t i = 0; i < translation.Count(); ++i)
        if (pairing.inA[i] < 0)
            row(translation.Entry(i), {CheckKind::MissingInSource, "原文にこの名前の項目がありません"});
    if (!out.Finish()) {
        Error("標準出力に書けません");
        return 2;
    }
    return any ? 1 : 0;
}

// The file name without its directories, for the catalog's header.
std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunPo(const CommandLine& line) {
    UnicodeTable source, translation;
    bool translated = line.positional.size() > 1;
    if (!LoadTable(line.positional[0], source) || (translated && !LoadTable(line.positional[1], translation)))
        return 2;
    if (RefuseUncarriedTexts(line.positional[0], source, "PO カタログ") ||
        (translated && RefuseUncarriedTexts(line.positional[1], translation, "PO カタログ")))
        return 2;
    TablePairing pairing;
    if (translated && !Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    BeginPo(BaseName(line.positional[0]), out.text);
    // A catalog may not hold two messages of one context and source text.
    std::vector<int32_t> repeats = RepeatNumbers(source);
    if (repeats.size() != source.Count()) {
        Error("メモリーが足りません");
        return 2;
    }
    for (size_t i = 0; i < source.Count(); ++i) {
        progress.Update("po", i, source.Count());
        PoMessage message{source.Entry(i), std::u16string_view()};
        if (translated && pairing.inB[i] >= 0) message.translation = translation.Text(pairing.inB[i]);
        AppendPoMessage(message, repeats[i], out.text);
        out.MaybeFlush();
    }
    if (!out.Finish()) {
        Error("標準出力に書けません");
        return 2;
    }
    return 0;
}

int RunUnpo(const CommandLine& line) {
    const std::string& input = line.positional[0];
    std::string data;
    if (!ReadWholeFile(input, data)) return 2;
    UnicodeTable table;
    std::string error;
    if (!ReadPo(data, line.Has("--fill"), table, error)) {
        Error(input + ":" + error);
        return 2;
    }
    return WriteTable(table, *line.Value("--output")) ? 0 : 2;
}

const OptionSpec kHelp{"--help", "-h", false};
const OptionSpec kOutput{"--output", "-o", true};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"dump",
         "使い方: quillkit dump TABLE.stf [--format tsv|csv|json]\n"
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
         "\\ は \\\\ と書きます。\n",
         {{"--format", nullptr, true}}, 1, 1, RunDump},
        {"import",
         "使い方: quillkit import FILE [--format tsv|csv|json] -o OUT.stf\n"
         "\n"
         "dump が書く形式のファイルからテーブルを作ります (見出しの行はなくても\n"
         "かまいません)。項目はファイルの順です。形式は --format で指定しない\n"
         "限り拡張子 (.tsv か .txt、.csv、.json) で決まります。エラーには\n"
         "ファイル名と行番号を示します。\n",
         {{"--format", nullptr, true}, kOutput}, 1, 1, RunImport},
        {"diff",
         "使い方: quillkit diff OLD.stf NEW.stf\n"
         "\n"
         "追加、削除、変更された項目を 1 項目 1 行の TSV で書きます。項目は\n"
         "名前で (同じ名前が複数あるときは名前と番号で) 対応させます:\n"
         "  状態<TAB>旧番号<TAB>新番号<TAB>名前<TAB>旧テキスト<TAB>新テキスト\n"
         "状態は added (追加)、removed (削除)、changed (テキストか番号の変更)。\n"
         "テキストは dump の TSV と同じく書きます。終了コードは、同じ項目を\n"
         "持つテーブルなら 0、違いがあれば 1、エラーなら 2 です。\n",
         {}, 2, 2, RunDiff},
        {"merge",
         "使い方: quillkit merge NEW.stf TRANSLATED.stf [--old OLD.stf] -o OUT.stf\n"
         "                      [--report REPORT.tsv]\n"
         "\n"
         "NEW の項目を OUT に書きます。TRANSLATED に同じ名前の項目があれば、\n"
         "そのテキストを使います。--old (TRANSLATED の訳のもとになった原文の\n"
         "版) を指定すると、OLD と NEW の間で原文が変わった項目は NEW の\n"
         "テキストのままにし、見直しが必要なものとします。\n"
         "「そのまま K、新規 N、変更 C、削除 D」と表示し、--report では作業の\n"
         "要る項目 (新規と変更) をすべて TSV に書きます。OUT は全体を書き\n"
         "終えたときにだけ置き換わります。\n",
         {{"--old", nullptr, true}, {"--report", nullptr, true}, kOutput}, 2, 2, RunMerge},
        {"check",
         "使い方: quillkit check SOURCE.stf TRANSLATION.stf\n"
         "\n"
         "問題ごとに 1 行の TSV を書きます: 種類<TAB>番号<TAB>名前<TAB>詳細。\n"
         "種類:\n"
         "  line-breaks          <br> または改行の数が違う\n"
         "  printf               %s, %d, %1$s などが違う (番号のないものは順も)\n"
         "  placeholders         {0}, {name} などの組が違う\n"
         "  empty                空でないテキストの訳が空\n"
         "  leading-space        先頭の空白が増えたか、なくなった\n"
         "  trailing-space       末尾の空白が増えたか、なくなった\n"
         "  code-page            コードページ 932 で表せない文字がある\n"
         "                       (ANSI のプログラムでは失われます)\n"
         "  missing-translation  原文の名前が訳にない\n"
         "  missing-source       訳の名前が原文にない\n"
         "終了コードは、問題がなければ 0、あれば 1、エラーなら 2 です。\n",
         {}, 2, 2, RunCheck},
        {"po",
         "使い方: quillkit po SOURCE.stf [TRANSLATION.stf] > FILE.po\n"
         "\n"
         "SOURCE の項目ごとに 1 メッセージの gettext カタログ (UTF-8) を\n"
         "書きます: msgctxt は名前、msgid は原文、msgstr は TRANSLATION の\n"
         "同じ名前の項目のテキスト (TRANSLATION がなければ空)、番号は参照\n"
         "\"#: index:N\" に入ります。名前と原文が同じメッセージが重なるときは、\n"
         "msgctxt の名前の後に \"\\#2\"、\"\\#3\" … を付けます。\n",
         {}, 1, 2, RunPo},
        {"unpo",
         "使い方: quillkit unpo FILE.po -o OUT.stf [--fill]\n"
         "\n"
         "po が書き (翻訳ツールで編集され) たカタログからテーブルを作ります。\n"
         "メッセージごとに 1 項目で、番号は参照から、名前は msgctxt から、\n"
         "テキストは msgstr です。--fill では msgstr が空のとき原文 (msgid)\n"
         "を使います。読めるのは UTF-8 のカタログだけです。\n",
         {{"--fill", nullptr, false}, kOutput}, 1, 1, RunUnpo},
        {"serve", kServeUsage,
         {{"--source", nullptr, true}, {"--old", nullptr, true}, {"--port", nullptr, true}, {"--no-open", nullptr, false}},
         1, 1, RunServeCommand},
    };
    return commands;
}

void PrintText(const char* text) {
    fwrite(text, 1, strlen(text), stdout);
    fflush(stdout);
}

}  // namespace

int RunQuillkit(const std::vector<std::string>& arguments) {
    if (arguments.empty()) return UsageError("", "コマンドを指定してください");
    const std::string& first = arguments[0];
    if (first == "--help" || first == "-h" || first == "help") {
        PrintText(kProgramHelp);
        return 0;
    }
    if (first == "--version") {
        std::string line = std::string("quillkit ") + kQuillkitVersion + "\n";
        PrintText(line.c_str());
        return 0;
    }
    for (const Command& command : Commands()) {
        if (first != command.name) continue;
        std::vector<OptionSpec> specs = command.options;
        specs.push_back(kHelp);
        CommandLine line;
        std::string message;
        std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
        if (!ParseCommandLine(rest, specs, line, message)) return UsageError(command.name, message);
        if (line.Has("--help")) {
            PrintText(command.help);
            return 0;
        }
        if (line.positional.size() < command.minPositional) return UsageError(command.name, "ファイルが足りません");
        if (line.positional.size() > command.maxPositional)
            return UsageError(command.name, "ファイルが多すぎます: " + line.positional[command.maxPositional]);
        for (const OptionSpec& option : command.options)
            if (option.takesValue && strcmp(option.name, "--output") == 0 && !line.Has("--output"))
                return UsageError(command.name, "出力ファイルを指定してください (-o OUT.stf)");
        return command.run(line);
    }
    return UsageError("", "不明なコマンド " + first);
}
