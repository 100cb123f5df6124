// quillcast as a command: every argument is one file, as the shell gave it.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/block_list.h"
#include "common/globals.h"
#include "common/messages.h"
#include "converter/batch.h"
#include "platform/posix/cp932.h"

namespace {

const char kVersion[] = "quillcast 1.1\n";

const char kUsage[] =
    "Usage: quillcast [--utf8] FILE...\n"
    "Converts each FILE: an STF file becomes a text file of rows beside it\n"
    "(ui.stf -> ui.txt); a text file of rows becomes one STF file per section.\n"
    "Messages go to standard error; the game directory for %GAME% comes from\n"
    "the environment variable QUILLCAST_GAME_DIR; Log.txt is kept beside the\n"
    "program.\n"
    "\n"
    "  --utf8     write the rows of STF files as UTF-8 (with a byte order mark),\n"
    "             which keeps every character; a row file that starts with the\n"
    "             mark is always read as UTF-8\n"
    "  --help     show this text\n"
    "  --version  show the version\n"
    "  --         the arguments that follow are files, even when they start with -\n"
    "\n"
    "Exit status: 0 all converted, 252 written with losses (the files and the\n"
    "number of entries are listed, Log.txt names the entries), 253 some files\n"
    "failed, 254 or 255 no memory or no file given, 2 a usage error.\n";

const int kUsageError = 2;

// The directory the command was started from, in UTF-8; empty when it
// cannot be had.
std::string StartingDirectory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

}  // namespace

int main(int argc, char** argv) {
    // Options first: a mistyped one converts nothing.
    BatchOptions options;
    options.missingFilesFail = true;
    std::vector<const char*> names;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (onlyFiles || argument[0] != '-' || argument[1] == '\0') {
            names.push_back(argument);
        } else if (strcmp(argument, "--") == 0) {
            onlyFiles = true;
        } else if (strcmp(argument, "--help") == 0) {
            fputs(kUsage, stdout);
            return 0;
        } else if (strcmp(argument, "--version") == 0) {
            fputs(kVersion, stdout);
            return 0;
        } else if (strcmp(argument, kUtf8Switch) == 0) {
            options.utf8Rows = true;
        } else {
            fprintf(stderr, "quillcast: unknown option %s\n%s", argument, kUsage);
            return kUsageError;
        }
    }

    // Relative arguments name files beside the shell, not beside the program,
    // so they are made absolute before the program's directory becomes
    // current, as Explorer hands absolute paths to the Windows program. A
    // name that code page 932 cannot give exactly is refused, never traded
    // for a name that it can.
    const std::string start = StartingDirectory();
    BlockList arguments;
    std::vector<unsigned char> notExact;
    bool noMemory = false;
    for (const char* name : names) {
        std::string path = name;
        bool relative = !path.empty() && path[0] != '/';
        if (relative && !start.empty())
            path = start + (start.back() == '/' ? "" : "/") + path;
        std::string argument;
        bool exact = Utf8ToCp932Exact(path.c_str(), argument) && !(relative && start.empty());
        notExact.push_back(exact ? 0 : 1);
        if (!arguments.AddString(argument.c_str())) {
            noMemory = true;
            break;
        }
    }

    StartConverter();
    int result;
    if (noMemory) {
        ShowError(kMsgNoMemory);
        result = -2;
    } else {
        options.notExact = notExact.data();
        result = ConvertArguments(arguments, options);
    }
    return result & 0xFF;
}
