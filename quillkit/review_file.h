// The review state of a translation: which entries a translator confirmed
// after their source changed or a suggestion was offered, and which a tool
// marked to be looked at. It lives in a small text file beside the
// translation (TR.stf -> TR.stf.review), which the game never reads, so
// that it lasts across the workbench's sessions, catalogs and versions and
// shows in a diff.
//
//   # quillkit review 1
//   # state<TAB>index<TAB>name<TAB>source
//   reviewed<TAB>12<TAB>door_close<TAB>Close the door
//   needs-review<TAB>40<TAB>title<TAB>Version 1.1
//
// The first line names the format and its version. Then one line per entry,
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

// Reads the text of a state file. On failure: false, and error holds
// "LINE: message" (the caller puts the file name before it); file is then empty.
bool ParseReviewFile(std::string_view data, ReviewFile& file, std::string& error);

// The text of a state file for these records.
std::string ReviewFileText(const ReviewFile& file);

const char* ReviewMarkName(ReviewMark mark);
