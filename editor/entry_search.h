// Finding an entry by what its list line shows: index, name and text.
#pragma once

enum class SearchDirection { Next, Previous };

// Where pattern first occurs in text (length bytes), or -1. Matches start and
// end on whole characters: a double-byte character is compared exactly and
// never matched against the second byte of one and the first of the next;
// ASCII letters match without regard to case. An empty pattern finds nothing.
int FindInSjisText(const char* text, int length, const char* pattern, int patternLength);

// The first of the lines 0 .. lineCount - 1 whose list line (the entry's row
// with single spaces) holds pattern, going from the line after from (before
// it, for Previous) round to from itself. from -1 (no selection) starts at the
// first line (the last, for Previous). -1 when no line holds it.
int FindEntryLine(const char* pattern, int from, int lineCount, SearchDirection direction);
