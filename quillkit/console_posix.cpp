/*
 * Leaves the streams as they are, drops argv[0], and asks isatty about standard error.
 */
#include "quillkit/console.h"

#include <unistd.h>

void ConsoleSetUp() {}

std::vector<std::string> ConsoleArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool ConsoleErrorIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}
