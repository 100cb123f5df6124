// The HTTP side of `quillkit serve`: the page and its few requests, on the
// loopback address only, for whoever holds this run's secret.
//
//   GET  /?token=SECRET     the page
//   GET  /api/table?from=F&count=C   entries F to F+C-1 (default: all), with
//                           what the page shows of each
//   GET  /api/changes?since=C   the entries edited or saved since the
//                           table's count of changes was C
//   POST /api/edit          {"entry": N, "text": "..." (or "units": [UTF-16 code units]),
//                           "version": V}: refused with 409 and the entry as
//                           it is when its version is no longer V
//   POST /api/save          {}
//   POST /api/reload        {}: TABLE again from disk, the edits made again
//                           where they do not conflict (Workbench::Reload)
//   POST /api/quit          {}
//   GET  /api/entry?entry=N  what the editing pane shows of entry N: its
//                           old source, notes, limits, problems in full and
//                           its source's placeholders and tags
//   POST /api/mark          {"entry": N, "mark": M, "source": "..."}: entry N's
//                           mark in TABLE.review (needs-review to look at it
//                           again; the mark it replaced comes back, for undo)
//   POST /api/note          {"entry": N, "text": "..."}: entry N's translator's
//                           note in TABLE.review (empty: none)
//   GET  /api/suggestions?entry=N   suggestions for entry N's source, from
//                           the table's own translations and the memories
//   GET  /api/concordance?phrase=P&limit=L   entries and memory units whose
//                           source or translation holds P
//   POST /api/replace       {"edits": [{"entry", "version", "text" (or "units")}...]}:
//                           edits as /api/edit makes them, all at once; the
//                           stale ones refused and told
//
// The requests of a table name it with the query's table=NAME, NAME the
// table's relative name in the project (optional where there is one table;
// anything else, a path too, is refused with 404). The project's own:
//
//   GET  /api/project       every table with its figures and unsaved edits
//   GET  /api/search?q=TEXT   the entries of every table whose source or
//                           translation holds TEXT
//   POST /api/save-all      {}: every table with unsaved edits saved
//
// Every request carries the secret (the query's token, or the header
// X-Quill-Token) and a Host that is this server's own address, both looked
// at before any body is read; changes come only by POST with a JSON body of
// limited size. No request names a file.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quillkit/translation_memory.h"

class Workbench;
class WorkbenchProject;

const char kTokenHeader[] = "X-Quill-Token";
const size_t kLargestRequestBody = 8u << 20;
// A request's head (its line and headers) is refused with 431 beyond these,
// before anything more of it is read.
const size_t kMostRequestHeaders = 100;
const size_t kLargestRequestHead = 64u << 10;

// A secret for this run: 32 random bytes in hex.
std::string MakeServeToken();

class WorkbenchServer {
public:
    // One table.
    WorkbenchServer(Workbench& bench, const std::string& token);
    // Every table of a project; the table requests name theirs (?table=NAME).
    WorkbenchServer(WorkbenchProject& project, const std::string& token);
    ~WorkbenchServer();

    // Binds 127.0.0.1 on port (0: a free one). The port, or -1.
    int Bind(int port);
    // Serves until Stop or the page's Quit; false when it could not serve.
    bool Run();
    void Stop();
    // The time a request has to arrive whole, from its first byte (10 s).
    void SetReceiveLimit(std::chrono::milliseconds limit);
    // How long a connection waits for its next request (5 s).
    void SetIdleLimit(std::chrono::milliseconds limit);
    // The translation memories that suggestions come from besides the
    // table's own translations (--tm); set before Run.
    void UseMemories(std::vector<TranslationMemory> memories);
    // How many connections are served at once (64); set before Run.
    void SetMostConnections(size_t most);
    // The page's address with the secret.
    std::string Address() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    explicit WorkbenchServer(std::unique_ptr<Impl> made);
};
