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
    "Usage: quillkit COMMAND [ARGUMENTS]\n"
    "\n"
    "The translator's companion for STF string tables. Texts are read and\n"
    "written as UTF-8 and never lose a character.\n"
    "\n"
    "Commands:\n"
    "  dump     every entry of a table as TSV, CSV or JSON\n"
    "  import   a table from TSV, CSV or JSON as dump writes them\n"
    "  diff     the entries added, removed and changed between two tables\n"
    "  merge    carry a translation onto a new version of the source table\n"
    "  check    the problems of a translation that a game would show\n"
    "  po       a gettext catalog (PO) of a table and its translation\n"
    "  unpo     a table from a PO catalog\n"
    "  serve    the workbench: every entry in your browser, to filter and edit\n"
    "\n"
    "quillkit COMMAND --help tells more of each. quillkit --version prints\n"
    "the version.\n"
    "Exit status: 0 success, 1 differences or problems found (diff, check),\n"
    "2 errors and wrong usage.\n";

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
    std::string hint = "Try 'quillkit " + (command.empty() ? "" : command + " ") + "--help'.\n";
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
            message = "unknown option " + name;
            return false;
        }
        if (!option->takesValue) {
            if (inlineValue) {
                message = std::string(option->name) + " takes no value";
                return false;
            }
            line.flags.insert(option->name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                message = std::string(option->name) + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (line.values.count(option->name)) {
            message = std::string(option->name) + " is given twice";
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
    Error(path + ": " + (result == -3   ? "cannot create the file"
                         : result == -5 ? "an entry is too large for an STF file"
                                        : "writing failed; the file is as it was"));
    return false;
}

bool WriteTable(const UnicodeTable& table, const std::string& path) {
    return WriteEntries(table.Count(), [&](size_t i) { return table.Entry(i); }, path);
}

bool ReadWholeFile(const std::string& path, std::string& data) {
    FileStream file;
    if (!file.Open(path.c_str(), "rb")) {
        Error(path + ": cannot open the file");
        return false;
    }
    char buffer[1 << 16];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file.stream)) > 0;) data.append(buffer, got);
    if (ferror(file.stream)) {
        Error(path + ": cannot read the file");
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
    if (!ok) Error(path + ": cannot write the file");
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
        // Most texts hold neither a surrogate nor U+0000: one quick look.
        bool suspect = false;
        for (char16_t u : entry.text) suspect |= u == 0 || (u >= 0xD800 && u <= 0xDFFF);
        if (!suspect) continue;
        bool lone = HasLoneSurrogate(entry.text);
        if (!lone && entry.text.find(u'\0') == std::u16string_view::npos) continue;
        if (++found <= 5)
            Error(path + ": index " + std::to_string(entry.index) + " (" + NameToUtf8(entry.name) + "): the text holds " +
                  (lone ? "a lone surrogate (broken UTF-16)" : "U+0000") + ", which " + format + " cannot carry");
    }
    if (found == 0) return false;
    Error(path + ": " + std::to_string(found) + " such entries; dump them as TSV or JSON, which keep them");
    return true;
}

bool Pair(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing) {
    if (PairTables(a, b, pairing)) return true;
    Error("memory ran out");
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
        if (!ParseServePort(*port, &options.port)) return UsageError("serve", "--port needs a number from 1 to 65535");
    options.open = !line.Has("--no-open");
    return RunServe(options);
}

int RunDump(const CommandLine& line) {
    TableFormat format = TableFormat::Tsv;
    if (const std::string* word = line.Value("--format"))
        if (!ParseTableFormat(*word, &format)) return UsageError("dump", "unknown format " + *word);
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
                Error(path + ": the file changed while it was read");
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
        Error("cannot write standard output");
        return 2;
    }
    return 0;
}

int RunImport(const CommandLine& line) {
    const std::string& input = line.positional[0];
    TableFormat format;
    if (const std::string* word = line.Value("--format")) {
        if (!ParseTableFormat(*word, &format)) return UsageError("import", "unknown format " + *word);
    } else if (!FormatOfPath(input, &format)) {
        return UsageError("import", input + ": name the format with --format tsv|csv|json");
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
        Error("cannot write standard output");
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
        Error("memory ran out");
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
    out.text = "kept " + std::to_string(kept) + ", new " + std::to_string(added) + ", changed " +
               std::to_string(changed) + ", dropped " + std::to_string(dropped) + "\n";
    if (!out.Finish()) {
        Error("cannot write standard output");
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
            row(entry, {CheckKind::MissingInTranslation, "no entry of this name in the translation"});
            continue;
        }
        const UnicodeEntry translated = translation.Entry(pairing.inB[i]);
        problems.clear();
        CheckTranslation(entry.text, translated.text, problems);
        for (const CheckProblem& problem : problems) row(translated, problem);
    }
    for (size_t i = 0; i < translation.Count(); ++i)
        if (pairing.inA[i] < 0)
            row(translation.Entry(i), {CheckKind::MissingInSource, "no entry of this name in the source"});
    if (!out.Finish()) {
        Error("cannot write standard output");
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
    if (RefuseUncarriedTexts(line.positional[0], source, "a PO catalog") ||
        (translated && RefuseUncarriedTexts(line.positional[1], translation, "a PO catalog")))
        return 2;
    TablePairing pairing;
    if (translated && !Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    BeginPo(BaseName(line.positional[0]), out.text);
    // A catalog may not hold two messages of one context and source text.
    std::vector<int32_t> repeats = RepeatNumbers(source);
    if (repeats.size() != source.Count()) {
        Error("memory ran out");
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
        Error("cannot write standard output");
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
         "Usage: quillkit dump TABLE.stf [--format tsv|csv|json]\n"
         "\n"
         "Writes every entry (index, name, text) on standard output, in the\n"
         "table's order after the reader's sort.\n"
         "  tsv   (default) a header line, then index<TAB>name<TAB>text per line;\n"
         "        the text escapes \\\\, \\t, \\r, \\n (and \\0, \\uDXXX for a lone\n"
         "        surrogate), so every entry is one line and nothing is lost\n"
         "  csv   RFC 4180 with a UTF-8 byte order mark, for spreadsheets\n"
         "  json  an array of {\"index\", \"name\", \"text\"} objects\n"
         "A name's bytes that code page 932 does not spell are written \\xHH, a\n"
         "backslash in a name \\\\.\n",
         {{"--format", nullptr, true}}, 1, 1, RunDump},
        {"import",
         "Usage: quillkit import FILE [--format tsv|csv|json] -o OUT.stf\n"
         "\n"
         "Makes a table from a file as dump writes it (the header line is\n"
         "optional), entries in the file's order. The format comes from the\n"
         "extension (.tsv or .txt, .csv, .json) unless --format names it.\n"
         "Errors name the file and the line.\n",
         {{"--format", nullptr, true}, kOutput}, 1, 1, RunImport},
        {"diff",
         "Usage: quillkit diff OLD.stf NEW.stf\n"
         "\n"
         "One TSV line per entry added, removed or changed, entries matched by\n"
         "name (and by index where a name repeats):\n"
         "  status<TAB>old index<TAB>new index<TAB>name<TAB>old text<TAB>new text\n"
         "status is added, removed or changed (text or index). Texts escaped as\n"
         "in dump's TSV. Exit status 0 when the tables hold the same entries,\n"
         "1 when they differ, 2 on error.\n",
         {}, 2, 2, RunDiff},
        {"merge",
         "Usage: quillkit merge NEW.stf TRANSLATED.stf [--old OLD.stf] -o OUT.stf\n"
         "                      [--report REPORT.tsv]\n"
         "\n"
         "Writes NEW's entries to OUT, each with the text of the entry of the\n"
         "same name in TRANSLATED where there is one. With --old (the source\n"
         "version TRANSLATED was made from), an entry whose source text changed\n"
         "between OLD and NEW keeps NEW's text and needs review. Prints\n"
         "\"kept K, new N, changed C, dropped D\"; --report writes every entry\n"
         "that needs work (new or changed) as TSV. OUT is replaced only when\n"
         "it is written whole.\n",
         {{"--old", nullptr, true}, {"--report", nullptr, true}, kOutput}, 2, 2, RunMerge},
        {"check",
         "Usage: quillkit check SOURCE.stf TRANSLATION.stf\n"
         "\n"
         "One TSV line per problem: kind<TAB>index<TAB>name<TAB>detail. Kinds:\n"
         "  line-breaks          a different number of <br> or line breaks\n"
         "  printf               %s, %d, %1$s ... differ (unnumbered ones in order)\n"
         "  placeholders         {0}, {name} ... differ as a set\n"
         "  empty                an empty translation of a non-empty text\n"
         "  leading-space        white space at the start added or lost\n"
         "  trailing-space       white space at the end added or lost\n"
         "  code-page            characters that code page 932 cannot hold\n"
         "                       (the ANSI programs would lose them)\n"
         "  missing-translation  a name of the source missing in the translation\n"
         "  missing-source       a name of the translation missing in the source\n"
         "Exit status 0 without problems, 1 with, 2 on error.\n",
         {}, 2, 2, RunCheck},
        {"po",
         "Usage: quillkit po SOURCE.stf [TRANSLATION.stf] > FILE.po\n"
         "\n"
         "A gettext catalog (UTF-8) with one message per entry of SOURCE:\n"
         "msgctxt the name, msgid the source text, msgstr the text of the\n"
         "TRANSLATION entry of that name (empty without TRANSLATION), and the\n"
         "index in a \"#: index:N\" reference. A message whose name and source\n"
         "text repeat gets \"\\#2\", \"\\#3\" ... after its name in msgctxt.\n",
         {}, 1, 2, RunPo},
        {"unpo",
         "Usage: quillkit unpo FILE.po -o OUT.stf [--fill]\n"
         "\n"
         "Makes a table from a catalog that po wrote (and a translation tool\n"
         "edited): one entry per message, with the index of its reference, the\n"
         "name of its msgctxt and its msgstr as the text; with --fill, the\n"
         "source text (msgid) where msgstr is empty. Only UTF-8 catalogs.\n",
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
    if (arguments.empty()) return UsageError("", "a command is needed");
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
        if (line.positional.size() < command.minPositional) return UsageError(command.name, "a file is missing");
        if (line.positional.size() > command.maxPositional)
            return UsageError(command.name, "too many files: " + line.positional[command.maxPositional]);
        for (const OptionSpec& option : command.options)
            if (option.takesValue && strcmp(option.name, "--output") == 0 && !line.Has("--output"))
                return UsageError(command.name, "the output file is missing (-o OUT.stf)");
        return command.run(line);
    }
    return UsageError("", "unknown command " + first);
}
