#include "quillkit/review_file.h"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

const char kFirstLine[] = "# quillkit review 1";
const char kTableLine[] = "# table ";  // then the size in decimal, a space and the hash in 16 hex digits

bool Before(const ReviewRecord& record, uint32_t index, std::string_view name) {
    return std::tie(record.index, record.name) < std::tie(index, name);
}

bool KeyBefore(const ReviewRecord& a, const ReviewRecord& b) { return std::tie(a.index, a.name) < std::tie(b.index, b.name); }

bool SameKey(const ReviewRecord& a, const ReviewRecord& b) { return a.index == b.index && a.name == b.name; }

// "SIZE HASH" after "# table "; false when it is not that.
bool ParseFingerprint(std::string_view text, FileFingerprint& print) {
    size_t space = text.find(' ');
    if (space == 0 || space == std::string_view::npos || space > 20 || text.size() - space - 1 != 16) return false;
    uint64_t size = 0;
    for (char c : text.substr(0, space)) {
        if (c < '0' || c > '9' || size > (UINT64_MAX - 9) / 10) return false;
        size = size * 10 + static_cast<uint64_t>(c - '0');
    }
    uint64_t hash = 0;
    for (char c : text.substr(space + 1)) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        hash = hash << 4 | static_cast<uint64_t>(digit);
    }
    print.exists = true;
    print.size = size;
    print.hash = hash;
    return true;
}

std::string FingerprintLine(const FileFingerprint& print) {
    std::string hash(16, '0');
    for (int k = 15, shift = 0; k >= 0; --k, shift += 4) hash[k] = "0123456789abcdef"[(print.hash >> shift) & 0xF];
    return kTableLine + std::to_string(print.size) + " " + hash;
}

// A record read, with its line for the message about a repeated one.
struct LineRecord {
    ReviewRecord record;
    size_t line;
};

// Sorts a section's records by entry (stably: in file order within one
// entry); the line of the earliest line that repeats an entry, or 0.
size_t SortAndFindRepeat(std::vector<LineRecord>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const LineRecord& a, const LineRecord& b) { return KeyBefore(a.record, b.record); });
    size_t first = 0;
    for (size_t k = 1; k < records.size(); ++k)
        if (SameKey(records[k - 1].record, records[k].record) && (first == 0 || records[k].line < first))
            first = records[k].line;
    return first;
}

const char kRepeated[] = "同じ番号と名前の行が二つあります";

}  // namespace

ReviewFile::ReviewFile(std::vector<ReviewRecord> records) : records_(std::move(records)) {
    std::stable_sort(records_.begin(), records_.end(), KeyBefore);
    // Of each run of one entry the last record stays.
    size_t kept = 0;
    for (size_t k = 0; k < records_.size(); ++k) {
        if (k + 1 < records_.size() && SameKey(records_[k], records_[k + 1])) continue;
        if (kept != k) records_[kept] = std::move(records_[k]);
        ++kept;
    }
    records_.resize(kept);
}

const char* ReviewMarkName(ReviewMark mark) { return mark == ReviewMark::Reviewed ? "reviewed" : "needs-review"; }

const ReviewRecord* ReviewFile::Find(uint32_t index, std::string_view name) const {
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
    return at != records_.end() && at->index == index && at->name == name ? &*at : nullptr;
}

const ReviewMark* ReviewFile::MarkFor(uint32_t index, std::string_view name, std::u16string_view source) const {
    const ReviewRecord* record = Find(index, name);
    return record && record->source == source ? &record->mark : nullptr;
}

void ReviewFile::Set(ReviewMark mark, uint32_t index, std::string_view name, std::u16string_view source) {
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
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
    records_.erase(records_.begin() + (record - records_.data()));
    return true;
}

std::string ReviewFilePath(std::string_view translationPath) { return std::string(translationPath) + ".review"; }

bool ParseReviewSections(std::string_view data, std::vector<ReviewSection>& sections, std::string& error) {
    sections.clear();
    // Lines are gathered per section and sorted once at the end: a file in
    // any order reads in n log n.
    std::vector<std::vector<LineRecord>> read(1);
    std::vector<ReviewSection> heads(1);
    auto fail = [&](size_t line, const std::string& message) {
        // A repeated entry on an earlier line is the first fault of the file.
        size_t repeat = 0;
        for (std::vector<LineRecord>& records : read) {
            size_t at = SortAndFindRepeat(records);
            if (at != 0 && (repeat == 0 || at < repeat)) repeat = at;
        }
        sections.clear();
        return repeat != 0 && repeat < line ? Fail(error, repeat, kRepeated) : Fail(error, line, message);
    };
    size_t line = 0;
    for (size_t pos = 0; pos < data.size();) {
        std::string_view text = TakeLine(data, pos);
        ++line;
        if (line == 1) {
            if (text != kFirstLine)
                return fail(line, std::string("見直し状態のファイルではありません (1 行目は \"") + kFirstLine +
                                      "\" のはずです)");
            continue;
        }
        if (text.substr(0, sizeof kTableLine - 1) == kTableLine) {
            ReviewSection head;
            head.tagged = true;
            if (!ParseFingerprint(text.substr(sizeof kTableLine - 1), head.table))
                return fail(line, "表の指紋の行が読めません (\"# table 大きさ 16桁の16進数\" のはずです)");
            if (!heads.back().tagged && !read.back().empty())
                return fail(line, "表の指紋の行より前に見直しの行があります");
            if (!heads.back().tagged) {
                heads.back() = head;
            } else {
                heads.push_back(head);
                read.emplace_back();
            }
            continue;
        }
        if (text.empty() || text[0] == '#') continue;
        std::string_view fields[4];
        size_t count = 0, from = 0;
        for (;;) {
            size_t tab = text.find('\t', from);
            if (count < 4) fields[count] = text.substr(from, tab == std::string_view::npos ? tab : tab - from);
            ++count;
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (count != 4)
            return fail(line, "欄の数が " + std::to_string(count) + " です (状態、番号、名前、原文の 4 つのはずです)");
        ReviewMark mark;
        if (fields[0] == "reviewed") {
            mark = ReviewMark::Reviewed;
        } else if (fields[0] == "needs-review") {
            mark = ReviewMark::NeedsReview;
        } else {
            return fail(line, "不明な状態 \"" + std::string(fields[0]) + "\" (reviewed か needs-review のはずです)");
        }
        LineRecord record{{mark, 0, std::string(), std::u16string()}, line};
        std::string problem;
        if (!ParseIndex(fields[1], &record.record.index))
            problem = "番号が 0 から 4294967295 までの数ではありません";
        else if (!NameFromUtf8(fields[2], record.record.name))
            problem = "名前が UTF-8 ではないか、コードページ 932 で表せない文字があります";
        else if (!ParseTsvText(fields[3], record.record.source))
            problem = "原文が UTF-8 ではないか、壊れたエスケープがあります";
        if (!problem.empty()) return fail(line, problem);
        read.back().push_back(std::move(record));
    }
    if (line == 0) return Fail(error, 1, "空のファイルです");
    size_t repeat = 0;
    for (std::vector<LineRecord>& records : read) {
        size_t at = SortAndFindRepeat(records);
        if (at != 0 && (repeat == 0 || at < repeat)) repeat = at;
    }
    if (repeat != 0) return fail(repeat, kRepeated);
    for (size_t k = 0; k < heads.size(); ++k) {
        std::vector<ReviewRecord> records;
        records.reserve(read[k].size());
        for (LineRecord& r : read[k]) records.push_back(std::move(r.record));
        read[k] = std::vector<LineRecord>();
        heads[k].records = ReviewFile(std::move(records));
    }
    sections = std::move(heads);
    return true;
}

bool ParseReviewFile(std::string_view data, ReviewFile& file, std::string& error) {
    std::vector<ReviewSection> sections;
    if (!ParseReviewSections(data, sections, error)) {
        file = ReviewFile();
        return false;
    }
    file = std::move(sections.front().records);
    return true;
}

ReviewFit RecordsForTable(const std::vector<ReviewSection>& sections, const FileFingerprint& table, ReviewFile& file) {
    file = ReviewFile();
    if (sections.empty()) return ReviewFit::Untagged;
    if (!sections.front().tagged) {
        file = sections.front().records;
        return ReviewFit::Untagged;
    }
    for (const ReviewSection& section : sections) {
        if (table.exists && section.table == table) {
            file = section.records;
            return ReviewFit::Matches;
        }
    }
    std::vector<ReviewRecord> records = sections.front().records.Records();
    for (ReviewRecord& record : records) record.mark = ReviewMark::NeedsReview;
    file = ReviewFile(std::move(records));
    return ReviewFit::Foreign;
}

namespace {

void AppendRecords(const ReviewFile& file, std::string& out) {
    for (const ReviewRecord& record : file.Records()) {
        out += ReviewMarkName(record.mark);
        out += '\t';
        AppendTsvKey(record.index, record.name, out);
        AppendTsvText(record.source, out);
        out += '\n';
    }
}

}  // namespace

std::string ReviewFileText(const ReviewFile& file) {
    std::string out = kFirstLine;
    out += "\n# state\tindex\tname\tsource\n";
    AppendRecords(file, out);
    return out;
}

std::string ReviewFileText(const std::vector<ReviewSection>& sections) {
    std::string out = kFirstLine;
    out += '\n';
    for (size_t k = 0; k < sections.size(); ++k) {
        if (sections[k].tagged) out += FingerprintLine(sections[k].table) + "\n";
        if (k == 0) out += "# state\tindex\tname\tsource\n";
        AppendRecords(sections[k].records, out);
    }
    return out;
}
