// The project file, quillkit.ini: the limits a game's screens set on its
// texts, and the checks that do not apply, by entry name. A person writes
// it by hand, in UTF-8:
//
//   # buttons hold 8 characters on one line
//   [btn_*]
//   max-chars = 8
//   max-bytes = 16
//   max-lines = 1
//
//   [credit_*]
//   skip = unchanged, inconsistent
//
// A section's pattern is a glob over the entry's name, as quillkit shows
// names: "*" any run of characters, "?" one character, every other
// character itself ("\\" and "\xHH" as in names). Every section whose
// pattern matches a name applies, in the file's order: a later limit
// replaces an earlier one, the skipped checks add up. Lines starting with
// "#" or ";" are comments, and so is the rest of a value's line after a
// blank and "#" or ";". Anything else is an error with its line number.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/checks.h"

const char kProjectFileName[] = "quillkit.ini";

// A limit that is not set.
const long kNoLimit = -1;

struct NameLimits {
    long maxChars = kNoLimit;  // characters; a line break is none
    long maxBytes = kNoLimit;  // bytes in code page 932 (a line break is 2)
    long maxLines = kNoLimit;
    std::vector<std::string> skip;  // check kinds
    bool Skips(std::string_view kind) const;
    bool HasLimits() const { return maxChars != kNoLimit || maxBytes != kNoLimit || maxLines != kNoLimit; }
};

struct ProjectSection {
    std::string pattern;  // name bytes, with '*' and '?'
    int line = 0;
    NameLimits limits;
};

struct ProjectFile {
    std::vector<ProjectSection> sections;
    // What applies to the entry with this name (its bytes).
    NameLimits LimitsFor(std::string_view name) const;
};

// Reads the text of a project file. isKind tells a check kind that "skip"
// may name. False with the line (1-based) and a message in Japanese.
bool ParseProjectFile(std::string_view text, const std::function<bool(std::string_view)>& isKind,
                      ProjectFile& project, int& errorLine, std::string& error);

// Whether name (bytes in code page 932) matches pattern; "?" takes a
// double-byte character whole.
bool NameMatches(std::string_view pattern, std::string_view name);

// The measures the limits compare: characters (surrogate pairs as one, CR
// and LF as none), bytes in code page 932 (as the ANSI programs convert it),
// lines (line breaks and "<br>" plus one; 0 for an empty text).
long CharacterCount(std::u16string_view text);
long CodePageBytes(std::u16string_view text);
long LineCount(std::u16string_view text);

// The kinds the table of kinds may run on an entry with these limits: kinds
// without the skipped ones.
CheckKindSet KindsFor(const NameLimits& limits, CheckKindSet kinds);

// The limit checks of one translation, of the kinds in the set: each
// problem (max-chars, max-bytes, max-lines) appended.
void CheckLimits(const NameLimits& limits, std::u16string_view translation, std::vector<CheckProblem>& problems,
                 CheckKindSet kinds = kAllKinds);

// The limits as a line for people: "上限: 8 文字、16 バイト、1 行"; empty
// when there are none.
std::string DescribeLimits(const NameLimits& limits);
