/*
 * Windows side of the console interface: switches the three standard streams to binary mode and
 * the console output code page to UTF-8, and rebuilds the arguments from the wide command line,
 * each converted to UTF-8.
 */
#include "quillkit/console.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>

#include "common/unicode.h"

namespace {

std::string ToUtf8(const wchar_t* text) {
    // wchar_t is a UTF-16 unit on Windows; a lone surrogate becomes U+FFFD,
    // as the system's own conversion makes it.
    size_t units = wcslen(text);
    // A UTF-16 unit never needs more than three UTF-8 bytes, so this size always suffices; resize
    // then trims to the count the encoder returns.
    std::string out(3 * units, '\0');
    out.resize(units == 0 ? 0 : EncodeUtf8(reinterpret_cast<const uint16_t*>(text), units, &out[0], nullptr));
    return out;
}

}  // namespace

void ConsoleSetUp() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> ConsoleArguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

bool ConsoleErrorIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}
