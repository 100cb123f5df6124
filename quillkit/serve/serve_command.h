// `quillkit serve`: the run of the workbench server, for quillkit's
// command dispatch (which parses the command line).
#pragma once

#include <string>

#include "quillkit/serve/workbench.h"

extern const char kServeUsage[];

struct ServeOptions {
    WorkbenchFiles files;
    int port = 0;       // 0: a free one
    bool open = true;   // open the page in the default browser
    std::vector<std::string> memories;  // --tm: translation memories (TMX) for the suggestions
};

// A --port value: 1 to 65535.
bool ParseServePort(const std::string& text, int* port);

// The page handed to the browser in place of the address: it leads there.
std::string RedirectPage(const std::string& address);

// Loads the files, serves the page until Quit or Ctrl+C. The exit status:
// 0 after Quit, 2 when a table cannot be loaded or the port not taken.
int RunServe(const ServeOptions& options);
