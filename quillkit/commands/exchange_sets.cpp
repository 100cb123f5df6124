#include "quillkit/commands/exchange_sets.h"

#include "platform/platform.h"
#include "quillkit/project/exchange_files.h"
#include "quillkit/project/file_set.h"

namespace {

bool IsFolder(const std::string& path) {
    int none = 0;
    return PlatformListDirectory(path.c_str(), [](void*, const char*, PlatformEntryKind) {}, &none) != 0;
}

// Refuses (reported, true) two names that would be one file of outputs.
bool RefuseClash(const char* command, const std::vector<std::string>& names, const std::vector<std::string>& outputs) {
    std::string first, second;
    if (!FindCaseClash(outputs, first, second)) return false;
    for (size_t a = 0; a < outputs.size(); ++a)
        for (size_t b = a + 1; b < outputs.size(); ++b)
            if (outputs[a] == first && outputs[b] == second) {
                UsageError(command, names[a] + " と " + names[b] + " は同じファイル " + first +
                                        " になります (大文字と小文字を区別しないシステムでは一つです)");
                return true;
            }
    UsageError(command, first + " と " + second + " は大文字と小文字を区別しないシステムでは同じファイルです");
    return true;
}

}  // namespace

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
    for (const std::string& file : files) paths.push_back(PathBelow(*output, file));
    return true;
}

int WriteExchangeFiles(const std::vector<std::string>& paths, const std::function<void(size_t, Output&)>& write) {
    if (paths.size() == 1 && paths[0].empty()) {
        Output out;
        write(0, out);
        return FinishOutput(out);
    }
    // Every file is started before any is written, so that a folder that
    // cannot be made stops the set before the work.
    FileSetWriter files;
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
    if (files.CommitAll(replaced, notReplaced)) return 0;
    Error(notReplaced[0] + ": ファイルを置き換えられません。" + DescribeUnfinishedSet(replaced, notReplaced));
    return 2;
}

bool ExchangeInputs(const char* command, const std::string& input, const std::vector<std::string>& extensions,
                    const std::string& output, TableSet& set, std::vector<std::string>& outputs) {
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
    std::vector<std::string> names, tables;
    for (const ProjectTable& file : set.tables) {
        names.push_back(file.name);
        tables.push_back(WithExtension(file.name, ".stf"));
    }
    if (RefuseClash(command, names, tables)) return false;
    for (const std::string& table : tables) outputs.push_back(PathBelow(output, table));
    return true;
}
