/*
 * Walks Shift-JIS byte strings, stepping over both bytes of a two-byte character so that a second
 * byte equal to a delimiter is never counted. Also provides bounded replace-all, splitting of a
 * module's path into directory and file name, and decimal parsing that wraps to 32 bits.
 */
#include "common/sjis.h"

#include <cstdint>
#include <cstring>

#include "common/memory.h"

namespace {

bool MatchesDelimiter(char byte, int delimiter) {
    if (delimiter == kAnySeparator)
        return byte == '\\' || byte == '/';
    // Comparing as signed char lets a byte above 0x7F match a delimiter that arrived as a
    // sign-extended char, such as 0xA5 as -91.
    return static_cast<signed char>(byte) == delimiter;
}

const int kModulePathSize = 1024;

// Byte comparison that never reads past the text's NUL.
bool StartsWith(const char* text, const char* find, int findLength) {
    for (int i = 0; i < findLength; ++i) {
        if (text[i] == '\0' || text[i] != find[i])
            return false;
    }
    return true;
}

}  // namespace


int TextLength(const char* text) {
    return text ? static_cast<int>(strlen(text)) : 0;
}

int CountDelimiters(const char* text, char delimiter) {
    if (!text)
        return 0;
    int count = 0;
    for (const char* p = text; *p;) {
        if (IsSjisLeadByte(*p)) {
            if (!p[1])
                break;  // the NUL after a lead byte still ends the text
            p += 2;
            continue;
        }
        if (MatchesDelimiter(*p, delimiter))
            ++count;
        ++p;
    }
    return count;
}

// n counts matches from zero: in "a\\b\\c", n=0 finds 1 and n=1 finds 3.
int FindDelimiter(const char* text, int delimiter, int fromBack, int n) {
    if (!text)
        return -1;
    int matches = 0;
    if (!fromBack) {
        for (const char* p = text; *p;) {
            if (IsSjisLeadByte(*p)) {
                if (!p[1])
                    break;
                p += 2;
                continue;
            }
            if (MatchesDelimiter(*p, delimiter)) {
                if (matches >= n)
                    return static_cast<int>(p - text);
                ++matches;
            }
            ++p;
        }
        return -1;
    }
    // From the back every byte is looked at, second bytes included; position 0 never.
    int length = TextLength(text);
    // Scanning "a/b/" from the back with n=0 gives 3.
    for (int i = length - 1; i >= 1; --i) {
        if (MatchesDelimiter(text[i], delimiter)) {
            if (matches >= n)
                return i;
            ++matches;
        }
    }
    return -1;
}

int ReplaceAllInString(char* text, int textLength, int limit, const char* find, int findLength,
                       const char* replacement, int replacementLength) {
    if (textLength < 0)
        textLength = TextLength(text);
    if (findLength < 0)
        findLength = TextLength(find);
    if (replacementLength < 0)
        replacementLength = TextLength(replacement);
    if (limit < 0)
        limit = 0x7FFFFFFF;
    if (textLength == 0 || !text)
        return 0;

    // When the replacement is no longer than the find text, output never runs ahead of input, so
    // the text can be rewritten in place. Otherwise a scratch buffer is used.
    const bool inPlace = findLength >= replacementLength;
    char* out = text;
    long long capacity = 0;
    if (!inPlace) {
        // The buffer starts with room for the text plus 32 replacements and grows by the same
        // step; a 100-byte text with a 5-byte replacement starts at 260.
        capacity = textLength + 32LL * replacementLength;
        out = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity)));
        if (!out)
            return 0;
    }

    int in = 0;
    int outLength = 0;
    while (in < textLength && text[in]) {
        // limit caps the output length, not the input consumed.
        if (outLength >= limit)
            break;
        // Before each step at least replacementLength + 1 bytes must be free, which covers the
        // largest single write.
        if (!inPlace && outLength + replacementLength + 1 >= capacity) {
            long long grown = capacity + 32LL * replacementLength;
            char* bigger = static_cast<char*>(MemRealloc(out, static_cast<size_t>(grown)));
            if (!bigger) {
                MemFree(out);
                return 0;  // the text is still untouched
            }
            out = bigger;
            capacity = grown;
        }
        if (findLength > 0 && StartsWith(text + in, find, findLength)) {
            // A replacement that would reach limit ends the scan; the unread rest of the text is
            // cut off by the NUL written below. With limit 10, output at 8 and a 3-byte
            // replacement, the result has 8 bytes.
            if (in + findLength > textLength ||
                static_cast<long long>(outLength) + replacementLength >= limit)
                break;
            memmove(out + outLength, replacement, replacementLength);
            outLength += replacementLength;
            in += findLength;
            continue;
        }
        out[outLength++] = text[in++];
    }

    if (!inPlace) {
        // The caller's buffer must hold outLength + 1 bytes.
        memcpy(text, out, outLength);
        MemFree(out);
    }
    // The NUL is written in both modes and is what shortens the text.
    text[outLength] = '\0';
    return outLength;
}

void SplitModulePath(ModuleHandle module, char* directory, char* fileName) {
    // Both outputs start empty, so any early return leaves empty strings.
    if (directory)
        directory[0] = '\0';
    if (fileName)
        fileName[0] = '\0';
    char path[kModulePathSize] = {0};
    if (PlatformModuleFileName(module, path, kModulePathSize) == 0)
        return;
    // This terminates a name that filled the whole buffer.
    path[kModulePathSize - 1] = '\0';
    // Both pieces come back in lower case.
    PlatformLowerCase(path);
    int length = TextLength(path);
    if (length == 0)
        return;
    int slash = -1;
    // Only '\\' splits the path, and position 0 is never taken as the split.
    for (int i = length - 1; i >= 1; --i) {
        if (path[i] == '\\') {
            slash = i;
            break;
        }
    }
    if (slash < 0)
        return;
    if (directory) {
        memcpy(directory, path, slash);
        directory[slash] = '\0';
    }
    if (fileName)
        strcpy(fileName, path + slash + 1);
}

int ParseDecimal(const char* text, bool* fits) {
    if (fits)
        *fits = true;
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // This skips the same white space as isspace in the C locale: space and \t through \r.
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    uint32_t value = 0;  // wraps modulo 2^32, the width of an index
    uint64_t whole = 0;  // grows no further once past 32 bits
    for (; *p >= '0' && *p <= '9'; ++p) {
        // For "4294967296", value wraps to 0 while whole exceeds the limit, so *fits becomes
        // false.
        value = value * 10u + (*p - '0');
        // whole stops growing once past 32 bits, so it cannot overflow 64 bits; it only needs to
        // stay above the limit.
        if (whole <= 0xFFFFFFFFull)
            whole = whole * 10 + (*p - '0');
    }
    if (fits)
        *fits = whole <= (negative ? 0x80000000ull : 0xFFFFFFFFull);
    if (negative)
        value = 0u - value;
    return static_cast<int>(value);
}
