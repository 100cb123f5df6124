#include "editor/entry_search.h"

#include "common/sjis.h"
#include "common/text_buffer.h"
#include "stf/rows.h"

namespace {

unsigned char Folded(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Bytes of the character at i: 2 for a lead byte with a byte after it.
int CharLength(const unsigned char* text, int i, int length) {
    return IsSjisLeadByte(text[i]) && i + 1 < length ? 2 : 1;
}

bool MatchesAt(const unsigned char* text, int textLeft, const unsigned char* pattern, int patternLength) {
    for (int j = 0; j < patternLength;) {
        int width = CharLength(pattern, j, patternLength);
        // Both sides must have a character of the same width here, so that
        // a match never ends inside a double-byte character of the text.
        if (CharLength(text, j, textLeft) != width)
            return false;
        if (width == 2) {
            if (text[j] != pattern[j] || text[j + 1] != pattern[j + 1])
                return false;
        } else if (Folded(text[j]) != Folded(pattern[j])) {
            return false;
        }
        j += width;
    }
    return true;
}

}  // namespace

int FindInSjisText(const char* text, int length, const char* pattern, int patternLength) {
    if (!text || !pattern || patternLength < 1 || length < patternLength)
        return -1;
    const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pattern);
    const unsigned char first = Folded(p[0]);
    for (int i = 0; i <= length - patternLength; i += CharLength(t, i, length)) {
        if (Folded(t[i]) == first && MatchesAt(t + i, length - i, p, patternLength))
            return i;
    }
    return -1;
}

int FindEntryLine(const char* pattern, int from, int lineCount, SearchDirection direction) {
    int patternLength = TextLength(pattern);
    if (patternLength < 1 || lineCount < 1)
        return -1;
    if (from < -1 || from >= lineCount)
        from = -1;
    const bool forward = direction == SearchDirection::Next;
    // From -1 the first step lands on the first line (or, backwards, the last).
    int line = from == -1 ? (forward ? -1 : lineCount) : from;
    TextBuffer row;
    for (int step = 0; step < lineCount; ++step) {
        line = forward ? (line + 1 == lineCount ? 0 : line + 1) : (line == 0 ? lineCount - 1 : line - 1);
        if (FormatEntryRow(row, line, " ") != 0)
            continue;
        if (FindInSjisText(row.data, row.length, pattern, patternLength) >= 0)
            return line;
    }
    return -1;
}
