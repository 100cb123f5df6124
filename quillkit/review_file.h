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
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/fingerprint.h"

enum class ReviewMark {
    Reviewed,     // "reviewed": a translator confirmed the translation for this source
    NeedsReview,  // "needs-review": a tool or a translator asked for another look
};

struct ReviewRecord {
    ReviewMark mark;
    uint32_t index;
    std::string name;       // the name's bytes
    std::u16string source;  // the source text the mark was given for
};

class ReviewFile {
public:
    ReviewFile() = default;
    // The records in any order, sorted once; where one entry has several,
    // the last one given holds (as a later Set replaces an earlier one).
    explicit ReviewFile(std::vector<ReviewRecord> records);
    // The record of an entry, or null.
    const ReviewRecord* Find(uint32_t index, std::string_view name) const;
    // The mark of an entry whose source is source now; null when it has none
    // or its mark was given for another source text.
    const ReviewMark* MarkFor(uint32_t index, std::string_view name, std::u16string_view source) const;
    // Sets or replaces an entry's record.
    void Set(ReviewMark mark, uint32_t index, std::string_view name, std::u16string_view source);
    // Drops an entry's record; false when it had none.
    bool Remove(uint32_t index, std::string_view name);
    const std::vector<ReviewRecord>& Records() const { return records_; }
    bool Empty() const { return records_.empty(); }

private:
    std::vector<ReviewRecord> records_;  // sorted by index, then name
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
// section's; with none, the first section's, each mark "needs-review" (a
// "reviewed" given for another table is not trusted).
ReviewFit RecordsForTable(const std::vector<ReviewSection>& sections, const FileFingerprint& table, ReviewFile& file);

// The text of a state file for these records (without a "# table" line).
std::string ReviewFileText(const ReviewFile& file);
// The text of a state file of these sections, in their order.
std::string ReviewFileText(const std::vector<ReviewSection>& sections);

const char* ReviewMarkName(ReviewMark mark);
