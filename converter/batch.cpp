#include "converter/batch.h"

#include <cstdio>
#include <cstring>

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

const char kUtf8Switch[] = "--utf8";

void StartConverter() {
    SetProgramProfile(kConverterProfile);
    SplitModulePath(PlatformModuleHandle(), g_moduleDir, nullptr);
    // A directory that cannot be had exactly, or made current, is no place
    // for the log: no Log.txt of another directory is deleted or written.
    g_moduleDirUnusable = !g_moduleDir[0] || !PlatformSetCurrentDirectory(g_moduleDir);
    SetLogDirectory(g_moduleDirUnusable ? "" : g_moduleDir);
    ReadGameDirectory();
    if (g_logPath[0])
        PlatformDeleteFile(g_logPath);
}

namespace {

// Appends one line of the final report: the format filled with the argument
// (and a count), then a line feed.
void AppendReportLine(TextBuffer& report, const char* format, const char* argument, int count) {
    int length = snprintf(nullptr, 0, format, argument, count);
    TextBuffer line;
    if (length > 0 && line.Resize(length, 0)) {
        snprintf(line.data, static_cast<size_t>(length) + 1, format, argument, count);
        report.Append(line.data, length);
    }
    report.AppendString("\n");
}

}  // namespace

int ConvertArguments(const BlockList& arguments, const BatchOptions& options) {
    if (arguments.count < 1) {
        // There is no command to name; the line after "command=" stays empty.
        char message[kPathBufferSize];
        snprintf(message, sizeof message, kMsgBadCommandLine, "");
        ShowError(message);
        return -1;
    }
    TextBuffer failedFiles;
    TextBuffer lossyFiles;
    // One file written by two sections keeps the first one's rows.
    WrittenFiles written;
    bool anyFailed = false;
    bool anyLossy = false;
    for (int i = 0; i < arguments.count; ++i) {
        const char* argument = arguments.GetAt(i);
        int lost = 0;
        if (options.notExact && options.notExact[i]) {
            ShowPathNotShiftJis(argument);
        } else if (!FileExists(argument)) {
            // An empty argument names no file to report.
            if (!options.missingFilesFail || !argument || !*argument)
                continue;
            ShowBadArgument(argument);
        } else {
            // A file that failed in one section may have been written with
            // losses in another: it is listed under both.
            int result = ConvertFile(argument, options.utf8Rows, &lost, &written);
            if (lost > 0) {
                anyLossy = true;
                AppendReportLine(lossyFiles, kMsgLossyFile, argument, lost);
            }
            if (result == 0)
                continue;
        }
        anyFailed = true;
        failedFiles.AppendString(argument);
        failedFiles.AppendString("\n");
    }
    if (anyFailed || anyLossy) {
        // Failures first, then the files written with losses, each list with
        // its closing sentence. Without memory for the lists the report still
        // says what happened.
        TextBuffer report;
        if (anyFailed) {
            report.Append(failedFiles.data, failedFiles.length);
            report.AppendString(kMsgFilesFailed);
        }
        if (anyFailed && anyLossy)
            report.AppendString("\n\n");
        if (anyLossy) {
            report.Append(lossyFiles.data, lossyFiles.length);
            report.AppendString(kMsgFilesWithLosses);
        }
        ShowError(report.length > 0 ? report.Text() : anyFailed ? kMsgFilesFailed : kMsgFilesWithLosses);
        return anyFailed ? -3 : kResultLosses;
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
    // The switch is no file: the files are the other arguments.
    BatchOptions options;
    for (int i = 0; i < arguments.count; ++i) {
        const char* argument = arguments.GetAt(i);
        options.utf8Rows = options.utf8Rows || (argument && strcmp(argument, kUtf8Switch) == 0);
    }
    if (!options.utf8Rows)
        return ConvertArguments(arguments, options);
    BlockList files;
    for (int i = 0; i < arguments.count; ++i) {
        const char* argument = arguments.GetAt(i);
        if (argument && strcmp(argument, kUtf8Switch) == 0)
            continue;
        if (!files.AddString(argument ? argument : "")) {
            ShowError(kMsgNoMemory);
            return -2;
        }
    }
    return ConvertArguments(files, options);
}
