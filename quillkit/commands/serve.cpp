// quillkit serve: the workbench (its server lives in serve/).
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/project.h"
#include "quillkit/serve/serve_command.h"

int RunServeCommand(const CommandLine& line) {
    ServeOptions options;
    options.files.table = line.positional[0];
    if (const std::string* source = line.Value("--source")) options.files.source = *source;
    if (const std::string* old = line.Value("--old")) options.files.old = *old;
    if (const std::string* port = line.Value("--port"))
        if (!ParseServePort(*port, &options.port)) return UsageError("serve", "--port には 1 から 65535 までの数を指定してください");
    options.open = !line.Has("--no-open");
    options.memories = line.Values("--tm");
    // the limits and skipped kinds of check, found the way check finds them
    std::vector<std::string> beside{options.files.table};
    if (!options.files.source.empty()) beside.push_back(options.files.source);
    if (!LoadProjectFile(line.Value("--config"), beside, options.files.project)) return 2;
    return RunServe(options);
}

