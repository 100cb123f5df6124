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

extern const char kGamePlaceholder[];   // "%GAME%"
extern const char kLogFileName[];       // "Log.txt", beside the converter

// Fills g_gameDir from the launcher's registry value, or leaves it empty.
void ReadGameDirectory();

// The path to write for an output name: the placeholder replaced by the game
// directory (or dropped when it is unknown) and every slash made a backslash.
// 1, or 0 when memory runs out.
int ResolveOutputPath(const char* path, TextBuffer& resolved);

// Appends text and CR LF to the log; a log that cannot be opened is passed over.
void AppendLogLine(const char* text);

// What the shared STF code does differently in the converter.
extern const ProgramProfile kConverterProfile;
