// What the command files share: output, diagnostics, the command line, and
// loading and writing tables.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/formats/format.h"
#include "quillkit/matching.h"
#include "quillkit/project/table_set.h"
#include "quillkit/review_file.h"
#include "quillkit/review_store.h"
#include "quillkit/translation_memory.h"
#include "stf/unicode_table.h"

// Standard output (or a file being written) through one large buffer.
class Output {
public:
    explicit Output(FILE* stream = stdout) : stream_(stream) {}
    std::string text;
    void MaybeFlush();
    void Flush();
    // Everything written; false after a write error (a full disk, a closed pipe).
    bool Finish();

private:
    FILE* stream_;
    bool failed_ = false;
};

// "quillkit: message" on standard error.
void Error(const std::string& message);
// The message, a hint to --help; 2.
int UsageError(const std::string& command, const std::string& message);
// Finishes standard output: 0, or 2 with a message when it could not be written.
int FinishOutput(Output& out, int status = 0);

// "verb NAME: 45%" on standard error, when it is a terminal and the work has
// taken more than a second; cleared when done.
class Progress {
public:
    Progress();
    ~Progress() { Clear(); }
    void Update(const char* what, size_t done, size_t total);
    // The same for work told in larger steps (a table at a time): every call may show.
    void Show(const char* what, size_t done, size_t total);
    void Clear();

private:
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// --- command lines ---

struct OptionSpec {
    const char* name;    // "--format"
    const char* alias;   // "-o" or null
    bool takesValue;
    bool repeats = false;  // may be given again: each value is kept, in order
    bool required = false;  // the command cannot run without it (-o of a command that writes a table)
};

struct CommandLine {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> lists;  // the options that repeat
    std::set<std::string> flags;
    bool Has(const char* name) const { return values.count(name) || lists.count(name) || flags.count(name); }
    const std::string* Value(const char* name) const {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
    // Every value of an option that repeats, in the order given.
    std::vector<std::string> Values(const char* name) const {
        auto found = lists.find(name);
        return found == lists.end() ? std::vector<std::string>() : found->second;
    }
};

// Parses the arguments after the command name; false with a message.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& message);

// --- files ---

bool LoadTable(const std::string& path, UnicodeTable& table);
// The sets of tables a command names (table_set.h): each path a file or a
// folder, and all of one kind where they are paired. False (reported, as a
// usage error where it is one) otherwise.
bool ListCommandTables(const char* command, const std::vector<std::string>& paths, std::vector<TableSet>& sets);
// Loads each table from its path, all at once on threads of their own;
// false when any failed, each failure reported in the order of the paths.
bool LoadTables(const std::vector<std::string>& paths, const std::vector<UnicodeTable*>& tables);
// The tables of each pair, all loaded side by side as LoadTables does:
// a[p] and b[p] are pair p's (empty where it has none on that side).
bool LoadPairedTables(const std::vector<TablePair>& pairs, std::vector<UnicodeTable>& a, std::vector<UnicodeTable>& b);
// The tables a command names: its first and second file (the second where
// given) and --old (where given), loaded side by side as LoadTables does.
bool LoadCommandTables(const CommandLine& line, UnicodeTable& first, UnicodeTable& second, UnicodeTable& old);
// Appends the text of entries 0 to count - 1 to out, in order: format(i,
// text) appends entry i's. Blocks of entries are formatted side by side on
// every processor (format must be safe to call so), then written in order;
// progress shows under verb.
void FormatInPieces(size_t count, const std::function<void(size_t, std::string&)>& format, Output& out,
                    const char* verb);
// Runs each task on a thread of its own (the first on the calling one, and
// any for which no thread can be had) and rethrows the first exception a
// task threw, once all have ended.
void RunTogether(const std::vector<std::function<void()>>& tasks);
// Calls work(0) to work(count - 1), on as many threads as there are
// processors (at most count), each taking the next number when done with
// one; rethrows as RunTogether.
void RunOnWorkers(size_t count, const std::function<void(size_t)>& work);
bool WriteEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path);
bool WriteTable(const UnicodeTable& table, const std::string& path);
bool ReadWholeFile(const std::string& path, std::string& data);
bool WriteTextFile(const std::string& path, const std::string& text);

// The review state kept beside a translation (review_file.h) for the
// translation as it is on disk: empty when there is no such file; false,
// with the error reported, when it is broken. A file written for another
// table is reported and read with every mark "needs-review".
bool LoadReviewFile(const std::string& translationPath, ReviewFile& file);
// Writes a table and its review state as one change (review_store.h); when
// there is nothing to mark and no state file yet, the table alone. False
// with what was and was not replaced reported.
bool WriteEntriesWithReview(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path,
                            const ReviewFile& review);
bool WriteTableWithReview(const UnicodeTable& table, const std::string& path, const ReviewFile& review);
// Every table and its review state as one set (review_store.h): all written
// under temporary names first, put in place only when all are ready; on a
// failure midway the message names what was replaced and what was not. The
// folders on the way are made. False with the error reported.
bool WriteTablesWithReview(const std::vector<TableToWrite>& tables);

// The translation memories (TMX) of paths, in their order; false with the
// error reported against the file (and its line).
bool LoadTranslationMemories(const std::vector<std::string>& paths, std::vector<TranslationMemory>& memories);

// Reads the units of a file into table (emptied first), each unit's text
// chosen by textOf; false with the error reported against path. A file
// without a unit (an empty file, a pipe nobody writes to, a header alone)
// is refused unless allowEmpty: it would replace a table with nothing.
bool ReadUnitsIntoTable(const UnitFormat& format, const std::string& path, std::string_view data,
                        const std::function<std::u16string_view(const Unit&)>& textOf, bool allowEmpty,
                        UnicodeTable& table);

// Marks in review a unit marked for review whose translation is kept
// (TextToKeep with useFuzzy), as unpo does for a fuzzy message it takes.
// The records are gathered in the units' order and sorted once (ReviewFile's
// constructor), since a catalog may hold them in any order.
void MarkKeptForReview(const Unit& unit, std::u16string_view kept, std::vector<ReviewRecord>& review);

// The review state that a reader's units leave for the table written from
// them (unpo, unxliff, unsheet, import). before is the state of the table
// being replaced, as a reader finds it (null: none); it tells what the
// translator did since it was written out:
//   - a target marked for review and kept (TextToKeep with useFuzzy):
//     "needs-review" (before's own such record where it had one);
//   - a unit filled with its source (TextToKeep with fill): "new";
//   - a target kept plainly, that before marked for review or "new" (the
//     translator cleared the mark), or a unit the format says is reviewed:
//     "reviewed" for its source; before's "reviewed" for that source stays;
//   - the unit's comment and extracted comment as notes (with notesCarried;
//     else before's notes of the entry stay); before's dismissals stay.
class UnitReview {
public:
    UnitReview(const ReviewFile* before, bool notesCarried) : before_(before), notesCarried_(notesCarried) {}
    void Add(const Unit& unit, std::u16string_view kept);
    // The state gathered, sorted once (the units come in any order).
    ReviewFile Take();

private:
    const ReviewFile* before_;
    bool notesCarried_;
    std::vector<ReviewRecord> records_;
    std::vector<ReviewNote> notes_;
    std::vector<ReviewDismissal> dismissals_;
};

// The review state of the table at path as UnitReview's before: empty where
// there is none; one that cannot be read is reported and left aside (the
// write that follows tells what it does to it), as is one of another table.
ReviewFile ReviewBefore(const std::string& path);

// Refuses (with a message, true) a table read from path without an entry,
// unless allowEmpty.
bool RefuseEmptyTable(const std::string& path, const UnicodeTable& table, bool allowEmpty);

// Refuses (with a message, true) an output that is the same file as an
// input or as another output, however the two paths are spelt.
bool RefuseSameFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Refuses (with a message naming input, true) tables to be written from
// its rows whose paths differ only in case: one file where case is not told
// apart (Windows), so that one table would silently replace the other.
bool RefuseCaseClash(const std::string& input, const std::vector<std::string>& paths);

// Texts that the format cannot carry (U+0000, a lone surrogate, ...):
// reported with the entries named; true when there are any.
bool RefuseUncarriedTexts(const std::string& path, const UnicodeTable& table, const UnitFormat& format);

bool Pair(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing);

// --- TSV pieces of the reports ---

void AppendField(std::string_view utf8, std::string& out);
void AppendIndex(const UnicodeEntry* entry, std::string& out);
void AppendText(const UnicodeEntry* entry, std::string& out);

// --- units of a source table and its translation ---

// The units of SOURCE with TRANSLATION's texts as targets (none where it is
// not given or lacks the name), each target's state (untranslated where it is
// empty), and the problems the checks find written into notes (one line each,
// "kind: detail"). notes holds their text; units point into it and into the
// tables. False with the error reported.
// With review (the translation's review state, or null), each unit's state
// follows it too: "new" whose text is still the filler is untranslated with
// no target, a mark for review or one given for another source needs review
// (previousSource the source it was given for, where it differs), "reviewed"
// for its source is reviewed; the review file's notes are the units'
// comment and extracted comment.
bool BuildUnits(const UnicodeTable& source, const UnicodeTable* translation, std::vector<Unit>& units,
                std::vector<std::string>& notes, const ReviewFile* review = nullptr);

// The text a reader's unit leaves in the table: its target; for a unit not
// (yet) good to ship (untranslated, or marked for review without useFuzzy)
// nothing, or with fill its source.
std::u16string_view TextToKeep(const Unit& unit, bool fill, bool useFuzzy);

// Whether after differs from before only as a spreadsheet retypes a cell:
// 0012 -> 12, 1.10 -> 1.1, 50% -> 50.00%, a long number -> 1.23E+19, 1/2 ->
// a date, =1+1 -> 2, CR LF -> LF. A changed value is a real edit.
bool LooksRetyped(std::u16string_view before, std::u16string_view after);
