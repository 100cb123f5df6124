/*
 * Implements the helpers the command files share: a buffered Output that is written out once its
 * text reaches 1 MiB, error and usage messages on standard error, a terminal progress line, and
 * option parsing into a CommandLine. RunTogether runs tasks on threads, and RunOnWorkers,
 * LoadTables and FormatInPieces build on it; they work side by side but report results or write
 * text in a fixed order. The load and write wrappers turn the stf and review_store result codes
 * into messages. The review helpers build Units from a source and a translation, and turn a
 * reader's units back into review records by checking whether the kept text is a view into the
 * unit's target or its source.
 */
#include "quillkit/commands/support.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <exception>
#include <system_error>
#include <thread>

#include "common/file_stream.h"
#include "platform/platform.h"
#include "quillkit/checks.h"
#include "quillkit/console.h"
#include "quillkit/project/exchange_files.h"
#include "quillkit/review_store.h"
#include "quillkit/text_forms.h"

namespace {
const size_t kFlushSize = 1 << 20;
}

void Output::MaybeFlush() {
    if (text.size() >= kFlushSize) Flush();
}

void Output::Flush() {
    // A short write marks the output failed, but the text is still dropped. Later writes go on,
    // and Finish reports the failure once.
    if (!text.empty() && fwrite(text.data(), 1, text.size(), stream_) != text.size()) failed_ = true;
    text.clear();
}

bool Output::Finish() {
    Flush();
    // Also flushes the stdio buffer. A failure in any earlier Flush, in fflush or in the stream's
    // error flag makes the result false.
    return fflush(stream_) == 0 && !failed_ && !ferror(stream_);
}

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

int FinishOutput(Output& out, int status) {
    // The command's own status stands only when every byte reached the output; an output failure
    // overrides it with 2.
    if (out.Finish()) return status;
    Error("標準出力に書けません");
    return 2;
}

// Whether stderr is a terminal is fixed here, and the clock starts here, so the one-second wait
// counts from when the work began.
Progress::Progress() : terminal_(ConsoleErrorIsTerminal()), start_(std::chrono::steady_clock::now()) {}

void Progress::Update(const char* what, size_t done, size_t total) {
    // Only counts that are multiples of 65536 reach Show, so a caller reporting every entry pays a
    // mask test instead of a clock read.
    if ((done & 0xFFFF) == 0) Show(what, done, total);
}

void Progress::Show(const char* what, size_t done, size_t total) {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    // Work that ends within a second shows nothing, so short commands leave no line to clear.
    if (now - start_ < std::chrono::seconds(1)) return;
    char line[160];
    // A total of 0 shows 100%, which avoids a division by zero; done 30000 of 120000 shows 25%.
    int percent = total ? static_cast<int>(done * 100 / total) : 100;
    // The carriage return redraws the same line, and %.100s caps the label so the line fits in the
    // buffer.
    snprintf(line, sizeof line, "\rquillkit: %.100s %3d%%", what, percent);
    fputs(line, stderr);
    shown_ = true;
}

void Progress::Clear() {
    if (!shown_) return;
    // Carriage return, then erase to end of line, so the next stderr output starts on a clean
    // line.
    fputs("\r\x1b[K", stderr);
    shown_ = false;
}

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& message) {
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone '-' and anything not starting with '-' are positional, as is every argument after
        // a bare --.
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
        // Only long options take an inline value: --format=tsv splits at the first '=', while -o=x
        // stays one name and fails as unknown.
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            inlineValue = true;
        }
        const OptionSpec* option = nullptr;
        // The loop does not stop at a match, so when two specs share a name or alias the later
        // spec wins.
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
            // Stored under the spec's name, so an alias and its long name count as one option; a
            // repeated flag is kept once because flags is a set.
            line.flags.insert(option->name);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                message = std::string(option->name) + " には値が必要です";
                return false;
            }
            // The next argument is taken even if it starts with '-', so "-o -x" gives -o the value
            // -x.
            value = args[++i];
        }
        if (option->repeats) {
            line.lists[option->name].push_back(value);
            continue;
        }
        // A single-valued option given twice fails instead of letting the last value win;
        // repeating options never reach this check.
        if (line.values.count(option->name)) {
            message = std::string(option->name) + " が二度指定されています";
            return false;
        }
        line.values[option->name] = value;
    }
    return true;
}

bool LoadTable(const std::string& path, UnicodeTable& table) { return LoadTables({path}, {&table}); }

void RunTogether(const std::vector<std::function<void()>>& tasks) {
    // Each task fills only its own slot, so no lock is needed, and failures can be rethrown in
    // task order afterwards.
    std::vector<std::exception_ptr> failures(tasks.size());
    std::vector<std::thread> threads;
    auto run = [&](size_t t) {
        try {
            tasks[t]();
        } catch (...) {
            failures[t] = std::current_exception();
        }
    };
    threads.reserve(tasks.size());
    // Tasks from 1 on get threads; task 0 runs on the calling thread below.
    for (size_t t = 1; t < tasks.size(); ++t) {
        try {
            // When no thread can be created, the std::thread constructor throws std::system_error
            // and the task runs here, before the next launch.
            threads.emplace_back(run, t);
        } catch (const std::system_error&) {
            run(t);  // no thread to be had: this one does the task
        }
    }
    if (!tasks.empty()) run(0);
    // Every thread is joined before any failure is rethrown, so no task still uses tasks or
    // failures once this function returns.
    for (std::thread& thread : threads) thread.join();
    // Failures are rethrown by task index, not by time: the lowest-numbered failing task's
    // exception wins and the others are dropped.
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

void RunOnWorkers(size_t count, const std::function<void(size_t)>& work) {
    // hardware_concurrency may return 0, hence the floor of 1. A count of 0 gives no tasks, so
    // work is never called.
    const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    // Each fetch-and-add hands out a distinct number, so every n from 0 to count - 1 is taken at
    // most once.
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    // Every task is a copy of the same loop and shares next and failed by reference; these stay
    // valid because RunTogether joins before it returns.
    std::vector<std::function<void()>> tasks(threads, [&] {
        // after a failure the others stop at their next number
        for (size_t n; !failed && (n = next++) < count;) {
            try {
                work(n);
            } catch (...) {
                failed = true;
                // Rethrown so that RunTogether records it for this task; numbers other threads
                // have already taken still finish.
                throw;
            }
        }
    });
    RunTogether(tasks);
}

void FormatInPieces(size_t count, const std::function<void(size_t, std::string&)>& format, Output& out,
                    const char* verb) {
    const size_t kBlock = 4096;  // entries a thread formats before the blocks are written
    // Fewer than 8192 entries run on one thread; otherwise the work uses up to 8 threads, and at
    // least 1 when hardware_concurrency returns 0.
    const size_t threads = count < 2 * kBlock ? 1 : std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // Each thread's text on a cache line of its own: its every append writes the string's size.
    struct alignas(64) Block {
        std::string text;
    };
    std::vector<Block> blocks(threads);
    Progress progress;
    // Each round covers threads * kBlock entries. With count 10000 and 8 threads, task 0 does
    // 0-4095, task 1 does 4096-8191 and task 2 does 8192-9999; tasks 3 to 7 get from = to = 10000
    // and do nothing.
    for (size_t start = 0; start < count; start += kBlock * threads) {
        std::vector<std::function<void()>> tasks;
        for (size_t t = 0; t < threads; ++t)
            tasks.push_back([&, t] {
                // Blocks are reused from round to round, so each task empties its own first; no
                // two tasks touch the same block.
                blocks[t].text.clear();
                const size_t from = std::min(count, start + t * kBlock), to = std::min(count, from + kBlock);
                for (size_t i = from; i < to; ++i) format(i, blocks[t].text);
            });
        RunTogether(tasks);
        // Appending in block order keeps the output in entry order whichever thread finished
        // first; MaybeFlush after each block bounds the buffer.
        for (const Block& block : blocks) {
            out.text += block.text;
            out.MaybeFlush();
        }
        // Passes the round's first entry, not its last, and Update shows it only when start is a
        // multiple of 65536.
        progress.Update(verb, start, count);
    }
}

bool LoadTables(const std::vector<std::string>& paths, const std::vector<UnicodeTable*>& tables) {
    // The tables load side by side; what failed is told afterwards, in order,
    // so that the messages do not depend on which thread was first.
    // A folder's hundreds of tables are loaded by as many threads as there are processors.
    std::vector<int> results(paths.size());
    // Each worker writes only results[t]; tables must hold a pointer for every path.
    RunOnWorkers(paths.size(), [&](size_t t) { results[t] = LoadUnicodeTable(paths[t].c_str(), *tables[t]); });
    bool loaded = true;
    for (size_t t = 0; t < paths.size(); ++t) {
        if (results[t] == 0) continue;
        Error(paths[t] + ": " + UnicodeTableLoadError(results[t]));
        loaded = false;
    }
    return loaded;
}

bool LoadPairedTables(const std::vector<TablePair>& pairs, std::vector<UnicodeTable>& a, std::vector<UnicodeTable>& b) {
    a.clear();
    b.clear();
    // Both vectors are sized before any pointer into them is taken; resizing them afterwards would
    // leave the pointers dangling.
    a.resize(pairs.size());
    b.resize(pairs.size());
    std::vector<std::string> paths;
    std::vector<UnicodeTable*> tables;
    for (size_t p = 0; p < pairs.size(); ++p) {
        // A side the pair lacks is not loaded and stays a default UnicodeTable, so a[p] and b[p]
        // still line up with pairs[p].
        if (pairs[p].a) {
            paths.push_back(pairs[p].a->path);
            tables.push_back(&a[p]);
        }
        if (pairs[p].b) {
            paths.push_back(pairs[p].b->path);
            tables.push_back(&b[p]);
        }
    }
    return LoadTables(paths, tables);
}

bool ListCommandTables(const char* command, const std::vector<std::string>& paths, std::vector<TableSet>& sets) {
    sets.assign(paths.size(), TableSet());
    std::string error;
    for (size_t i = 0; i < paths.size(); ++i) {
        // The first path that cannot be listed is reported and stops the rest.
        if (ListTables(paths[i], sets[i], error)) continue;
        Error(error);
        return false;
    }
    // Each set is compared with the first. A mismatch comes from the paths the user gave, so it is
    // reported with the usage hint.
    for (size_t i = 1; i < sets.size(); ++i) {
        if (SameKindOfSets(sets[0], sets[i], error)) continue;
        UsageError(command, error);
        return false;
    }
    return true;
}

bool LoadCommandTables(const CommandLine& line, UnicodeTable& first, UnicodeTable& second, UnicodeTable& old) {
    // Requires at least one positional argument. second and old are left untouched when no path is
    // given for them.
    std::vector<std::string> paths = {line.positional[0]};
    std::vector<UnicodeTable*> tables = {&first};
    if (line.positional.size() > 1) {
        paths.push_back(line.positional[1]);
        tables.push_back(&second);
    }
    if (const std::string* oldPath = line.Value("--old")) {
        paths.push_back(*oldPath);
        tables.push_back(&old);
    }
    return LoadTables(paths, tables);
}

namespace {
std::string TableWriteError(int result) {
    // Codes -3 and -5 have their own messages; every other nonzero code gets the generic
    // write-failure message.
    return result == -3   ? "ファイルを作成できません"
           : result == -5 ? "STF ファイルに入らない大きさです (読み込めるのは 2 GiB 未満のファイルだけです)。"
                            "ファイルは元のままです"
                          : "書き込みに失敗しました。ファイルは元のままです";
}
}  // namespace

bool WriteEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path) {
    int result = WriteUnicodeEntries(count, entryAt, path.c_str());
    if (result == 0) return true;
    Error(path + ": " + TableWriteError(result));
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
    // Reads in 64 KiB pieces and appends them, so data keeps whatever it held before the call.
    char buffer[1 << 16];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file.stream)) > 0;) data.append(buffer, got);
    // fread returns 0 both at end of file and on an error; ferror tells the two apart.
    if (ferror(file.stream)) {
        Error(path + ": ファイルを読めません");
        return false;
    }
    return true;
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    const bool ok = ReplaceWithText(path, text);
    if (!ok) Error(path + ": ファイルを書けません");
    return ok;
}

bool LoadReviewFile(const std::string& translationPath, ReviewFile& file) {
    std::string message, warning;
    // A warning is reported but does not fail the load; only a read failure does.
    if (!ReadReviewFor(translationPath, nullptr, file, &message, &warning)) {
        Error(message);
        return false;
    }
    if (!warning.empty()) Error(warning);
    return true;
}

bool WriteEntriesWithReview(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path,
                            const ReviewFile& review) {
    PairWriteResult result = WriteTableAndReview(count, entryAt, path, review);
    // A table failure carries a write code and is worded as in WriteEntries; any other failure
    // carries its own message.
    if (result.outcome == PairWrite::Done) return true;
    if (result.outcome == PairWrite::TableFailed)
        Error(path + ": " + TableWriteError(result.tableResult));
    else
        Error(result.message);
    return false;
}

bool WriteTablesWithReview(const std::vector<TableToWrite>& tables) {
    std::string failed;
    PairWriteResult result = WriteTablesAndReviews(tables, &failed);
    if (result.outcome == PairWrite::Done) return true;
    // With more than one table, the message adds that no table was changed, since the tables are
    // put in place together.
    if (result.outcome == PairWrite::TableFailed)
        Error(failed + ": " + TableWriteError(result.tableResult) + (tables.size() > 1 ? "。表はどれも元のままです" : ""));
    else
        Error(result.message);
    return false;
}

bool WriteTableWithReview(const UnicodeTable& table, const std::string& path, const ReviewFile& review) {
    return WriteEntriesWithReview(table.Count(), [&](size_t i) { return table.Entry(i); }, path, review);
}

bool LoadTranslationMemories(const std::vector<std::string>& paths, std::vector<TranslationMemory>& memories) {
    // Cleared first. On a failure the vector keeps the memories read so far, and the call returns
    // false.
    memories.clear();
    for (const std::string& path : paths) {
        std::string data, error;
        if (!ReadWholeFile(path, data)) return false;
        // The memory is added before it is read, so ReadTranslationMemory fills it in place.
        memories.emplace_back(path);
        // The commands that take memories name no languages: those the
        // writers name by default.
        if (!ReadTranslationMemory(data, kDefaultSourceLanguage, kDefaultTargetLanguage, memories.back(), error)) {
            Error(path + ":" + error);
            return false;
        }
        // Not an error: a memory may be empty for now, but one of other
        // languages would only look like one that has nothing to suggest.
        if (memories.back().Count() == 0)
            Error(path + ": " + kDefaultSourceLanguage + " から " + kDefaultTargetLanguage +
                  " への単位がありません (このメモリーからの提案はありません)");
    }
    return true;
}

bool ReadUnitsIntoTable(const UnitFormat& format, const std::string& path, std::string_view data,
                        const std::function<std::u16string_view(const Unit&)>& textOf, bool allowEmpty,
                        UnicodeTable& table) {
    table.Clear();
    std::string error;
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        // A failed Append hands the reader a message and a false return.
        if (table.Append(unit.index, unit.name, textOf(unit))) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    if (!format.read(data, sink, error)) {
        Error(path + ":" + error);
        return false;
    }
    // RefuseEmptyTable returns true when it refuses, so its result is inverted: an empty table
    // fails unless allowEmpty.
    return !RefuseEmptyTable(path, table, allowEmpty);
}

ReviewFile ReviewBefore(const std::string& path) {
    ReviewFile before;
    std::string problem, foreign;
    // An unreadable state file is reported and treated as none, so the command goes on without
    // comparing against it.
    if (!ReadReviewFor(path, nullptr, before, &problem, &foreign)) {
        Error(problem + " (これまでの見直し状態とは比べません)");
        return ReviewFile();
    }
    if (!foreign.empty()) Error(foreign);
    return before;
}

void UnitReview::Add(const Unit& unit, std::u16string_view kept) {
    const std::string name(unit.name);
    // A text kept for a unit the format says has no translation yet is a
    // filler too (a sheet's row left as written).
    const bool untranslated = unit.state == ReviewState::Untranslated;
    // Target and filler are told apart by where kept points, not by its content: a text equal to
    // the target but held in another buffer is not the target.
    const bool target = !kept.empty() && kept.data() == unit.target.data() && !untranslated;
    const bool filled = !kept.empty() && !target && (kept.data() == unit.source.data() || untranslated);
    const ReviewRecord* was = before_ ? before_->Find(unit.index, unit.name) : nullptr;
    // The cases are tried in order and a unit takes at most one: a kept target still needing
    // review, then a filler, then a plainly kept target.
    if (target && unit.state == ReviewState::NeedsReview) {
        // Still to be looked at: the mark as it stood (with the source the translation was made for).
        if (was && was->mark == ReviewMark::NeedsReview)
            records_.push_back(*was);
        else
            records_.push_back({ReviewMark::NeedsReview, unit.index, name, std::u16string(unit.source)});
    } else if (filled) {
        records_.push_back({ReviewMark::New, unit.index, name, std::u16string(kept)});
    } else if (target) {
        // The translator cleared a mark (or the format says reviewed): confirmed for this source.
        const bool cleared = was && (was->mark != ReviewMark::Reviewed || was->source != unit.source) &&
                             !(was->mark == ReviewMark::New && was->source != kept);
        // A target kept with none of these conditions gets no record.
        if (unit.state == ReviewState::Reviewed || cleared ||
            (was && was->mark == ReviewMark::Reviewed && was->source == unit.source))
            records_.push_back({ReviewMark::Reviewed, unit.index, name, std::u16string(unit.source)});
    }
    // With notesCarried, the unit's own comments replace before's notes; otherwise before's notes
    // for the entry are copied.
    if (notesCarried_) {
        if (!unit.comment.empty()) notes_.push_back({NoteKind::Translator, unit.index, name, std::string(unit.comment)});
        if (!unit.extracted.empty())
            notes_.push_back({NoteKind::Extracted, unit.index, name, std::string(unit.extracted)});
    } else if (before_) {
        for (NoteKind kind : {NoteKind::Translator, NoteKind::Extracted})
            if (const std::string* note = before_->Note(kind, unit.index, unit.name))
                notes_.push_back({kind, unit.index, name, *note});
    }
    // Dismissals are carried only when before has some for this entry and this same source.
    if (before_)
        if (const std::vector<std::string>* kinds = before_->DismissedFor(unit.index, unit.name, unit.source))
            dismissals_.push_back({unit.index, name, std::u16string(unit.source), *kinds});
}

ReviewFile UnitReview::Take() {
    return ReviewFile(std::move(records_), std::move(notes_), std::move(dismissals_));
}

void MarkKeptForReview(const Unit& unit, std::u16string_view kept, std::vector<ReviewRecord>& review) {
    // The kept text is a view of the unit's target when the translation is used.
    if (unit.state == ReviewState::NeedsReview && !kept.empty() && kept.data() == unit.target.data())
        review.push_back({ReviewMark::NeedsReview, unit.index, std::string(unit.name), std::u16string(unit.source)});
}

bool RefuseEmptyTable(const std::string& path, const UnicodeTable& table, bool allowEmpty) {
    if (!table.Empty() || allowEmpty) return false;
    Error(path + ": 項目がひとつもありません。空のテーブルを書くには --allow-empty を付けてください");
    return true;
}

bool RefuseSameFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs) {
    // Each output is checked against every input and every earlier output, so each pair of outputs
    // is compared once; only the first clash is reported.
    for (size_t i = 0; i < outputs.size(); ++i) {
        std::vector<std::string> others(inputs);
        others.insert(others.end(), outputs.begin(), outputs.begin() + static_cast<std::ptrdiff_t>(i));
        for (const std::string& other : others) {
            // Matches by PlatformSameFile, not by comparing the strings.
            if (!PlatformSameFile(outputs[i].c_str(), other.c_str())) continue;
            Error(outputs[i] + ": " + other + " と同じファイルには書けません");
            return true;
        }
    }
    return false;
}

bool RefuseCaseClash(const std::string& input, const std::vector<std::string>& paths) {
    size_t a, b;
    // FindCaseClash gives the indices of one clashing pair, and only that pair is reported.
    if (!FindCaseClash(paths, a, b)) return false;
    Error(input + ": テーブル " + paths[a] + " と " + paths[b] +
          " は同じファイルになります (大文字と小文字を区別しないシステムでは一つです)。何も書きませんでした");
    return true;
}

bool RefuseUncarriedTexts(const std::string& path, const UnicodeTable& table, const UnitFormat& format) {
    if (!format.uncarried) return false;
    int found = 0;
    for (size_t i = 0; i < table.Count(); ++i) {
        UnicodeEntry entry = table.Entry(i);
        const char* what = format.uncarried(entry.text);
        if (!what) continue;
        // Only the first five entries are named; the total is given once below.
        if (++found <= 5)
            Error(path + ": 番号 " + std::to_string(entry.index) + " (" + NameToUtf8(entry.name) + "): テキストに " +
                  what + " があり、" + format.title + " には入りません");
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

void AppendField(std::string_view utf8, std::string& out) {
    // The backslash is escaped too, so each escape reads one way only: a tab becomes the two
    // characters \t, while a real backslash followed by t becomes \\t.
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
    // A null entry appends nothing, which leaves an empty TSV field for a side without the entry.
    if (entry) out += std::to_string(entry->index);
}

void AppendText(const UnicodeEntry* entry, std::string& out) {
    if (entry) AppendTsvText(entry->text, out);
}

bool BuildUnits(const UnicodeTable& source, const UnicodeTable* translation, std::vector<Unit>& units,
                std::vector<std::string>& notes, const ReviewFile* review) {
    // An empty review is treated as none, so the units keep their plain translated or untranslated
    // state.
    if (review && review->Empty()) review = nullptr;
    TablePairing pairing;
    if (translation && !Pair(source, *translation, pairing)) return false;
    // units and notes are sized once and never grown, because units keep views into notes[i]. The
    // caller must keep notes and both tables alive while it uses units.
    units.assign(source.Count(), Unit());
    notes.assign(source.Count(), std::string());
    std::vector<CheckProblem> problems;
    for (size_t i = 0; i < source.Count(); ++i) {
        const UnicodeEntry entry = source.Entry(i);
        Unit& unit = units[i];
        unit.index = entry.index;
        unit.name = entry.name;
        unit.source = entry.text;
        // A negative inB[i] means the translation has no entry paired with source entry i.
        if (translation && pairing.inB[i] >= 0) unit.target = translation->Text(pairing.inB[i]);
        unit.state = unit.target.empty() ? ReviewState::Untranslated : ReviewState::Translated;
        if (review) {
            if (const std::string* note = review->Note(NoteKind::Translator, entry.index, entry.name)) unit.comment = *note;
            if (const std::string* note = review->Note(NoteKind::Extracted, entry.index, entry.name)) unit.extracted = *note;
            // A record is looked up only for a unit with a target, so an untranslated unit stays
            // untranslated whatever the review file holds.
            const ReviewRecord* record = unit.target.empty() ? nullptr : review->Find(entry.index, entry.name);
            if (record && record->mark == ReviewMark::New) {
                // Only a "new" record whose recorded text equals the target marks a filler; a
                // "new" record with other text leaves the unit translated.
                if (record->source == unit.target) {
                    unit.target = std::u16string_view();  // merge's filler: no translation
                    unit.state = ReviewState::Untranslated;
                }
            } else if (record && (record->source != entry.text || record->mark == ReviewMark::NeedsReview)) {
                unit.state = ReviewState::NeedsReview;
                if (record->source != entry.text) unit.previousSource = record->source;
            } else if (record) {
                unit.state = ReviewState::Reviewed;
            }
        }
        // Checks run only on units with a target, so untranslated units get no notes.
        if (unit.target.empty()) continue;
        problems.clear();
        CheckTranslation(unit.source, unit.target, problems);
        for (const CheckProblem& problem : problems) {
            if (!notes[i].empty()) notes[i] += '\n';
            notes[i] += std::string(CheckKindName(problem.kind)) + ": " + problem.detail;
        }
        unit.notes = notes[i];
    }
    return true;
}

std::u16string_view TextToKeep(const Unit& unit, bool fill, bool useFuzzy) {
    // For example, a NeedsReview unit with a target and useFuzzy false does not ship: it gives its
    // source with fill, and an empty view without.
    bool ships = unit.state == ReviewState::Translated || unit.state == ReviewState::Reviewed ||
                 (unit.state == ReviewState::NeedsReview && useFuzzy);
    if (ships && !unit.target.empty()) return unit.target;
    return fill ? unit.source : std::u16string_view();
}

namespace {

// The text as ASCII when every unit is in digits, signs, '.', '%', 'E', '/',
// '-' or ':'; empty otherwise.
std::string NumberText(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c > 0x7F || std::string_view("0123456789.+-%Ee/: ").find(static_cast<char>(c)) == std::string_view::npos)
            return std::string();
        out += static_cast<char>(c);
    }
    // A text of signs alone, such as "-" or "/", is not a number and gives empty.
    return out.find_first_of("0123456789") == std::string::npos ? std::string() : out;
}

// The value of a decimal (with a '%' after it with percent), as a whole; false for anything else.
bool DecimalValue(std::string text, bool percent, double* value) {
    // The plain pass and the percent pass accept different texts: a trailing '%' is required in
    // one and refused in the other.
    if (percent != (!text.empty() && text.back() == '%')) return false;
    if (percent) text.pop_back();
    // Fractions, times and texts with spaces are not decimals; "1/2" fails here.
    if (text.empty() || text.find_first_of("/: ") != std::string::npos) return false;
    char* end = nullptr;
    *value = strtod(text.c_str(), &end);
    // strtod must consume the whole text: "1.10" gives 1.1, while "1.2.3" stops early and fails.
    return end == text.c_str() + text.size();
}

bool AllDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool LooksRetyped(std::u16string_view before, std::u16string_view after) {
    if (before == after) return false;
    std::u16string unixBreaks(before);
    // Erases the CR of each CR LF pair, so "a\r\nb" becomes "a\nb" and matches an after with LF
    // breaks.
    for (size_t at; (at = unixBreaks.find(u"\r\n")) != std::u16string::npos;) unixBreaks.erase(at, 1);
    if (unixBreaks == after) return true;
    std::string old = NumberText(before), now = NumberText(after);
    // Checked before the number test because '=' is not a number character: a formula retyped as
    // any number, such as "=1+1" to "2", counts as retyped.
    if (!before.empty() && before[0] == u'=') return !now.empty();
    if (old.empty() || now.empty()) return false;
    double a, b;
    // Tried plain, then with percent, and the first pass where both texts parse decides. "0012"
    // against "12" gives 12 == 12, and "50%" against "50.00%" passes only with percent. An
    // all-digit number retyped in E notation matches within a relative 1e-5, as
    // 12345678901234567890 against 1.23457E+19 does.
    for (bool percent : {false, true})
        if (DecimalValue(old, percent, &a) && DecimalValue(now, percent, &b))
            return a == b || (now.find_first_of("Ee") != std::string::npos && AllDigits(old) &&
                              std::fabs(a - b) <= std::fabs(a) * 1e-5);
    // A fraction or a day and month typed as a date.
    bool dateLike = now.find_first_of("/-") != std::string::npos && now.find_first_of("/-") != now.find_last_of("/-");
    return old.find_first_of("/-") != std::string::npos && DecimalValue(old, false, &a) == false && dateLike;
}
