#include "converter/game_directory.h"

#include <cstdio>
#include <cstring>

#include "common/file_stream.h"
#include "common/messages.h"
#include "common/sjis.h"
#include "common/text_buffer.h"
#include "platform/platform.h"

char g_gameDir[kPathBufferSize] = {0};
bool g_gameDirNotExact = false;
char g_logPath[kPathBufferSize] = "Log.txt";
bool g_moduleDirUnusable = false;

const char kGamePlaceholder[] = "%GAME%";
const char kLogFileName[] = "Log.txt";

const ProgramProfile kConverterProfile = {
    true,               // foldRowLineBreaks
    true,               // checkNameWrites
    ResolveOutputPath,  // resolveOutputPath
    true,               // showPathWhenOutputFails
    AppendLogLine,      // fileWritten
    AppendLogBytes,     // keepLossLines
};

namespace {

const char kRegistryKey[] = "Software\\GameLauncher\\Bookmarks";
const char kRegistryValue[] = "GameDirectory";
const int kPlaceholderLength = sizeof kGamePlaceholder - 1;

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Length of the character that starts at text: 2 for a lead byte with a
// second byte, else 1. The NUL after a lead byte still ends the text.
int CharLength(const char* text) {
    return IsSjisLeadByte(static_cast<unsigned char>(text[0])) && text[1] ? 2 : 1;
}

// Whether the last character is a backslash; the second byte 0x5C of a
// double-byte character (as in a directory named with katakana) is not one.
bool EndsWithBackslash(const char* text) {
    const char* last = nullptr;
    for (const char* p = text; *p; p += CharLength(p))
        last = p;
    return last && last[0] == '\\' && CharLength(last) == 1;
}

// Byte position of the first placeholder outside double-byte characters, or -1.
int FindPlaceholder(const char* text) {
    int length = TextLength(text);
    for (int i = 0; i + kPlaceholderLength <= length; i += CharLength(text + i))
        if (memcmp(text + i, kGamePlaceholder, kPlaceholderLength) == 0)
            return i;
    return -1;
}

void LogDroppedPlaceholder() {
    char line[kPathBufferSize];
    snprintf(line, sizeof line, kMsgKeywordUnresolved, kGamePlaceholder);
    AppendLogLine(line);
}

// Appends a backslash to the game directory unless it ends with one. A
// directory that fills the buffer cannot take it and becomes unknown instead.
void EnsureTrailingBackslash() {
    if (EndsWithBackslash(g_gameDir))
        return;
    size_t length = strlen(g_gameDir);
    if (length + 2 > sizeof g_gameDir) {
        g_gameDir[0] = '\0';
        return;
    }
    g_gameDir[length] = '\\';
    g_gameDir[length + 1] = '\0';
}

}  // namespace

void ReadGameDirectory() {
    g_gameDir[0] = '\0';
    int found = PlatformReadRegistryString(kRegistryKey, kRegistryValue, g_gameDir, sizeof g_gameDir);
    g_gameDirNotExact = found == kRegistryValueNotExact;
    if (found != 1) {
        g_gameDir[0] = '\0';
        return;
    }
    g_gameDir[sizeof g_gameDir - 1] = '\0';
    // A directory with no room left for the backslash that a placeholder may
    // need after it could not be used whole; it counts as unknown.
    if (strlen(g_gameDir) + 2 > sizeof g_gameDir && !EndsWithBackslash(g_gameDir))
        g_gameDir[0] = '\0';
}

void SetLogDirectory(const char* directory) {
    g_logPath[0] = '\0';
    if (directory && *directory)
        snprintf(g_logPath, sizeof g_logPath, "%s\\%s", directory, kLogFileName);
    if (strlen(g_logPath) + 1 >= sizeof g_logPath)
        g_logPath[0] = '\0';  // cut short, it would name another file
}

namespace {

int Resolve(const char* path, TextBuffer& resolved, bool logDropped) {
    if (!path)
        path = "";
    const char* rest = path;
    int found = FindPlaceholder(path);
    if (found >= 0 && g_gameDirNotExact)
        return kResolveNotExact;
    if (found >= 0) {
        const char* after = path + found + kPlaceholderLength;
        if (g_gameDir[0] && !IsSeparator(*after))
            EnsureTrailingBackslash();
        if (!g_gameDir[0]) {
            // Unknown game directory: what stood before the placeholder is
            // dropped with it, and so is a separator that would make the rest
            // an absolute path.
            rest = after;
            if (IsSeparator(*rest)) {
                while (IsSeparator(*rest))
                    ++rest;
                if (logDropped)
                    LogDroppedPlaceholder();
            }
        }
    }

    // Every placeholder becomes the game directory (nothing when unknown).
    const int restLength = TextLength(rest);
    const int dirLength = TextLength(g_gameDir);
    long long total = 0;
    for (int i = 0; i < restLength;) {
        if (i + kPlaceholderLength <= restLength && memcmp(rest + i, kGamePlaceholder, kPlaceholderLength) == 0) {
            total += dirLength;
            i += kPlaceholderLength;
        } else {
            int n = CharLength(rest + i);
            total += n;
            i += n;
        }
    }
    resolved.Clear();
    if (total == 0)
        return 1;
    if (total > 0x7FFFFFFE || !resolved.Resize(static_cast<int>(total), 0))
        return 0;
    char* out = resolved.data;
    for (int i = 0; i < restLength;) {
        if (i + kPlaceholderLength <= restLength && memcmp(rest + i, kGamePlaceholder, kPlaceholderLength) == 0) {
            memcpy(out, g_gameDir, dirLength);
            out += dirLength;
            i += kPlaceholderLength;
        } else {
            int n = CharLength(rest + i);
            memcpy(out, rest + i, n);
            out += n;
            i += n;
        }
    }

    // Slashes become backslashes, the game directory's own included.
    for (char* p = resolved.data; *p; p += CharLength(p))
        if (*p == '/')
            *p = '\\';
    // A relative path names a file in the converter's directory; without it,
    // it would name one wherever the program was started.
    const char* r = resolved.data;
    bool absolute = r[0] == '\\' || (r[0] && r[1] == ':');
    if (g_moduleDirUnusable && !absolute)
        return kResolveNoDirectory;
    return 1;
}

}  // namespace

int ResolveOutputPath(const char* path, TextBuffer& resolved) {
    return Resolve(path, resolved, true);
}

int ResolveOutputPathSilently(const char* path, TextBuffer& resolved) {
    return Resolve(path, resolved, false);
}

void AppendLogLine(const char* text) {
    FileStream log;
    if (!g_logPath[0] || !log.Open(g_logPath, "ab"))
        return;
    log.WriteString(text);
    log.Write("\r\n", 2);
    log.Close();
}

void AppendLogBytes(const char* lines, int length) {
    FileStream log;
    if (!g_logPath[0] || length <= 0 || !log.Open(g_logPath, "ab"))
        return;
    log.Write(lines, length);
    log.Close();
}
