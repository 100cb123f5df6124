// The review state of a translation: which entries a translator confirmed
// after their source changed or a suggestion was offered, and which a tool
// marked to be looked at. It lives in a small text file beside the
// translation (TR.stf -> TR.stf.review), which the game never reads, so
// that it lasts across the workbench's sessions, catalogs and versions and
// shows in a diff.
//
//   # quillkit review 1
//   # table 52113 9c1f0e77a4b2d351
//   # state<TAB>index<TAB>name<TAB>source
//   reviewed<TAB>12<TAB>door_close<TAB>Close the door
//   needs-review<TAB>40<TAB>title<TAB>Version 1.1
//
// The first line names the format and its version. A file that quillkit
// writes says next which table it belongs to, by the fingerprint of that
// table's bytes (common/fingerprint.h): "# table SIZE HASH", the size in
// bytes and the hash in 16 hexadecimal digits. A reader trusts the marks
// only for that table: a table written since by another program (or a write
// cut short between the two files) makes them all "needs-review". While a
// table is being replaced, its file holds a second such line with the
// records of the table that is still in place, so that whichever of the two
// a reader finds, it finds its own marks; the writer drops them once the new
// table is in place. A file without the line (written before it existed)
// holds for any table. Then one line per entry,
// sorted by index and name: its state, its index, its name (as quillkit
// writes names: \xHH and \\ where code page 932 has no character) and the
// source text the translation was made or confirmed for (escaped as in
// dump's TSV: \\ \t \r \n \0 \uDXXX). Line ends LF (CR LF is read too);
// empty lines and lines starting with '#' are comments. Once the entry's
// source is another text than the one on its line, the translation is to be
// looked at again, whatever its state: `merge` writes "needs-review" with
// the old source for an entry whose source changed, and a translator's
// "reviewed" puts the new one.
//
// Version 2 adds lines of other kinds, each after the entry's index and name:
//
//   # quillkit review 2
//   new<TAB>7<TAB>farewell<TAB>Goodbye.
//   note<TAB>7<TAB>farewell<TAB>Keep it short\nshown on a button
//   comment<TAB>7<TAB>farewell<TAB>Said by the innkeeper
//   dismiss<TAB>7<TAB>farewell<TAB>Goodbye.<TAB>ascii-only,length
//
// "new": the entry has no translation yet although its text is filled (merge
// fills a new entry with its source); the last field is that filler, and the
// mark holds only while the entry's text is still it, so that a translation
// clears it by itself. "note": the translator's comment on the entry;
// "comment": a comment that came with the entry from elsewhere (a catalog's
// extracted comment), both escaped as a source. "dismiss": the check kinds
// a translator dismissed for the entry, for the source text before them
// (a changed source brings them back). An entry has at most one line of
// each kind; its lines come in the order above. A file that holds none of
// these is written as version 1, which quillkit read before them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fingerprint.h"

enum class ReviewMark {
    Reviewed,     // "reviewed": a translator confirmed the translation for this source
    NeedsReview,  // "needs-review": a tool or a translator asked for another look
    New,          // "new": no translation yet; the record's source is the text the entry was filled with
};

struct ReviewRecord {
    ReviewMark mark;
    uint32_t index;
    std::string name;       // the name's bytes
    std::u16string source;  // the source text the mark was given for ("new": the filler)
};

enum class NoteKind {
    Translator,  // "note": what a translator wrote about the entry
    Extracted,   // "comment": what came with the entry from elsewhere (a catalog's "#." line)
};

struct ReviewNote {
    NoteKind kind;
    uint32_t index;
    std::string name;
    std::string text;  // UTF-8; may hold line ends
};

// The check kinds (checks.h's names) dismissed for an entry.
struct ReviewDismissal {
    uint32_t index;
    std::string name;
    std::u16string source;           // the source text they were dismissed for
    std::vector<std::string> kinds;  // sorted, each once
};

class ReviewFile {
public:
    ReviewFile() = default;
    // The records in any order, sorted once; where one entry has several,
    // the last one given holds (as a later Set replaces an earlier one).
    explicit ReviewFile(std::vector<ReviewRecord> records);
    // The same with notes and dismissals (each sorted once; the last of an
    // entry's notes of one kind, and of its dismissals, holds).
    ReviewFile(std::vector<ReviewRecord> records, std::vector<ReviewNote> notes,
               std::vector<ReviewDismissal> dismissals);
    // The record of an entry, or null.
    const ReviewRecord* Find(uint32_t index, std::string_view name) const;
    // The mark of an entry whose source is source now; null when it has none
    // or its mark was given for another source text.
    // A "new" record's source is its filler: see IsNew.
    const ReviewMark* MarkFor(uint32_t index, std::string_view name, std::u16string_view source) const;
    // Whether the entry has a "new" record and its text is still the filler.
    bool IsNew(uint32_t index, std::string_view name, std::u16string_view text) const;
    // Sets or replaces an entry's record.
    void Set(ReviewMark mark, uint32_t index, std::string_view name, std::u16string_view source);
    // Drops an entry's record; false when it had none.
    bool Remove(uint32_t index, std::string_view name);
    const std::vector<ReviewRecord>& Records() const { return records_; }
    // Empty: no record, no note and no dismissal.
    bool Empty() const { return records_.empty() && notes_.empty() && dismissals_.empty(); }

    // The entry's note of this kind, or null.
    const std::string* Note(NoteKind kind, uint32_t index, std::string_view name) const;
    // Sets or replaces it; an empty text drops it.
    void SetNote(NoteKind kind, uint32_t index, std::string_view name, std::string_view text);
    const std::vector<ReviewNote>& Notes() const { return notes_; }  // sorted by index, name, kind

    // The kinds dismissed for the entry whose source is source now; null
    // when none or they were dismissed for another source text.
    const std::vector<std::string>* DismissedFor(uint32_t index, std::string_view name,
                                                 std::u16string_view source) const;
    bool IsDismissed(uint32_t index, std::string_view name, std::u16string_view source, std::string_view kind) const;
    // Dismisses kind for the entry with this source (kinds dismissed for
    // another source are dropped).
    void Dismiss(uint32_t index, std::string_view name, std::u16string_view source, std::string_view kind);
    // Brings kind back; false when it was not dismissed.
    bool Undismiss(uint32_t index, std::string_view name, std::string_view kind);
    const std::vector<ReviewDismissal>& Dismissals() const { return dismissals_; }  // sorted by index, name

    // Whether the file needs version 2 to be written (a "new" mark, a note or a dismissal).
    bool NeedsVersion2() const;

private:
    std::vector<ReviewRecord> records_;  // sorted by index, then name
    std::vector<ReviewNote> notes_;
    std::vector<ReviewDismissal> dismissals_;
};

// The state file of a translation: its path with ".review" after it.
std::string ReviewFilePath(std::string_view translationPath);

// The records of one table in a state file: those after a "# table" line
// (tagged, with the table's fingerprint), or those of a file without one.
struct ReviewSection {
    bool tagged = false;
    FileFingerprint table;
    ReviewFile records;
};

// Reads the text of a state file into its sections, in the file's order (a
// file without a "# table" line gives one untagged section). On failure:
// false, and error holds "LINE: message" (the caller puts the file name
// before it); sections is then empty. Takes time in proportion to n log n
// for n lines, whatever their order.
bool ParseReviewSections(std::string_view data, std::vector<ReviewSection>& sections, std::string& error);
// The same for a file of one table: the records of its first section.
bool ParseReviewFile(std::string_view data, ReviewFile& file, std::string& error);

// How the marks of a state file stand towards a table.
enum class ReviewFit {
    Untagged,  // a file without a fingerprint: its marks hold as they are
    Matches,   // the section of this very table
    Foreign,   // written for another table: every mark is "needs-review"
};
// The records that hold for the table whose fingerprint is table: its own
// section's; with none, the first section's, each "reviewed" mark
// "needs-review" (a "reviewed" given for another table is not trusted; a
// "new", a note and a dismissal are kept).
ReviewFit RecordsForTable(const std::vector<ReviewSection>& sections, const FileFingerprint& table, ReviewFile& file);

// The text of a state file for these records (without a "# table" line);
// version 1 unless they need version 2.
std::string ReviewFileText(const ReviewFile& file);
// The text of a state file of these sections, in their order.
std::string ReviewFileText(const std::vector<ReviewSection>& sections);

const char* ReviewMarkName(ReviewMark mark);
