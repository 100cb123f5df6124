// The checks of a translated text against its source text: the problems a
// game would show. Used per entry by `quillkit check` and by the workbench.
//
// Each problem has a kind (a fixed English word, for scripts) and a detail
// in UTF-8 that names what differs. The checks look at texts only; a name
// missing on either side is the caller's to find (see MissingKind below).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/checks/text_checks.h"

enum class CheckKind {
    LineBreaks,          // a different number of line breaks ("<br>", CR LF, lone CR or LF)
    PrintfPlaceholders,  // %s, %d, %1$s ... differ
    BracePlaceholders,   // {0}, {name} ... differ as a set
    EmptyTranslation,    // the source has text, the translation none
    LeadingSpace,        // white space at the start added or lost
    TrailingSpace,       // white space at the end added or lost
    OutsideCodePage,     // characters that code page 932 cannot hold
    Nul,                 // a U+0000, where the ANSI programs end the text
    MissingInTranslation,
    MissingInSource,
    NeedsReview,         // the review state says the translation is to be looked at
    // the checks of checks/ (one file per family)
    Unchanged,
    Numbers,
    Markup,
    Brackets,
    EndPunctuation,
    StartPunctuation,
    DoubledWord,
    Urls,
    Tabs,
    DoubleSpace,
    SentenceCount,
    LineBreakStyle,
    LengthRatio,
    Inconsistent,  // across the table (checks/consistency.h)
    MaxChars,      // the limits of the project file (checks/project_file.h)
    MaxBytes,
    MaxLines,
};

// A set of kinds, a bit each.
using CheckKindSet = uint64_t;
inline CheckKindSet KindBit(CheckKind kind) { return CheckKindSet(1) << static_cast<int>(kind); }
const CheckKindSet kAllKinds = ~CheckKindSet(0);

struct CheckProblem {
    CheckKind kind;
    std::string detail;  // UTF-8, one line
};

// What a check looks at: one entry's texts, each with its profile.
using CheckInput = TextPair;

// One kind of problem: a row of the table that `check`, the workbench and
// `po` share, so that a new check is one more row.
struct CheckKindInfo {
    CheckKind kind;
    const char* name;  // stable, for scripts: "line-breaks", "printf", ...
    const char* help;  // Japanese, for --help; lines after the first continue it
    // Appends the problems of the input; null for the kinds that the pairing
    // of two tables finds (a name missing on either side), the whole table
    // (inconsistent) or the entry's name (the limits).
    void (*check)(const CheckInput& input, std::vector<CheckProblem>& problems);
    // When it finds something, the entry's other checks would only repeat it.
    bool final;
};

// Every kind, in the order --help lists them.
const std::vector<CheckKindInfo>& CheckKinds();
const CheckKindInfo& CheckKindOf(CheckKind kind);

// The kind with this name, or null.
const CheckKindInfo* FindCheckKind(std::string_view name);
// The kinds of a list "K,K,..."; false with the first unknown name in bad.
bool ParseCheckKinds(std::string_view list, CheckKindSet& kinds, std::string& bad);

// The word that names a kind in reports: "line-breaks", "printf",
// "placeholders", "empty", "leading-space", "trailing-space", "code-page",
// "nul", "missing-translation", "missing-source", "needs-review".
const char* CheckKindName(CheckKind kind);

// The problem of a name found on one side only (MissingInTranslation or
// MissingInSource), with its detail.
CheckProblem MissingProblem(CheckKind kind);

// The kinds and their descriptions as --help lists them, one per line.
std::string CheckKindsHelp();

// Appends the problems of translation against source to problems, of the
// kinds in the set; returns how many it appended. Cheap for the common case
// of plain texts.
int CheckTranslation(std::u16string_view source, std::u16string_view translation,
                     std::vector<CheckProblem>& problems, CheckKindSet kinds = kAllKinds);

// The pieces the checks compare, for callers that show them.
int CountLineBreaks(std::u16string_view text);
// Printf-style placeholders in order of appearance ("%%" is none).
std::vector<std::u16string> PrintfPlaceholders(std::u16string_view text);
// Length of the printf conversion or the brace placeholder at text[at] ('%'
// or '{'), 0 when none starts there.
size_t PrintfLength(std::u16string_view text, size_t at);
size_t BraceLength(std::u16string_view text, size_t at);
// Brace placeholders, sorted and without repeats ("{{" and "}}" are none).
std::vector<std::u16string> BracePlaceholders(std::u16string_view text);

// Whether a text is a format string that gettext's msgfmt -c checks as such:
// at least one placeholder, every '%' a placeholder of C's printf (all
// numbered or none) or "%%"; every brace a placeholder, "{{" or "}}".
// A text that is not (a lone "%", a Windows-only "%I64d") gets no flag, so
// that the catalog stays valid.
bool IsPrintfFormat(std::u16string_view text);
bool IsBraceFormat(std::u16string_view text);
