#include "quillkit/serve/serve_command.h"

#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "quillkit/serve/server.h"

const char kServeUsage[] =
    "Usage: quillkit serve TABLE.stf [--source SOURCE.stf] [--old OLD.stf] [--port N] [--no-open]\n"
    "\n"
    "Opens the translator's workbench: a page in your browser with every entry of\n"
    "TABLE.stf, its source text beside it, a filter, the untranslated entries and\n"
    "the ones with problems picked out, editing with undo, and saving (Ctrl+S).\n"
    "\n"
    "The server listens on 127.0.0.1 only, on a free port unless --port, and\n"
    "answers only the address it prints (with a secret made for this run). It\n"
    "reads only the files named here, writes only TABLE.stf and only when the\n"
    "page saves, and ends on Ctrl+C or the page's Quit button.\n"
    "\n"
    "  --source SOURCE.stf  the table translated from, shown beside each text\n"
    "  --old OLD.stf        the source the translation was made from: entries whose\n"
    "                       source changed since then can be picked out\n"
    "  --port N             listen on port N (1-65535) instead of a free one\n"
    "  --no-open            print the address only; do not open a browser\n";

bool ParseServePort(const std::string& text, int* port) {
    char* end = nullptr;
    long n = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || n < 1 || n > 65535)
        return false;
    *port = static_cast<int>(n);
    return true;
}

int RunServe(const ServeOptions& options) {
    const WorkbenchFiles& files = options.files;
    const int port = options.port;
    Workbench bench;
    std::string message;
    if (bench.Load(files, &message) != 0) {
        fprintf(stderr, "quillkit: %s\n", message.c_str());
        return 2;
    }
    WorkbenchServer server(bench, MakeServeToken());
    if (server.Bind(port) < 0) {
        fprintf(stderr, "quillkit: serve: cannot listen on 127.0.0.1%s\n",
                port ? (":" + std::to_string(port) + " (is the port in use?)").c_str() : "");
        return 2;
    }
    std::string address = server.Address();
    printf("quillkit serve: %zu entries of %s\n"
           "Open this address in your browser (it holds this run's secret):\n  %s\n"
           "Stop with Ctrl+C or the page's Quit button.\n",
           bench.Count(), files.table.c_str(), address.c_str());
    fflush(stdout);
    if (options.open && !PlatformOpenUrl(address.c_str()))
        fprintf(stderr, "quillkit: serve: could not open a browser; open the address above yourself\n");
    if (!server.Run()) {
        fprintf(stderr, "quillkit: serve: the server stopped with an error\n");
        return 2;
    }
    if (bench.UnsavedCount() > 0)
        fprintf(stderr, "quillkit: %s: quit with %zu unsaved edits; the file is as last saved\n", files.table.c_str(),
                bench.UnsavedCount());
    return 0;
}
