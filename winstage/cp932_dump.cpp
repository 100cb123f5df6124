// Dumps every conversion between UTF-16 and code page 932, one character or
// byte sequence at a time, in the layout of the reference tables:
//   to-ansi.txt:  "XXXX BB BB" per UTF-16 unit, " D" when the default character was used
//   to-utf16.txt: "KEY UUUU UUUU" per single byte 01-FF and per pair 8100-FFFF
// Built for Windows it asks the system (CP_ACP, so the run proves that the
// ANSI code page is 932); built natively it asks our own conversion.
// Usage: cp932_dump <to-ansi file> <to-utf16 file>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include "platform/posix/cp932.h"
#endif

namespace {

// Bytes of one UTF-16 unit; *usedDefault tells whether the default character stands in.
int ToAnsi(uint16_t unit, char* out, int size, bool* usedDefault) {
#ifdef _WIN32
    WCHAR in = unit;
    BOOL used = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, 0, &in, 1, out, size, nullptr, &used);
    *usedDefault = used != FALSE;
    return bytes;
#else
    int bytes = Utf16ToCp932(&unit, 1, out, size);
    // Our conversion has no such report: its default character is '?', and
    // no unit but '?' itself maps to '?'.
    *usedDefault = bytes == 1 && out[0] == '?' && unit != '?';
    return bytes;
#endif
}

int ToUtf16(const char* in, int length, uint16_t* out, int size) {
#ifdef _WIN32
    return MultiByteToWideChar(CP_ACP, 0, in, length, reinterpret_cast<WCHAR*>(out), size);
#else
    return Cp932ToUtf16(in, length, out, size);
#endif
}

void DumpToAnsi(FILE* file) {
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        char out[8];
        bool usedDefault = false;
        int bytes = ToAnsi(static_cast<uint16_t>(unit), out, sizeof out, &usedDefault);
        fprintf(file, "%04X", unit);
        for (int i = 0; i < bytes; ++i) fprintf(file, " %02X", static_cast<unsigned char>(out[i]));
        fputs(usedDefault ? " D\n" : "\n", file);
    }
}

void DumpOne(FILE* file, unsigned key, const char* in, int length) {
    uint16_t out[4];
    int units = ToUtf16(in, length, out, 4);
    fprintf(file, "%X", key);
    for (int i = 0; i < units; ++i) fprintf(file, " %04X", out[i]);
    fputc('\n', file);
}

void DumpToUtf16(FILE* file) {
    for (unsigned byte = 1; byte <= 0xFF; ++byte) {
        char in[1] = {static_cast<char>(byte)};
        DumpOne(file, byte, in, 1);
    }
    for (unsigned pair = 0x8100; pair <= 0xFFFF; ++pair) {
        char in[2] = {static_cast<char>(pair >> 8), static_cast<char>(pair & 0xFF)};
        DumpOne(file, pair, in, 2);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: cp932_dump <to-ansi file> <to-utf16 file>\n");
        return 2;
    }
#ifdef _WIN32
    if (GetACP() != 932) {
        fprintf(stderr, "the ANSI code page is %u, not 932\n", GetACP());
        return 1;
    }
#endif
    FILE* ansi = fopen(argv[1], "wb");
    FILE* wide = fopen(argv[2], "wb");
    if (!ansi || !wide) {
        fprintf(stderr, "cannot create the dump files\n");
        return 1;
    }
    DumpToAnsi(ansi);
    DumpToUtf16(wide);
    return (fclose(ansi) == 0 && fclose(wide) == 0) ? 0 : 1;
}
