// What `quillkit serve` works on: the table named on its command line, with
// its source and old source beside it, the edits of the session, and saving.
// Knows nothing of HTTP; every call runs under the caller's lock (a Save
// given that lock lets it go while it writes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/fingerprint.h"
#include "quillkit/review_file.h"
#include "quillkit/checks.h"
#include "quillkit/checks/consistency.h"
#include "quillkit/checks/project_file.h"
#include "stf/unicode_table.h"

struct WorkbenchFiles {
    std::string table;   // read and written
    std::string source;  // read once, may be empty
    std::string old;     // read once, may be empty
    ProjectFile project; // limits and skipped kinds by name, as `check` reads them
};


// Large blocks freed (a pool of the table's texts that grew, a save's copy)
// go back to the system at once, not kept by the allocator after a larger
// one was freed: a long session's memory stays its texts'. Once, at start.
void KeepNoLargeFreedBlocks();

class Workbench {
public:
    // Loads the files; 0, or -1 with *message naming the file and the fault.
    int Load(const WorkbenchFiles& files, std::string* message);

    size_t Count() const { return table.Count(); }

    // Entries [from, from + count) for the page, as one JSON object (with
    // what holds for the whole table: the count, which files are open).
    std::string TableJson(size_t from, size_t count) const;

    // Sets the text of entry i. The JSON object of what the page shows of
    // the entry then goes to *facts, with the other entries whose problems
    // the edit changed (those of one source or one translation with it).
    // False for no such entry, or when memory runs out (the entry then as
    // it was).
    bool Edit(size_t i, const std::u16string& text, std::string* facts);
    // Entries whose text differs from the file's.
    size_t UnsavedCount() const { return unsaved; }
    // One line of the figures of `quillkit stats` (without the problems,
    // which would cost a check of every entry at start); empty without a source.
    std::string StatisticsLine() const;

    // Confirms entry i as reviewed for its present source (an entry whose
    // source changed, or that was marked for review): the mark goes at once
    // into TABLE.review, so it lasts beyond the page and the server. The file
    // is read again and only this mark changed in it, so that what another
    // program or server wrote there meanwhile stays. False with *message
    // when there is no source, TABLE changed on disk since it was loaded or
    // saved, or the file cannot be read or written. On success *facts (when
    // given) is the entry's object as Edit gives it: a text kept as its
    // source is no longer `unchanged`.
    bool ConfirmReviewed(size_t i, std::string* message, std::string* facts = nullptr);
    // What loading found worth telling (TABLE.review written for another
    // table); empty when nothing.
    const std::string& Warning() const { return warning; }

    enum SaveResult { kSaved, kUnchanged, kChangedOnDisk, kWriteFailed };
    // Writes the table when anything was edited, unless the file on disk is
    // no longer the one loaded or last saved, and TABLE.review with it (its
    // marks as on disk, under the new table's fingerprint: review_store.h).
    // *message says what happened. With hold (the caller's lock, held), the
    // texts are taken as they are and the lock is let go while they are
    // written, so that edits and reads go on: an entry edited meanwhile stays
    // unsaved (only entries whose text is the one written are saved).
    SaveResult Save(std::string* message, std::unique_lock<std::mutex>* hold = nullptr);

    // For tests: runs between reading the table and looking at its file again.
    std::function<void()> afterReadingTable;
    // For tests: runs when Save has written, before it takes the lock again.
    std::function<void()> afterWriting;

private:
    WorkbenchFiles files;
    UnicodeTable table;
    UnicodeTable source;
    std::vector<int32_t> sourceOf;   // per entry: its source entry, or -1
    std::vector<bool> sourceChanged; // per entry: to be reviewed (old source or TABLE.review)
    ReviewFile review;               // TABLE.review as loaded and confirmed since
    std::vector<std::u16string> saved;  // per entry edited: the text in the file
    std::vector<bool> edited;
    size_t unsaved = 0;
    FileFingerprint fingerprint;
    std::string warning;

    // The table-wide check, kept per group and brought up to date by each
    // edit for the groups it touches (consistency.h).
    InconsistencyIndex inconsistent;

    std::vector<std::string> Problems(size_t i) const;
    std::string FactsJson(size_t i, const std::vector<size_t>& others) const;
    bool Compared(size_t i) const;
    // Whether entry i may be its source on purpose: TABLE.review marks it
    // reviewed for its present source, or the project file skips `unchanged`.
    bool KeptAsIs(size_t i) const;
    bool ReviewedAsItIs(size_t i) const;
    void FindAllInconsistent();
    std::vector<size_t> RecheckInconsistent(size_t i, std::u16string_view before);
};

