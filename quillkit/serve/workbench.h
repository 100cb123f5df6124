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
#include "quillkit/checks/statistics.h"
#include "quillkit/serve/journal.h"
#include "stf/unicode_table.h"

struct WorkbenchFiles {
    std::string table;   // read and written
    std::string source;  // read once, may be empty
    std::string old;     // read once, may be empty
    ProjectFile project; // limits and skipped kinds by name, as `check` reads them
    // A table of the project that TABLE does not hold yet: while TABLE is not
    // on disk, it is SOURCE's entries filled with their source and marked
    // "new", as merge makes a new entry, and the first save writes it (with
    // the folders it lies in) and its review file.
    bool create = false;
};


// An edit of TABLE.journal left by a server that ended unsaved, whose entry
// changed on disk since: the translator decides.
struct JournalConflict {
    JournalEdit edit;
    std::u16string file;  // the entry's text on disk now
    bool found = false;   // whether the entry is still in the table (edit.entry is its position then)
};

// Large blocks freed (a pool of the table's texts that grew, a save's copy)
// go back to the system at once, not kept by the allocator after a larger
// one was freed: a long session's memory stays its texts'. Once, at start.
void KeepNoLargeFreedBlocks();

class Workbench {
public:
    // Loads the files; 0, or -1 with *message naming the file and the fault.
    // Then takes in TABLE.journal: its edits whose entry still has on disk
    // the text the edit began from are made again (unsaved); the others are
    // Conflicts. The journal is written anew with what it then holds.
    int Load(const WorkbenchFiles& files, std::string* message);

    // TABLE.journal: every edit goes there at once, until a save wrote it.
    const std::string& JournalPath() const { return journalPath; }
    size_t Restored() const { return restored; }
    const std::vector<JournalConflict>& Conflicts() const { return conflicts; }
    // False once an edit could not be journaled.
    bool Journaling() const { return journaling; }

    size_t Count() const { return table.Count(); }
    const WorkbenchFiles& Files() const { return files; }
    // Whether TABLE is still to be written for the first time (files.create).
    bool Created() const { return created; }
    // Entry i as the project's search reads it; SourceText is empty where
    // HasSource is false.
    uint32_t Index(size_t i) const { return table.Index(i); }
    std::string_view Name(size_t i) const { return table.Name(i); }
    std::u16string_view Text(size_t i) const { return table.Text(i); }
    bool HasSource(size_t i) const { return sourceOf[i] >= 0; }
    std::u16string_view SourceText(size_t i) const {
        return sourceOf[i] < 0 ? std::u16string_view() : source.Text(static_cast<size_t>(sourceOf[i]));
    }
    // The figures of `quillkit stats` over SOURCE's entries as the session
    // has them now (its edits and confirmations, unsaved ones too), without
    // the problems; fuzzy: the entries to be reviewed as the page shows them
    // (TABLE.review, and a source changed since OLD). Nothing without a source.
    TableStatistics Progress() const;

    // Entries [from, from + count) for the page, as one JSON object (with
    // what holds for the whole table: the count, which files are open).
    std::string TableJson(size_t from, size_t count) const;

    // Sets the text of entry i. The JSON object of what the page shows of
    // the entry then goes to *facts, with the other entries whose problems
    // the edit changed (those of one source or one translation with it).
    // False for no such entry, or when memory runs out (the entry then as
    // it was).
    // An edit that changes the text raises the entry's version and the
    // table's count of changes; facts carry both.
    bool Edit(size_t i, const std::u16string& text, std::string* facts);
    // The version of entry i: 0 as loaded, one more with each edit that
    // changed its text. A page's edit based on an older one is stale.
    uint64_t Version(size_t i) const { return version[i]; }
    // The count of edits and saves so far: a page that saw it at N asks
    // for the entries changed since.
    uint64_t Changes() const { return changes; }
    // Entry i as another page needs it: {"entry", "version", "text",
    // "file" (the text on disk), "sourceChanged", "mayKeep" (its review
    // state, as the table lists it), "problems"}. A mark raises the count
    // of changes too, not the version.
    std::string EntryJson(size_t i) const;
    // {"changes": C, "entries": [EntryJson...]} for the entries changed
    // after the count was since; {"changes": C, "reload": true} beyond
    // kMostChangesListed of them.
    std::string ChangesJson(uint64_t since) const;
    static const size_t kMostChangesListed = 2000;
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

    // ---- The editing pane and the figures ----
    // Entry i as the editing pane shows it: {"entry", "mark" (the review
    // file's: "reviewed", "needs-review", "new" or null), "oldSource" (the
    // source the translation was made or confirmed for, when it differs from
    // the present one or a mark asks for review; else null), "note" and
    // "comment" (the review file's, or null), "limits" ({"chars", "bytes",
    // "lines"}, each null when not set), "measures" (the text's characters,
    // bytes and lines as the limits count them), "problems" in full, and
    // "pieces": the placeholders and tags of its source in order}.
    std::string EntryDetailJson(size_t i) const;
    // Sets entry i's mark in TABLE.review, as ConfirmReviewed does (read
    // again, only this mark changed): mark "reviewed" or "needs-review" for
    // the present source, or, to put back a mark as it was, any mark with
    // the source it had (source given), or none (null mark: the record
    // goes). *before gets the record it replaced, as {"mark", "source"}, or
    // null. *facts: the entry's object, with "sourceChanged" and "mayKeep"
    // as the table lists them. False with *message as ConfirmReviewed.
    bool SetMark(size_t i, const ReviewMark* mark, const std::u16string* source, std::string* message,
                 std::string* before, std::string* facts);
    // Sets entry i's translator's note ("note" in TABLE.review; an empty
    // text drops it), written at once as SetMark writes marks. *before gets
    // the note it replaced, as a JSON string, or null.
    bool SetNote(size_t i, const std::string& text, std::string* message, std::string* before);
    // The figures of the page: {"entries": {"translated", "review",
    // "untranslated"}, "words": {the same}}. Words are those of the source as
    // `stats` counts them (an entry without a source: of its text).
    // Kept current by every edit and mark at the cost of the entry.
    std::string FiguresJson() const;

    enum SaveResult { kSaved, kUnchanged, kChangedOnDisk, kWriteFailed };
    // Writes the table when anything was edited, unless the file on disk is
    // no longer the one loaded or last saved, and TABLE.review with it (its
    // marks as on disk, under the new table's fingerprint: review_store.h).
    // *message says what happened. With hold (the caller's lock, held), the
    // texts are taken as they are and the lock is let go while they are
    // written, so that edits and reads go on: an entry edited meanwhile stays
    // unsaved (only entries whose text is the one written are saved).
    // *versions (when given): each entry whose edit went into the file, with
    // the version written.
    SaveResult Save(std::string* message, std::vector<std::pair<size_t, uint64_t>>* versions = nullptr,
                    std::unique_lock<std::mutex>* hold = nullptr);

    // Reads the files again (TABLE changed on disk), keeping the session's
    // edits through the journal as Load takes it in: an edit whose entry
    // has on disk the text it began from is made again, the others become
    // Conflicts. Every version is raised past the old ones, so that no
    // page's edit based on the table before goes through. False with
    // *message (nothing changed) when the files cannot be loaded or an edit
    // could not be journaled.
    bool Reload(std::string* message);

    // What the suggestions and the concordance read besides Text, Index and
    // Name (workbench_suggestions.h).
    // Entry i's source; false without one.
    bool SourceText(size_t i, std::u16string_view* text) const;
    // Whether entry i's text is no translation: empty, or merge's filler
    // (TABLE.review marks it "new" and it still holds that text).
    bool HoldsNoTranslation(size_t i) const;

    // For tests: runs between reading the table and looking at its file again.
    std::function<void()> afterReadingTable;
    // For tests: runs when Save has written, before it takes the lock again.
    std::function<void()> afterWriting;
    // For tests: runs after Save wrote the table (the lock taken again), before it counts it saved.
    std::function<void()> afterWritingTable;

private:
    WorkbenchFiles files;
    UnicodeTable table;
    UnicodeTable source;
    std::vector<int32_t> sourceOf;   // per entry: its source entry, or -1
    std::vector<bool> sourceChanged; // per entry: to be reviewed (old source or TABLE.review)
    std::vector<bool> oldDiffers;    // per entry: its source is new or changed since OLD (--old)
    std::unordered_map<size_t, std::u16string> oldText;  // OLD's text of each entry whose source changed
    ReviewFile review;               // TABLE.review as loaded and confirmed since
    std::vector<std::u16string> saved;  // per entry edited: the text in the file
    std::vector<bool> edited;
    size_t unsaved = 0;
    std::vector<uint64_t> version;    // per entry: raised by each edit
    std::vector<uint64_t> changedAt;  // per entry: `changes` at its last edit or save
    uint64_t changes = 0;
    FileFingerprint fingerprint;
    std::string warning;
    std::string journalPath;
    size_t restored = 0;
    std::vector<JournalConflict> conflicts;
    bool journaling = true;
    bool replaying = false;
    bool created = false;  // TABLE not on disk yet: see WorkbenchFiles::create

    void TakeJournal(std::vector<JournalEdit>& journaled);
    // What TABLE.journal is to hold now: the unsaved edits and the conflicts.
    std::vector<JournalEdit> JournalNow() const;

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

    // Each entry's state for the figures (one of kTranslated, kToReview,
    // kUntranslated) and the totals by state.
    enum EntryState : uint8_t { kTranslated, kToReview, kUntranslated };
    std::vector<uint8_t> entryState;
    std::vector<uint32_t> entryWords;  // as counted into the totals
    uint64_t stateEntries[3] = {0, 0, 0};
    uint64_t stateWords[3] = {0, 0, 0};
    uint64_t figured = 0;  // raised by each change of the figures, so that a page keeps the latest
    EntryState StateOf(size_t i) const;
    uint32_t WordsOf(size_t i) const;
    void CountAllStates();
    void Recount(size_t i);
    // Whether entry i is to be reviewed, as Load finds it (old source, then TABLE.review).
    bool ToReview(size_t i) const;
    bool MayKeep(size_t i) const;
    std::vector<size_t> RecheckInconsistent(size_t i, std::u16string_view before);
};

