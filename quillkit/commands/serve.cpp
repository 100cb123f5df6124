// quillkit serve: the workbench (its server lives in serve/).
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/project.h"
#include "quillkit/serve/serve_command.h"

int RunServeCommand(const CommandLine& line) {
    ServeOptions options;
    // serve SOURCE TRANSLATION (two files or two folders), or serve TABLE [--source SOURCE]
    if (line.positional.size() == 2) {
        if (line.Has("--source"))
            return UsageError("serve", "原文は --source か一つ目のファイルのどちらかで指定してください");
        options.files.source = line.positional[0];
        options.files.table = line.positional[1];
    } else {
        options.files.table = line.positional[0];
        if (const std::string* source = line.Value("--source")) options.files.source = *source;
    }
    if (const std::string* old = line.Value("--old")) options.files.old = *old;
    if (const std::string* port = line.Value("--port"))
        if (!ParseServePort(*port, &options.port)) return UsageError("serve", "--port には 1 から 65535 までの数を指定してください");
    options.open = !line.Has("--no-open");
    options.memories = line.Values("--tm");
    // the limits and skipped kinds of check, found the way check finds them
    // (for folders: quillkit.ini at the top of the translation's, else the source's)
    auto beside = [](const std::string& path) {
        TableSet set;
        std::string ignored;
        ListTables(path, set, ignored);
        return ProjectFileBeside(set);
    };
    std::vector<std::string> besides{beside(options.files.table)};
    if (!options.files.source.empty()) besides.push_back(beside(options.files.source));
    if (!LoadProjectFile(line.Value("--config"), besides, options.files.project)) return 2;
    return RunServe(options);
}
