/*
 * Reads, keeps and writes the review state of a translation file. The text holds a version line,
 * then tab-separated mark, note and dismissal lines keyed by entry index and name, with "# table"
 * lines splitting it into sections fingerprinted by the table each was made for. ReviewFile keeps
 * three vectors sorted by key, so lookups are binary searches and edits insert in place.
 * ParseReviewSections gathers each section's lines, sorts them once and refuses repeated keys.
 * RecordsForTable picks the section that fits a given table, and ReviewFileText writes sections
 * back in the form the parser reads.
 */
#include "quillkit/review_file.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

// A file is written with the version 2 line only when NeedsVersion2 says so; the parser accepts
// either line.
const char kFirstLine[] = "# quillkit review 1";
const char kFirstLine2[] = "# quillkit review 2";
const char kTableLine[] = "# table ";  // then the size in decimal, a space and the hash in 16 hex digits

// Orders by index first, then name bytewise: (2, "b") comes before (10, "a").
bool Before(const ReviewRecord& record, uint32_t index, std::string_view name) {
    return std::tie(record.index, record.name) < std::tie(index, name);
}

bool KeyBefore(const ReviewRecord& a, const ReviewRecord& b) { return std::tie(a.index, a.name) < std::tie(b.index, b.name); }

template <typename T>
bool EntryBefore(const T& a, const T& b) {
    return std::tie(a.index, a.name) < std::tie(b.index, b.name);
}

// Notes of one entry are further ordered by kind, so an entry can hold one note of each kind.
bool NoteBefore(const ReviewNote& a, const ReviewNote& b) {
    return std::tie(a.index, a.name, a.kind) < std::tie(b.index, b.name, b.kind);
}

// Sorts items stably by less and keeps the last of each run that less calls equal.
template <typename T, typename Less>
void SortKeepingLast(std::vector<T>& items, Less less) {
    // The stable sort keeps equal keys in input order. An item then survives only when it is
    // strictly less than the next one, that is, when it ends its run. Marks for key (1, "a") given
    // as reviewed, then new, leave only new.
    std::stable_sort(items.begin(), items.end(), less);
    size_t kept = 0;
    for (size_t k = 0; k < items.size(); ++k) {
        if (k + 1 < items.size() && !less(items[k], items[k + 1])) continue;
        if (kept != k) items[kept] = std::move(items[k]);
        ++kept;
    }
    items.resize(kept);
}

void NormalizeKinds(std::vector<std::string>& kinds) {
    // Kinds are kept sorted and without duplicates; the binary search in IsDismissed depends on
    // this.
    std::sort(kinds.begin(), kinds.end());
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
}

// "SIZE HASH" after "# table "; false when it is not that.
bool ParseFingerprint(std::string_view text, FileFingerprint& print) {
    // Before the space come 1 to 20 decimal digits for the size; after it come exactly 16
    // lower-case hex digits for the hash. "12 00000000000000ff" parses, while "12
    // 00000000000000FF" and " 12 00000000000000ff" do not.
    size_t space = text.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 20 || text.size() - space - 1 != 16) return false;
    uint64_t size = 0;
    for (char c : text.substr(0, space)) {
        // A digit is refused once size exceeds (UINT64_MAX - 9) / 10, so size * 10 + digit cannot
        // wrap.
        if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) return false;
        size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t hash = 0;
    for (char c : text.substr(space + 1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        hash = hash << 4 | static_cast<uint64_t>(digit);
    }
    // print is written only on success, so a refused line leaves it unchanged.
    print.exists = true;
    print.size = size;
    print.hash = hash;
    return true;
}

std::string FingerprintLine(const FileFingerprint& print) {
    std::string hash(16, '0');
    // Nibbles are written from the lowest into the last place, so the hash comes out most
    // significant digit first with leading zeros, the form ParseFingerprint reads back.
    for (int k = 15, shift = 0; k >= 0; --k, shift += 4) hash[k] = "0123456789abcdef"[(print.hash >> shift) & 0xF];
    return kTableLine + std::to_string(print.size) + " " + hash;
}

// A line read, with its line number for the message about a repeated one.
template <typename T>
struct Lined {
    T item;
    size_t line;
};

// The lines of one section, of each kind.
struct SectionLines {
    std::vector<Lined<ReviewRecord>> records;
    std::vector<Lined<ReviewNote>> notes;
    std::vector<Lined<ReviewDismissal>> dismissals;
    bool Empty() const { return records.empty() && notes.empty() && dismissals.empty(); }
};

// Sorts lines by less (stably: in file order within one key); the line of
// the earliest line that repeats a key, or 0.
template <typename T, typename Less>
size_t SortAndFindRepeat(std::vector<Lined<T>>& lines, Less less) {
    std::stable_sort(lines.begin(), lines.end(),
                     [&](const Lined<T>& a, const Lined<T>& b) { return less(a.item, b.item); });
    size_t first = 0;
    for (size_t k = 1; k < lines.size(); ++k)
        if (!less(lines[k - 1].item, lines[k].item) && (first == 0 || lines[k].line < first)) first = lines[k].line;
    return first;
}

size_t SortAndFindRepeat(SectionLines& lines) {
    // The earliest repeat among the three kinds of line in one section, or 0 when there is none.
    size_t first = 0;
    for (size_t at : {SortAndFindRepeat(lines.records, KeyBefore), SortAndFindRepeat(lines.notes, NoteBefore),
                      SortAndFindRepeat(lines.dismissals, EntryBefore<ReviewDismissal>)})
        if (at != 0 && (first == 0 || at < first)) first = at;
    return first;
}

template <typename T>
std::vector<T> Items(std::vector<Lined<T>>& lines) {
    // Moves the items out and frees the storage of the lines at once.
    std::vector<T> items;
    items.reserve(lines.size());
    for (Lined<T>& l : lines) items.push_back(std::move(l.item));
    lines = std::vector<Lined<T>>();
    return items;
}

// "kind,kind" into sorted kinds; false when one is empty or not of
// lower-case letters, digits and '-'.
bool ParseKinds(std::string_view field, std::vector<std::string>& kinds) {
    kinds.clear();
    // An empty kind (from an empty field, "a,,b" or a trailing comma) fails, as does any
    // upper-case letter; "x,a,x" gives {"a", "x"}.
    for (size_t from = 0;;) {
        size_t comma = field.find(',', from);
        std::string_view kind = field.substr(from, comma == std::string_view::npos ? comma : comma - from);
        if (kind.empty()) return false;
        for (char c : kind)
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
        kinds.emplace_back(kind);
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    NormalizeKinds(kinds);
    return true;
}

const char kRepeated[] = "同じ番号と名前の行が二つあります";

}  // namespace

// Of two records with one key, the one later in the vector stays.
ReviewFile::ReviewFile(std::vector<ReviewRecord> records) : records_(std::move(records)) {
    // Of each run of one entry the last record stays.
    SortKeepingLast(records_, KeyBefore);
}

ReviewFile::ReviewFile(std::vector<ReviewRecord> records, std::vector<ReviewNote> notes,
                       std::vector<ReviewDismissal> dismissals)
    : records_(std::move(records)), notes_(std::move(notes)), dismissals_(std::move(dismissals)) {
    SortKeepingLast(records_, KeyBefore);
    // Empty notes are dropped before duplicates are resolved, so an empty note never displaces an
    // earlier non-empty one of the same key and kind.
    notes_.erase(std::remove_if(notes_.begin(), notes_.end(), [](const ReviewNote& n) { return n.text.empty(); }),
                 notes_.end());
    SortKeepingLast(notes_, NoteBefore);
    for (ReviewDismissal& d : dismissals_) NormalizeKinds(d.kinds);
    // Dismissals left without kinds are dropped, the same rule Undismiss keeps.
    dismissals_.erase(std::remove_if(dismissals_.begin(), dismissals_.end(),
                                     [](const ReviewDismissal& d) { return d.kinds.empty(); }),
                      dismissals_.end());
    SortKeepingLast(dismissals_, EntryBefore<ReviewDismissal>);
}

const char* ReviewMarkName(ReviewMark mark) {
    switch (mark) {
    case ReviewMark::Reviewed: return "reviewed";
    case ReviewMark::NeedsReview: return "needs-review";
    case ReviewMark::New: return "new";
    }
    // A value outside the three named marks is written as needs-review.
    return "needs-review";
}

const ReviewRecord* ReviewFile::Find(uint32_t index, std::string_view name) const {
    // The value 0 is never compared; the lambda tests each record against the captured key. The
    // returned pointer points into records_ and is invalid once Set or Remove changes the vector.
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
    return at != records_.end() && at->index == index && at->name == name ? &*at : nullptr;
}

const ReviewMark* ReviewFile::MarkFor(uint32_t index, std::string_view name, std::u16string_view source) const {
    const ReviewRecord* record = Find(index, name);
    // A record set for a different source counts as none: a mark holds only for the text it was
    // set on.
    return record && record->source == source ? &record->mark : nullptr;
}

bool ReviewFile::IsNew(uint32_t index, std::string_view name, std::u16string_view text) const {
    const ReviewRecord* record = Find(index, name);
    // The entry's text is compared with the source stored alongside the New mark. Once the text
    // differs from it, the entry no longer counts as new.
    return record && record->mark == ReviewMark::New && record->source == text;
}

const std::string* ReviewFile::Note(NoteKind kind, uint32_t index, std::string_view name) const {
    auto at = std::lower_bound(notes_.begin(), notes_.end(), 0, [&](const ReviewNote& n, int) {
        return std::tie(n.index, n.name, n.kind) < std::tie(index, name, kind);
    });
    return at != notes_.end() && at->index == index && at->name == name && at->kind == kind ? &at->text : nullptr;
}

void ReviewFile::SetNote(NoteKind kind, uint32_t index, std::string_view name, std::string_view text) {
    auto at = std::lower_bound(notes_.begin(), notes_.end(), 0, [&](const ReviewNote& n, int) {
        return std::tie(n.index, n.name, n.kind) < std::tie(index, name, kind);
    });
    bool found = at != notes_.end() && at->index == index && at->name == name && at->kind == kind;
    // Empty text removes the note, matching the constructor, which keeps no empty notes. Otherwise
    // the note is replaced, or inserted at its sorted place.
    if (text.empty()) {
        if (found) notes_.erase(at);
    } else if (found) {
        at->text.assign(text);
    } else {
        notes_.insert(at, ReviewNote{kind, index, std::string(name), std::string(text)});
    }
}

namespace {

template <typename Vector>
auto FindEntry(Vector& items, uint32_t index, std::string_view name) {
    auto at = std::lower_bound(items.begin(), items.end(), 0, [&](const auto& item, int) {
        return std::tie(item.index, item.name) < std::tie(index, name);
    });
    return at != items.end() && at->index == index && at->name == name ? at : items.end();
}

}  // namespace

const std::vector<std::string>* ReviewFile::DismissedFor(uint32_t index, std::string_view name,
                                                         std::u16string_view source) const {
    auto at = FindEntry(dismissals_, index, name);
    // Kinds dismissed for another source do not hold for this one.
    return at != dismissals_.end() && at->source == source ? &at->kinds : nullptr;
}

bool ReviewFile::IsDismissed(uint32_t index, std::string_view name, std::u16string_view source,
                             std::string_view kind) const {
    const std::vector<std::string>* kinds = DismissedFor(index, name, source);
    // std::less<> lets the string_view kind be searched among strings without a copy;
    // NormalizeKinds keeps the list sorted.
    return kinds && std::binary_search(kinds->begin(), kinds->end(), kind, std::less<>());
}

void ReviewFile::Dismiss(uint32_t index, std::string_view name, std::u16string_view source, std::string_view kind) {
    auto at = FindEntry(dismissals_, index, name);
    if (at == dismissals_.end()) {
        auto place = std::lower_bound(dismissals_.begin(), dismissals_.end(), 0, [&](const ReviewDismissal& d, int) {
            return std::tie(d.index, d.name) < std::tie(index, name);
        });
        dismissals_.insert(place, ReviewDismissal{index, std::string(name), std::u16string(source), {std::string(kind)}});
        return;
    }
    // The stored source differs from the given one, so the kinds dismissed for that other text are
    // cleared before the new kind is added.
    if (at->source != source) {
        at->source.assign(source);
        at->kinds.clear();
    }
    at->kinds.emplace_back(kind);
    // Sorts and removes duplicates, so dismissing the same kind twice keeps it once.
    NormalizeKinds(at->kinds);
}

bool ReviewFile::Undismiss(uint32_t index, std::string_view name, std::string_view kind) {
    auto at = FindEntry(dismissals_, index, name);
    if (at == dismissals_.end()) return false;
    auto kindAt = std::find(at->kinds.begin(), at->kinds.end(), kind);
    if (kindAt == at->kinds.end()) return false;
    at->kinds.erase(kindAt);
    // An entry with no kinds left is removed, so no dismissal is ever kept with an empty list.
    if (at->kinds.empty()) dismissals_.erase(at);
    return true;
}

bool ReviewFile::NeedsVersion2() const {
    // Notes, dismissals and the New mark are what call for version 2; a file holding none of them
    // is written as version 1.
    if (!notes_.empty() || !dismissals_.empty()) return true;
    for (const ReviewRecord& record : records_)
        if (record.mark == ReviewMark::New) return true;
    return false;
}

void ReviewFile::Set(ReviewMark mark, uint32_t index, std::string_view name, std::u16string_view source) {
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
    // An existing record keeps its place and takes the new mark and source; otherwise a record is
    // inserted at the sorted place.
    if (at != records_.end() && at->index == index && at->name == name) {
        at->mark = mark;
        at->source.assign(source);
        return;
    }
    records_.insert(at, ReviewRecord{mark, index, std::string(name), std::u16string(source)});
}

bool ReviewFile::Remove(uint32_t index, std::string_view name) {
    const ReviewRecord* record = Find(index, name);
    if (!record) return false;
    // Turns the pointer from Find back into an iterator by its offset in records_.
    records_.erase(records_.begin() + (record - records_.data()));
    return true;
}

// "ui/menu.stf" gives "ui/menu.stf.review".
std::string ReviewFilePath(std::string_view translationPath) { return std::string(translationPath) + ".review"; }

bool ParseReviewSections(std::string_view data, std::vector<ReviewSection>& sections, std::string& error) {
    sections.clear();
    // Lines are gathered per section and sorted once at the end: a file in
    // any order reads in n log n.
    std::vector<SectionLines> read(1);
    // heads and read grow together, one pair per section. The first starts untagged, and the first
    // "# table" line takes it over when nothing was read before that line.
    std::vector<ReviewSection> heads(1);
    // Sorts whatever has been read so far to find a repeated key. sections is emptied, so a
    // failure never leaves partial results.
    auto fail = [&](size_t line, const std::string& message) {
        // A repeated entry on an earlier line is the first fault of the file.
        size_t repeat = 0;
        for (SectionLines& lines : read) {
            size_t at = SortAndFindRepeat(lines);
            if (at != 0 && (repeat == 0 || at < repeat)) repeat = at;
        }
        sections.clear();
        return repeat != 0 && repeat < line ? Fail(error, repeat, kRepeated) : Fail(error, line, message);
    };
    size_t line = 0;
    for (size_t pos = 0; pos < data.size();) {
        std::string_view text = TakeLine(data, pos);
        ++line;
        // The first line must match one of the two version lines exactly.
        if (line == 1) {
            if (text != kFirstLine && text != kFirstLine2)
                return fail(line, std::string("見直し状態のファイルではありません (1 行目は \"") + kFirstLine +
                                      "\" か \"" + kFirstLine2 + "\" のはずです)");
            continue;
        }
        // sizeof counts the terminating zero, hence the - 1: only the prefix "# table " itself is
        // compared.
        if (text.substr(0, sizeof kTableLine - 1) == kTableLine) {
            ReviewSection head;
            head.tagged = true;
            if (!ParseFingerprint(text.substr(sizeof kTableLine - 1), head.table))
                return fail(line, "表の指紋の行が読めません (\"# table 大きさ 16桁の16進数\" のはずです)");
            // Data lines before the first table line leave the untagged head non-empty, and that
            // is refused once a table line follows.
            if (!heads.back().tagged && !read.back().Empty())
                return fail(line, "表の指紋の行より前に見直しの行があります");
            if (!heads.back().tagged) {
                heads.back() = head;
            } else {
                heads.push_back(head);
                read.emplace_back();
            }
            continue;
        }
        // Empty lines and other '#' lines, such as the column header the writer emits, are
        // skipped.
        if (text.empty() || text[0] == '#') continue;
        std::string_view fields[5];
        size_t count = 0, from = 0;
        // Every field is counted but only the first five are kept, so a line with too many fields
        // still gets the right count in its message. "reviewed\t3\tTitle\tHello" gives 4.
        for (;;) {
            size_t tab = text.find('\t', from);
            if (count < 5) fields[count] = text.substr(from, tab == std::string_view::npos ? tab : tab - from);
            ++count;
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        // Marks, "note" and "comment" take four fields; "dismiss" takes five, the fifth being its
        // comma-separated kinds.
        enum { Mark, Note, Dismiss } kind = Mark;
        ReviewMark mark = ReviewMark::Reviewed;
        NoteKind noteKind = NoteKind::Translator;
        if (fields[0] == "reviewed") {
            mark = ReviewMark::Reviewed;
        } else if (fields[0] == "needs-review") {
            mark = ReviewMark::NeedsReview;
        } else if (fields[0] == "new") {
            mark = ReviewMark::New;
        } else if (fields[0] == "note") {
            kind = Note;
        } else if (fields[0] == "comment") {
            kind = Note;
            noteKind = NoteKind::Extracted;
        } else if (fields[0] == "dismiss") {
            kind = Dismiss;
        } else {
            return fail(line, "不明な状態 \"" + std::string(fields[0]) +
                                  "\" (reviewed、needs-review、new、note、comment、dismiss のどれかのはずです)");
        }
        if (kind == Dismiss ? count != 5 : count != 4)
            return fail(line, "欄の数が " + std::to_string(count) +
                                  (kind == Mark   ? " です (状態、番号、名前、原文の 4 つのはずです)"
                                   : kind == Note ? " です (種類、番号、名前、注記の 4 つのはずです)"
                                                  : " です (dismiss、番号、名前、原文、検査の種類の 5 つのはずです)"));
        uint32_t index = 0;
        std::string name;
        std::u16string textField;
        std::vector<std::string> kinds;
        std::string problem;
        // The fields are checked in order and only the first problem found is reported.
        if (!ParseIndex(fields[1], &index))
            problem = "番号が 0 から 4294967295 までの数ではありません";
        else if (!NameFromUtf8(fields[2], name))
            problem = "名前が UTF-8 ではないか、コードページ 932 で表せない文字があります";
        else if (!ParseTsvText(fields[3], textField))
            problem = kind == Note ? "注記が UTF-8 ではないか、壊れたエスケープがあります"
                                   : "原文が UTF-8 ではないか、壊れたエスケープがあります";
        else if (kind == Note && textField.empty())
            problem = "注記が空です";
        else if (kind == Dismiss && !ParseKinds(fields[4], kinds))
            problem = "検査の種類が読めません (英小文字、数字、- の名前をコンマで区切ります)";
        if (!problem.empty()) return fail(line, problem);
        if (kind == Mark) {
            // Each item keeps its line number for a later repeat message.
            read.back().records.push_back({{mark, index, std::move(name), std::move(textField)}, line});
        } else if (kind == Note) {
            // Escapes keep lone surrogates out of the text; a note is kept as UTF-8.
            read.back().notes.push_back({{noteKind, index, std::move(name), ToUtf8(textField)}, line});
        } else {
            read.back().dismissals.push_back({{index, std::move(name), std::move(textField), std::move(kinds)}, line});
        }
    }
    // An empty input has no first line to check and fails here. A file holding only the version
    // line gives one empty untagged section.
    if (line == 0) return Fail(error, 1, "空のファイルです");
    // Repeats are checked once the whole file is read, each section on its own, so the same key
    // may appear in two sections.
    size_t repeat = 0;
    for (SectionLines& lines : read) {
        size_t at = SortAndFindRepeat(lines);
        if (at != 0 && (repeat == 0 || at < repeat)) repeat = at;
    }
    if (repeat != 0) return fail(repeat, kRepeated);
    // Each section's lines, already sorted and free of repeats, become that section's ReviewFile.
    for (size_t k = 0; k < heads.size(); ++k)
        heads[k].records = ReviewFile(Items(read[k].records), Items(read[k].notes), Items(read[k].dismissals));
    sections = std::move(heads);
    return true;
}

bool ParseReviewFile(std::string_view data, ReviewFile& file, std::string& error) {
    std::vector<ReviewSection> sections;
    // On success there is always at least one section, since heads starts with one; only the first
    // is kept.
    if (!ParseReviewSections(data, sections, error)) {
        file = ReviewFile();
        return false;
    }
    file = std::move(sections.front().records);
    return true;
}

ReviewFit RecordsForTable(const std::vector<ReviewSection>& sections, const FileFingerprint& table, ReviewFile& file) {
    file = ReviewFile();
    // A file without table lines holds a single untagged section, and that section fits any table.
    if (sections.empty()) return ReviewFit::Untagged;
    if (!sections.front().tagged) {
        file = sections.front().records;
        return ReviewFit::Untagged;
    }
    for (const ReviewSection& section : sections) {
        // A tagged file gives the section whose fingerprint equals the table's, and only when the
        // table exists.
        if (table.exists && section.table == table) {
            file = section.records;
            return ReviewFit::Matches;
        }
    }
    // No section fits, so the first one is used with every reviewed mark lowered to needs-review;
    // its notes and dismissals carry over unchanged.
    const ReviewFile& first = sections.front().records;
    std::vector<ReviewRecord> records = first.Records();
    for (ReviewRecord& record : records)
        if (record.mark == ReviewMark::Reviewed) record.mark = ReviewMark::NeedsReview;
    file = ReviewFile(std::move(records), first.Notes(), first.Dismissals());
    return ReviewFit::Foreign;
}

namespace {

void AppendUtf8AsTsv(std::string_view utf8, std::string& out) {
    std::u16string units;
    FromUtf8(utf8, units);  // notes are kept as UTF-8 that FromUtf8 reads
    AppendTsvText(units, out);
}

// The lines of an entry come together, in the order mark, note, comment,
// dismiss: the three sorted lists are walked side by side.
void AppendRecords(const ReviewFile& file, std::string& out) {
    const std::vector<ReviewRecord>& records = file.Records();
    const std::vector<ReviewNote>& notes = file.Notes();
    const std::vector<ReviewDismissal>& dismissals = file.Dismissals();
    size_t r = 0, n = 0, d = 0;
    while (r < records.size() || n < notes.size() || d < dismissals.size()) {
        // The next entry: the least of the three heads.
        std::pair<uint32_t, const std::string*> least{UINT32_MAX, nullptr};
        auto take = [&](uint32_t i, const std::string& nm) {
            if (!least.second || std::tie(i, nm) < std::tie(least.first, *least.second)) least = {i, &nm};
        };
        if (r < records.size()) take(records[r].index, records[r].name);
        if (n < notes.size()) take(notes[n].index, notes[n].name);
        if (d < dismissals.size()) take(dismissals[d].index, dismissals[d].name);
        auto at = [&](uint32_t i, const std::string& nm) { return i == least.first && nm == *least.second; };
        // Keys are unique among records and among dismissals, so each entry has at most one of
        // each. Notes differ by kind as well, so all of an entry's notes are written.
        if (r < records.size() && at(records[r].index, records[r].name)) {
            const ReviewRecord& record = records[r++];
            out += ReviewMarkName(record.mark);
            out += '\t';
            AppendTsvKey(record.index, record.name, out);
            AppendTsvText(record.source, out);
            out += '\n';
        }
        while (n < notes.size() && at(notes[n].index, notes[n].name)) {
            const ReviewNote& note = notes[n++];
            out += note.kind == NoteKind::Translator ? "note\t" : "comment\t";
            AppendTsvKey(note.index, note.name, out);
            AppendUtf8AsTsv(note.text, out);
            out += '\n';
        }
        if (d < dismissals.size() && at(dismissals[d].index, dismissals[d].name)) {
            const ReviewDismissal& dismissal = dismissals[d++];
            out += "dismiss\t";
            AppendTsvKey(dismissal.index, dismissal.name, out);
            AppendTsvText(dismissal.source, out);
            out += '\t';
            // Kinds are joined with commas in their stored sorted order, the form ParseKinds reads
            // back.
            for (size_t k = 0; k < dismissal.kinds.size(); ++k) {
                if (k) out += ',';
                out += dismissal.kinds[k];
            }
            out += '\n';
        }
    }
}

}  // namespace

std::string ReviewFileText(const ReviewFile& file) {
    std::string out = file.NeedsVersion2() ? kFirstLine2 : kFirstLine;
    // The column header starts with '#', so the parser skips it.
    out += "\n# state\tindex\tname\tsource\n";
    AppendRecords(file, out);
    return out;
}

std::string ReviewFileText(const std::vector<ReviewSection>& sections) {
    bool version2 = false;
    // One version line covers every section, so version 2 is used when any single section needs
    // it.
    for (const ReviewSection& section : sections) version2 = version2 || section.records.NeedsVersion2();
    std::string out = version2 ? kFirstLine2 : kFirstLine;
    out += '\n';
    for (size_t k = 0; k < sections.size(); ++k) {
        // A tagged section opens with its fingerprint line. The column header is written once,
        // after the first section's fingerprint line if it has one.
        if (sections[k].tagged) out += FingerprintLine(sections[k].table) + "\n";
        if (k == 0) out += "# state\tindex\tname\tsource\n";
        AppendRecords(sections[k].records, out);
    }
    return out;
}
