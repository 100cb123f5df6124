// What quillkit asks of the console beyond the standard streams; one file
// per platform (console_posix.cpp, console_win32.cpp).
#pragma once

#include <string>
#include <vector>

// Readies the standard streams: bytes out as they are (no CR added before
// LF), UTF-8 on the Windows console. Called once at start.
void ConsoleSetUp();

// The program's arguments after its name, in UTF-8: argv as it is on POSIX,
// the wide command line converted on Windows (argv there is ANSI and would
// lose every character the code page lacks).
std::vector<std::string> ConsoleArguments(int argc, char** argv);

// Whether standard error is a terminal (for the progress line).
bool ConsoleErrorIsTerminal();
