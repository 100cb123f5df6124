// The game directory behind the "%GAME%" placeholder of output paths, and the
// converter's log of the files it wrote.
#pragma once

#include "common/globals.h"
#include "stf/program_profile.h"

class TextBuffer;

// The game directory as the launcher recorded it; empty when unknown. The
// first placeholder that needs a separator after it may append a backslash,
// which then stays for the rest of the run.
extern char g_gameDir[kPathBufferSize];

// The game directory is set but code page 932 cannot name it exactly: an
// output path with the placeholder is refused, never sent to another one.
extern bool g_gameDirNotExact;
// The log file: "Log.txt" beside the converter once StartConverter has found
// its directory; empty (no log at all) when that directory cannot be used.
extern char g_logPath[kPathBufferSize];
// The converter's own directory could not be made current: a relative output
// path would land elsewhere and is refused.
extern bool g_moduleDirUnusable;

extern const char kGamePlaceholder[];   // "%GAME%"
extern const char kLogFileName[];       // "Log.txt", beside the converter

// Fills g_gameDir from the launcher's registry value, or leaves it empty.
void ReadGameDirectory();
// Makes g_logPath the log beside the converter's directory, or empty when
// there is none; then no log is deleted or written anywhere.
void SetLogDirectory(const char* directory);

// The path to write for an output name: the placeholder replaced by the game
// directory (or dropped when it is unknown) and every slash made a backslash.
// 1, 0 when memory runs out, or a refusal (kResolveNotExact, kResolveNoDirectory).
int ResolveOutputPath(const char* path, TextBuffer& resolved);
// The same without a line in the log: for a look at where a name leads
// before the writer resolves it again.
int ResolveOutputPathSilently(const char* path, TextBuffer& resolved);

// Appends text and CR LF to the log; a log that cannot be opened is passed over.
void AppendLogLine(const char* text);
// Appends lines already ended by CR LF.
void AppendLogBytes(const char* lines, int length);

// What the shared STF code does differently in the converter.
extern const ProgramProfile kConverterProfile;
