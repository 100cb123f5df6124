// The review state on disk beside its table (review_file.h): read for the
// table as it is, and written together with the table, so that the two
// change as one. The order of a replacement: the table is written whole
// under a temporary name, then the state file is put in place holding the
// records of the new table and of the one still in place (each under its
// fingerprint), then the table, then the state file again without the old
// records. Stopped or failing at any point, a reader finds for the table on
// disk either its old marks or its new ones, never a mark of the other.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "quillkit/review_file.h"
#include "stf/unicode_table.h"

// The sections of the table's state file. exists is false (and sections
// empty) when there is none; false with *message (naming the file and its
// line) when it cannot be read or is broken.
bool ReadReviewSections(const std::string& tablePath, std::vector<ReviewSection>& sections, bool& exists,
                        std::string* message);

// The marks for the table whose bytes have the fingerprint *table (null:
// the table on disk, fingerprinted only when the state file has a
// fingerprint to compare). *warning names the state file when it belongs to
// another table (its marks are then all "needs-review"), else is left
// empty. False with *message as above.
bool ReadReviewFor(const std::string& tablePath, const FileFingerprint* table, ReviewFile& file,
                   std::string* message, std::string* warning);

enum class PairWrite {
    Done,              // both in place
    TableFailed,       // the table could not be written (see tableResult); both as they were
    ReviewFailed,      // the state file could not be written; both as they were
    TableNotReplaced,  // the table could not be put in place; its state file holds its old marks too
    ReviewNotTrimmed,  // both in place, the state file with the old table's marks still in it
};

struct PairWriteResult {
    PairWrite outcome = PairWrite::Done;
    int tableResult = 0;  // WriteUnicodeEntries' result
    std::string message;  // what was and was not replaced; empty for Done and TableFailed
};

// Writes the entries as the table at path and review as its state file, as
// above. Without a state file on disk and with nothing to mark, the table
// alone is written.
PairWriteResult WriteTableAndReview(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt,
                                    const std::string& path, const ReviewFile& review);

// A table of a set written as one (a folder's output).
struct TableToWrite {
    std::string path;
    size_t count = 0;
    std::function<UnicodeEntry(size_t)> entryAt;
    ReviewFile review;
};

// Writes every table with its state file, as WriteTableAndReview does one,
// each step for the whole set before the next: every table under its
// temporary name, then every state file put in place (holding the old
// table's marks too), then every table, then every state file trimmed. A
// failure before the tables go in place leaves every table as it was (and
// each reads its old marks); one while they go in place is told table by
// table. The folders on the way to a table are made. The outcome is that
// of the first failure; failedPath the table it concerns (TableFailed).
PairWriteResult WriteTablesAndReviews(const std::vector<TableToWrite>& tables, std::string* failedPath = nullptr);

// Changes the state file of the table whose bytes have this fingerprint by
// change (applied to its marks as a reader finds them now), keeping the
// sections of other tables. False with *message when it cannot be read or
// written (the file is then as it was).
bool UpdateReviewFile(const std::string& tablePath, const FileFingerprint& table,
                      const std::function<void(ReviewFile&)>& change, std::string* message);

// Puts text in place of the file at path, whole or not at all: false when
// any of it failed (the file is then as it was).
bool ReplaceWithText(const std::string& path, const std::string& text);

// For tests: called after each file of a replacement is put in place
// ("review", "table", "trimmed"), as a process killed there would leave them.
extern std::function<void(const char* step)> g_afterReviewStep;
