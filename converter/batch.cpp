#include "converter/batch.h"

#include <cstdio>

#include "common/globals.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "platform/platform.h"
#include "stf/program_profile.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The first byte equal to stop, stepping over double-byte characters, or the
// text's NUL.
char* FindStop(char* p, char stop) {
    while (*p && *p != stop) {
        if (IsSjisLeadByte(static_cast<unsigned char>(*p)) && p[1])
            ++p;
        ++p;
    }
    return p;
}

}  // namespace

int SplitCommandLine(TextBuffer& commandLine, BlockList& arguments) {
    if (!commandLine.data)
        return 1;
    char* p = commandLine.data;
    for (int counter = 0;; ++counter) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return 1;
        char* start = p;
        char* end;
        if (*p == '"') {
            start = p + 1;
            end = FindStop(start, '"');
        } else {
            end = FindStop(start, ' ');
        }
        // The quote or space that ends the argument is consumed with it.
        p = *end ? end + 1 : end;
        *end = '\0';
        if (counter > 0 && !arguments.AddString(start))
            return 0;
    }
}

int FileExists(const char* path) {
    return path && *path && PlatformPathExists(path) ? 1 : 0;
}

void StartConverter() {
    SetProgramProfile(kConverterProfile);
    SplitModulePath(PlatformModuleHandle(), g_moduleDir, nullptr);
    PlatformSetCurrentDirectory(g_moduleDir);
    ReadGameDirectory();
    PlatformDeleteFile(kLogFileName);
}

int ConvertArguments(const BlockList& arguments) {
    if (arguments.count < 1) {
        // There is no command to name; the line after "command=" stays empty.
        char message[kPathBufferSize];
        snprintf(message, sizeof message, kMsgBadCommandLine, "");
        ShowError(message);
        return -1;
    }
    TextBuffer failedFiles;
    bool anyFailed = false;
    for (int i = 0; i < arguments.count; ++i) {
        const char* argument = arguments.GetAt(i);
        if (!FileExists(argument) || ConvertFile(argument) == 0)
            continue;
        anyFailed = true;
        failedFiles.AppendString(argument);
        failedFiles.AppendString("\n");
    }
    if (anyFailed) {
        // Without memory for the list the report still says that files failed.
        failedFiles.AppendString(kMsgFilesFailed);
        ShowError(failedFiles.length > 0 ? failedFiles.Text() : kMsgFilesFailed);
        return -3;
    }
    ShowNotice(kMsgFinished);
    return 0;
}

int RunCommandLine(const char* commandLine) {
    BlockList arguments;
    {
        TextBuffer copy;
        int length = TextLength(commandLine);
        if (length > 0 && !copy.Set(commandLine, length)) {
            ShowError(kMsgNoMemory);
            return -1;
        }
        if (!SplitCommandLine(copy, arguments)) {
            ShowError(kMsgNoMemory);
            return -2;
        }
    }
    return ConvertArguments(arguments);
}
