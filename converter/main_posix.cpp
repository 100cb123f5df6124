// quillcast as a command: every argument is one file, as the shell gave it.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/block_list.h"
#include "common/globals.h"
#include "common/messages.h"
#include "converter/batch.h"
#include "platform/posix/cp932.h"

namespace {

// The directory the command was started from, in code page 932; empty when
// it cannot be had.
std::string StartingDirectory() {
    std::vector<char> buffer(4096);
    while (!getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return Utf8ToCp932(buffer.data());
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

}  // namespace

int main(int argc, char** argv) {
    // Relative arguments name files beside the shell, not beside the program,
    // so they are made absolute before the program's directory becomes
    // current, as Explorer hands absolute paths to the Windows program.
    const std::string start = StartingDirectory();
    BlockList arguments;
    bool noMemory = false;
    for (int i = 1; i < argc && !noMemory; ++i) {
        std::string argument = Utf8ToCp932(argv[i]);
        if (!argument.empty() && !IsAbsolute(argument) && !start.empty())
            argument = start + (start.back() == '/' ? "" : "/") + argument;
        noMemory = !arguments.AddString(argument.c_str());
    }

    StartConverter();
    int result;
    if (noMemory) {
        ShowError(kMsgNoMemory);
        result = -2;
    } else {
        result = ConvertArguments(arguments);
    }
    return result & 0xFF;
}
