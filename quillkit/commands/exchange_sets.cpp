/*
 * Shared steps for commands that move tables to and from exchange files: listing inputs, choosing
 * one output path per table, refusing outputs that clash by case or would be written over inputs,
 * and writing a set of files that are all started before any is written and then committed
 * together. WriteFilesAsTables drives the reading direction: ExchangeInputs picks each output
 * table, ReadFileBack parses every file on workers into a table plus a review state compared with
 * the review of the table being replaced, and WriteTablesWithReview writes only when no file was
 * refused. Messages are gathered per file and printed afterwards in file order.
 */
#include "quillkit/commands/exchange_sets.h"

#include <map>

#include "common/file_stream.h"
#include "platform/platform.h"
#include "quillkit/review_store.h"
#include "quillkit/project/exchange_files.h"
#include "quillkit/project/file_set.h"
#include "quillkit/project/output_folder.h"

namespace {

// A path counts as a folder when PlatformListDirectory returns nonzero for it; the callback
// ignores every entry, so only the call's result matters.
bool IsFolder(const std::string& path) {
    int none = 0;
    return PlatformListDirectory(path.c_str(), [](void*, const char*, PlatformEntryKind) {}, &none) != 0;
}

// Refuses (reported, true) two names that would be one file of outputs.
bool RefuseClash(const char* command, const std::vector<std::string>& names, const std::vector<std::string>& outputs) {
    // For example, tables Menu.stf and menu.stf would give Menu.po and menu.po, one file on a
    // case-insensitive system; the message names the two inputs at the indices found.
    size_t a, b;
    if (!FindCaseClash(outputs, a, b)) return false;
    UsageError(command, names[a] + " と " + names[b] + " は同じファイル " + outputs[a] +
                            " になります (大文字と小文字を区別しないシステムでは一つです)");
    return true;
}

// A file read back: its table and review state, and what the reading
// found, said afterwards in the order of the files.
struct FileBack {
    UnicodeTable table;
    ReviewFile review;
    std::vector<std::string> messages;
    bool failed = false;
};

// Runs on a worker for one file and touches only its own FileBack, so it prints nothing itself;
// textOf chooses which text of each unit becomes the table text.
void ReadFileBack(const std::string& path, const std::string& output, const UnitFormat& format,
                  const std::function<std::u16string_view(const Unit&)>& textOf, FileBack& back) {
    std::string data, error;
    if (!ReadExchangeFile(path, data, error)) {
        back.messages.push_back(error);
        back.failed = true;
        return;
    }
    // The review state of the table replaced tells which marks the translator cleared.
    ReviewFile before;
    std::string problem, foreign;
    // If the old review state cannot be read, the file is still read and compared against an empty
    // state; a non-empty foreign message is kept as a warning.
    if (!ReadReviewFor(output, nullptr, before, &problem, &foreign)) {
        back.messages.push_back(problem + " (これまでの見直し状態とは比べません)");
        before = ReviewFile();
    } else if (!foreign.empty()) {
        back.messages.push_back(foreign);
    }
    UnitReview review(&before, true);
    UnitSink sink = [&](const Unit& unit, std::string& message) {
        std::u16string_view kept = textOf(unit);
        review.Add(unit, kept);
        if (back.table.Append(unit.index, unit.name, kept)) return true;
        message = "メモリーが足りないか、STF ファイルに入らない長さのテキストです";
        return false;
    };
    if (!format.read(data, sink, error)) {
        back.messages.push_back(path + ":" + error);
        back.failed = true;
        return;
    }
    back.review = review.Take();
}

}  // namespace

// Gathers both folders, every input table and, for each output, the table and its review file,
// then refuses (reported, true) when any output would land on an input; false lets the caller go
// on.
bool RefuseTablesOverInputs(const std::string& input, const std::string* sourcePath, const TableSet& set,
                            const TableSet& source, const std::string& outputFolder,
                            const std::vector<std::string>& outputs) {
    std::vector<std::string> folders = {input}, inputs, written;
    if (sourcePath) folders.push_back(*sourcePath);
    for (const ProjectTable& file : set.tables) inputs.push_back(file.path);
    for (const ProjectTable& table : source.tables) inputs.push_back(table.path);
    for (const std::string& output : outputs) {
        written.push_back(output);
        written.push_back(ReviewFilePath(output));
    }
    std::string error;
    if (!RefuseOutputOverInputs(folders, outputFolder, inputs, written, error))
        return false;
    Error(error);
    return true;
}

// Reads the whole file in 64 KiB chunks and appends to data without clearing it first; ferror
// after the loop turns a short read into a failure even if some bytes were already appended.
bool ReadExchangeFile(const std::string& path, std::string& data, std::string& error) {
    FileStream file;
    if (!file.Open(path.c_str(), "rb")) {
        error = path + ": ファイルを開けません";
        return false;
    }
    char buffer[1 << 16];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, file.stream)) > 0;) data.append(buffer, got);
    if (!ferror(file.stream)) return true;
    error = path + ": ファイルを読めません";
    return false;
}

// For one table the single path is the output, or an empty string when none was given. A folder
// needs an output that is a folder or does not exist yet; each table's relative name gets the
// extension and is placed under it after the case-clash check.
bool ExchangeOutputs(const char* command, const TableSet& set, const std::vector<const ProjectTable*>& tables,
                     const std::string* output, const std::string& extension, std::vector<std::string>& paths) {
    paths.clear();
    if (!set.folder) {
        paths.push_back(output ? *output : std::string());
        return true;
    }
    if (!output) {
        UsageError(command, "フォルダー " + set.root + " のファイルは -o DIR のフォルダーに書きます");
        return false;
    }
    if (PlatformPathExists(output->c_str()) && !IsFolder(*output)) {
        UsageError(command, *output + ": フォルダー " + set.root + " のファイルを書くフォルダーではありません");
        return false;
    }
    std::vector<std::string> names, files;
    for (const ProjectTable* table : tables) {
        names.push_back(table->name);
        files.push_back(WithExtension(table->name, extension));
    }
    if (RefuseClash(command, names, files)) return false;
    for (const std::string& file : files) paths.push_back(PathInFolder(*output, file));
    return true;
}

// files follows sets[0] one for one, and f advances only on pairs with an a side, so this relies
// on PairTableSets giving sets[0]'s tables in their own order. Tables found only in the
// translation are reported and collected into alone; old tables without a source are dropped.
std::vector<ExchangeTables> PairExchangeTables(const std::vector<TableSet>& sets, bool translated, bool withOld,
                                               std::vector<ExchangeTables>* alone) {
    std::vector<ExchangeTables> files;
    for (const ProjectTable& table : sets[0].tables) files.push_back({&table});
    if (alone) alone->clear();
    auto fill = [&](const TableSet& other, const ProjectTable* ExchangeTables::*side) {
        size_t f = 0;
        for (const TablePair& pair : PairTableSets(sets[0], other)) {
            if (pair.a) {
                files[f++].*side = pair.b;
            } else if (side == &ExchangeTables::translation) {
                Error(pair.b->path + ": " + sets[0].root + " にないテーブルです。このテーブルのファイルは書きません");
                if (alone) alone->push_back({nullptr, pair.b});
            }
        }
    };
    if (translated) fill(sets[1], &ExchangeTables::translation);
    if (withOld) fill(sets[2], &ExchangeTables::old);
    // Tables that exist only in the translation get their old table by walking the translation–old
    // pairs in order and matching each alone entry's translation pointer; f advances only on a
    // match.
    if (alone && withOld && !alone->empty()) {
        size_t f = 0;
        for (const TablePair& pair : PairTableSets(sets[1], sets[2]))
            if (f < alone->size() && pair.a == (*alone)[f].translation) (*alone)[f++].old = pair.b;
    }
    return files;
}

bool LoadExchangeTables(const std::vector<ExchangeTables>& files, std::vector<UnicodeTable>& sources,
                        std::vector<UnicodeTable>& translations, std::vector<UnicodeTable>& olds) {
    // All three vectors get files.size() slots, so index f is the same file in each; absent sides
    // keep empty tables.
    for (std::vector<UnicodeTable>* set : {&sources, &translations, &olds}) {
        set->clear();
        set->resize(files.size());
    }
    std::vector<std::string> paths;
    std::vector<UnicodeTable*> tables;
    for (size_t f = 0; f < files.size(); ++f) {
        if (files[f].source) {
            paths.push_back(files[f].source->path);
            tables.push_back(&sources[f]);
        }
        if (files[f].translation) {
            paths.push_back(files[f].translation->path);
            tables.push_back(&translations[f]);
        }
        if (files[f].old) {
            paths.push_back(files[f].old->path);
            tables.push_back(&olds[f]);
        }
    }
    return LoadTables(paths, tables);
}

// A single empty path means no output file was named: write runs once into a default Output, and
// FinishOutput gives the status.
int WriteExchangeFiles(const std::vector<std::string>& paths, const std::function<void(size_t, Output&)>& write) {
    if (paths.size() == 1 && paths[0].empty()) {
        Output out;
        write(0, out);
        return FinishOutput(out);
    }
    // Every file is started before any is written, so that a folder that
    // cannot be made stops the set before the work.
    FileSetWriter files;
    PlatformRaiseOpenFileLimit(paths.size() + 64);  // each file stays open until all are in place
    std::vector<ReplacingFile*> started;
    for (const std::string& path : paths) {
        std::string error;
        started.push_back(files.Add(path, error));
        if (started.back()) continue;
        Error(error + "。何も書きませんでした");
        return 2;
    }
    for (size_t p = 0; p < paths.size(); ++p) {
        Output out(started[p]->file.stream);
        write(p, out);
        if (out.Finish()) continue;
        Error(paths[p] + ": 書き込みに失敗しました。何も書きませんでした");
        return 2;
    }
    std::vector<std::string> replaced, notReplaced;
    // On failure, CommitAll reports which paths were replaced and which were not; the message
    // names the first path not replaced and describes the partial set.
    if (files.CommitAll(replaced, notReplaced)) return 0;
    Error(notReplaced[0] + ": ファイルを置き換えられません。" + DescribeUnfinishedSet(replaced, notReplaced));
    return 2;
}

// Lists the exchange files (one file or a folder of them) and picks the table each one becomes:
// the given output for a single file, or a path under the output for each file of a folder.
bool ExchangeInputs(const char* command, const std::string& input, const std::vector<std::string>& extensions,
                    const std::string& output, const TableSet* source, TableSet& set,
                    std::vector<std::string>& outputs) {
    std::string error;
    outputs.clear();
    if (!ListFilesOfKind(input, extensions, set, error)) {
        Error(error);
        return false;
    }
    if (!set.folder) {
        outputs.push_back(output);
        return true;
    }
    if (PlatformPathExists(output.c_str()) && !IsFolder(output)) {
        UsageError(command, output + ": フォルダー " + input + " から書くテーブルのフォルダーではありません");
        return false;
    }
    // A game made on Windows may name its tables NAME.STF: the catalog NAME.po goes back to that one.
    std::map<std::string, std::string> spelt;
    TableSet there;
    if (IsFolder(output) && ListTables(output, there, error))
        for (const ProjectTable& table : there.tables) spelt.insert({WithExtension(table.name, ".stf"), table.name});
    if (source)
        for (const ProjectTable& table : source->tables) spelt.insert({WithExtension(table.name, ".stf"), table.name});
    std::vector<std::string> names, tables;
    for (const ProjectTable& file : set.tables) {
        names.push_back(file.name);
        const std::string table = WithExtension(file.name, ".stf");
        auto found = spelt.find(table);
        tables.push_back(found == spelt.end() ? table : found->second);
    }
    if (RefuseClash(command, names, tables)) return false;
    for (const std::string& table : tables) outputs.push_back(PathInFolder(output, table));
    return true;
}

int WriteFilesAsTables(const char* command, const CommandLine& line, const UnitFormat& format,
                       const std::vector<std::string>& extensions,
                       const std::function<std::u16string_view(const Unit&)>& textOf) {
    const std::string& input = line.positional[0];
    TableSet set;
    std::vector<std::string> outputs;
    if (!ExchangeInputs(command, input, extensions, *line.Value("--output"), nullptr, set, outputs)) return 2;
    if (set.folder) {
        // A folder is checked against whole input folders, a single file only against its own
        // output and that output's review file.
        if (RefuseTablesOverInputs(input, nullptr, set, TableSet(), *line.Value("--output"), outputs)) return 2;
    } else if (RefuseSameFiles({input}, {outputs[0], ReviewFilePath(outputs[0])})) {
        return 2;
    }
    std::vector<FileBack> backs(outputs.size());
    RunOnWorkers(backs.size(), [&](size_t f) { ReadFileBack(set.tables[f].path, outputs[f], format, textOf, backs[f]); });
    size_t refused = 0;
    for (size_t f = 0; f < backs.size(); ++f) {
        for (const std::string& message : backs[f].messages) Error(message);
        // Every file is checked before anything is written; a single refusal (a failed read, or an
        // empty table without --allow-empty) stops the whole set.
        if (backs[f].failed || RefuseEmptyTable(set.tables[f].path, backs[f].table, line.Has("--allow-empty"))) ++refused;
    }
    if (refused > 0) {
        if (set.folder)
            Error(input + ": 受け付けられないファイルが " + std::to_string(refused) + " 件あるので、何も書きませんでした");
        return 2;
    }
    std::vector<TableToWrite> tables(backs.size());
    for (size_t f = 0; f < backs.size(); ++f) {
        const UnicodeTable& table = backs[f].table;
        // The entry callback refers to backs[f].table, which stays alive through
        // WriteTablesWithReview; the review is moved out instead of copied.
        tables[f] = {outputs[f], table.Count(), [&table](size_t i) { return table.Entry(i); }, std::move(backs[f].review)};
    }
    return WriteTablesWithReview(tables) ? 0 : 2;
}
