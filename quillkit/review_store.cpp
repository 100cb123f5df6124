/*
 * Reads and writes a translation's state file beside its table, and replaces tables together with
 * their state files so that a reader finds marks for whichever table is on disk.
 * ReadReviewSections loads and parses a whole file; ReadReviewFor and UpdateReviewFile then pick
 * the section for one table through RecordsForTable. WriteTableSet writes every table and state
 * file under temporary names, commits the state files while they still hold the old table's
 * section, then commits the tables, and last rewrites the state files without that section.
 * g_afterReviewStep, when set, is called after each of these commits.
 */
#include "quillkit/review_store.h"

#include <algorithm>
#include <utility>

#include "common/file_stream.h"
#include "platform/platform.h"
#include "quillkit/project/file_set.h"

// Called, when set, with "review", "table" or "trimmed" once the matching commit in WriteTableSet
// has succeeded; when unset, Step calls nothing.
std::function<void(const char* step)> g_afterReviewStep;

// Writes in pieces of at most 1 << 20 (1048576) bytes because Write takes an int count; a failed
// Open or Write returns false without calling Commit, and an empty text still commits.
bool ReplaceWithText(const std::string& path, const std::string& text) {
    ReplacingFile file;
    bool ok = file.Open(path.c_str()) == 1;
    for (size_t at = 0; ok && at < text.size(); at += 1 << 20) {
        int n = static_cast<int>(std::min<size_t>(text.size() - at, 1 << 20));
        ok = file.Write(text.data() + at, n) == n;
    }
    return ok && file.Commit() == 1;
}

namespace {

void Step(const char* step) {
    if (g_afterReviewStep) g_afterReviewStep(step);
}

}  // namespace

bool ReadReviewSections(const std::string& tablePath, std::vector<ReviewSection>& sections, bool& exists,
                        std::string* message) {
    sections.clear();
    const std::string path = ReviewFilePath(tablePath);
    // A missing state file is no error: it gives no sections, with exists false.
    exists = PlatformPathExists(path.c_str()) != 0;
    if (!exists) return true;
    FileStream file;
    if (!file.Open(path.c_str(), "rb")) {
        *message = path + ": ファイルを開けません";
        return false;
    }
    std::string data;
    char buffer[1 << 16];
    int n;
    while ((n = file.Read(buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<size_t>(n));
    // Read returns 0 or less both at end of file and on an error; AtEnd tells the two apart.
    if (!file.AtEnd()) {
        *message = path + ": ファイルを読めません";
        return false;
    }
    std::string error;
    if (ParseReviewSections(data, sections, error)) return true;
    *message = path + ":" + error;
    return false;
}

bool ReadReviewFor(const std::string& tablePath, const FileFingerprint* table, ReviewFile& file,
                   std::string* message, std::string* warning) {
    file = ReviewFile();
    std::vector<ReviewSection> sections;
    bool exists;
    if (!ReadReviewSections(tablePath, sections, exists, message)) return false;
    FileFingerprint onDisk;
    // Without a fingerprint from the caller, the table on disk is fingerprinted, and only when the
    // first section is tagged, so untagged files spare that read.
    if (!table && !sections.empty() && sections.front().tagged) onDisk = FingerprintFile(tablePath.c_str());
    // A foreign file still returns true: its records come back with "reviewed" demoted, and only
    // the warning tells the caller.
    if (RecordsForTable(sections, table ? *table : onDisk, file) == ReviewFit::Foreign)
        *warning = ReviewFilePath(tablePath) + ": " + tablePath +
                   " のための見直し状態ではありません (表が後から別に書き換えられたか、書き込みが途中で止まりました)。"
                   "\"reviewed\" は信用せず、載っている項目はすべて要確認とします";
    return true;
}

namespace {

// Borrows the caller's path, entries and records through pointers; they must outlive
// WriteTableSet.
struct TableJob {
    const std::string* path;
    size_t count;
    const std::function<UnicodeEntry(size_t)>* entryAt;
    const ReviewFile* review;
};

// Same pieces of at most 1 << 20 bytes as ReplaceWithText; stops at the first short write.
bool WriteText(ReplacingFile& file, const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 1 << 20) {
        int n = static_cast<int>(std::min<size_t>(text.size() - at, 1 << 20));
        if (file.Write(text.data() + at, n) != n) return false;
    }
    return true;
}

// State files are committed before tables: in the reverse order, a failure after the tables went
// in would leave each new table beside a file without its fingerprint, all of whose marks would
// then read as needs-review.
PairWriteResult WriteTableSet(const std::vector<TableJob>& jobs, std::string* failedPath) {
    PairWriteResult result;
    const bool one = jobs.size() == 1;
    // Each table and state file stays open until all are in place (with
    // the lock that keeps it from cleaners, two descriptors each on POSIX).
    PlatformRaiseOpenFileLimit(4 * jobs.size() + 64);
    struct Plan {
        std::string reviewPath;
        bool withReview = false;
        bool keepOld = false;
        bool twoTables = false;
        FileFingerprint previous, written;
        ReviewSection old;
    };
    std::vector<Plan> plans(jobs.size());
    bool anyReview = false;
    for (size_t t = 0; t < jobs.size(); ++t) {
        const std::string& path = *jobs[t].path;
        Plan& plan = plans[t];
        plan.reviewPath = ReviewFilePath(path);
        // What a reader of the table in place finds now, kept for it while
        // the new table is not yet in place. A broken file keeps nothing: the
        // old table then reads with the new file as another table's.
        std::vector<ReviewSection> onDisk;
        bool exists = false;
        std::string ignored;
        const bool readable = ReadReviewSections(path, onDisk, exists, &ignored);
        exists = exists || PlatformPathExists(plan.reviewPath.c_str());
        // A state file is written when there are records to store or one already exists, so an
        // existing file is replaced by a tagged one even when it becomes empty.
        plan.withReview = !jobs[t].review->Empty() || exists;
        if (!plan.withReview) continue;
        anyReview = true;
        plan.previous = FingerprintFile(path.c_str());
        // Old marks are kept only when a table is in place to read them and the state file parsed.
        plan.keepOld = plan.previous.exists && readable;
        if (plan.keepOld) {
            plan.old.tagged = true;
            plan.old.table = plan.previous;
            // Takes what a reader of the current table gets from the current file, so a foreign
            // file's marks come over already demoted.
            RecordsForTable(onDisk, plan.previous, plan.old.records);
        }
    }

    // Every table under its temporary name.
    FileSetWriter tables;
    for (size_t t = 0; t < jobs.size(); ++t) {
        std::string error;
        ReplacingFile* file = tables.Add(*jobs[t].path, error);
        // written receives the new table's fingerprint only where a state file will carry it.
        result.tableResult = file ? WriteUnicodeEntriesInto(jobs[t].count, *jobs[t].entryAt, *file,
                                                            plans[t].withReview ? &plans[t].written : nullptr)
                                  : -3;
        if (result.tableResult != 0) {
            result.outcome = PairWrite::TableFailed;
            if (failedPath) *failedPath = *jobs[t].path;
            return result;
        }
    }

    // Every state file, holding the old table's marks too while it is in place.
    FileSetWriter reviews;
    std::vector<std::string> replaced, notReplaced;
    bool reviewsReady = true;
    for (size_t t = 0; t < jobs.size() && reviewsReady; ++t) {
        Plan& plan = plans[t];
        if (!plan.withReview) continue;
        std::vector<ReviewSection> sections(1);
        sections[0].tagged = true;
        sections[0].table = plan.written;
        sections[0].records = *jobs[t].review;
        // When the new bytes fingerprint the same as the old, one section serves both and nothing
        // needs trimming later; rewriting an unchanged table gives written == previous, so
        // twoTables is false.
        plan.twoTables = plan.keepOld && !(plan.written == plan.previous);
        if (plan.twoTables) sections.push_back(plan.old);
        std::string error;
        ReplacingFile* file = reviews.Add(plan.reviewPath, error);
        // The first failure stops the loop; no table has been committed yet.
        reviewsReady = file && WriteText(*file, ReviewFileText(sections));
        if (!reviewsReady) notReplaced.push_back(plan.reviewPath);
    }
    // A failure here leaves every table as it was, since table commits come only after this.
    if (!reviewsReady || !reviews.CommitAll(replaced, notReplaced)) {
        result.outcome = PairWrite::ReviewFailed;
        result.tableResult = -6;
        if (one)
            result.message = plans[0].reviewPath + ": ファイルを書けません。" + *jobs[0].path + " も " +
                             plans[0].reviewPath + " も元のままです";
        else
            result.message = notReplaced.front() + ": ファイルを書けません。表はどれも元のままです (見直し状態のファイルの" +
                             DescribeUnfinishedSet(replaced, notReplaced) + ")";
        return result;
    }
    if (anyReview) Step("review");

    if (!tables.CommitAll(replaced, notReplaced)) {
        result.tableResult = -4;
        size_t failed = 0;
        while (*jobs[failed].path != notReplaced.front()) ++failed;
        // A lone table without a state file fails plainly; otherwise the committed state files
        // still carry the old table's section, so tables left in place keep their marks.
        if (one && !plans[0].withReview) {
            result.outcome = PairWrite::TableFailed;
            if (failedPath) *failedPath = *jobs[0].path;
        } else if (one) {
            // The state file is in place, the table is not: the file holds its old marks too.
            const std::string& path = *jobs[0].path;
            result.outcome = PairWrite::TableNotReplaced;
            result.message = path + ": 書き込みに失敗しました。" + path + " は元のままです。" + plans[0].reviewPath +
                             " は新しい表の見直し状態も含みますが、元の " + path + " には元の見直し状態が使われます";
        } else {
            result.outcome = PairWrite::TableNotReplaced;
            result.message = notReplaced.front() + ": 書き込みに失敗しました。" + DescribeUnfinishedSet(replaced, notReplaced) +
                             "。元のままの表には、見直し状態のファイルに残した元の見直し状態が使われます";
        }
        return result;
    }
    if (anyReview) Step("table");

    // Each state file without the old table's marks: as a set too, for speed
    // (a file left untrimmed is still right for its table).
    FileSetWriter trims;
    std::vector<std::string> untrimmed;
    bool anyTrimmed = false;
    for (size_t t = 0; t < jobs.size(); ++t) {
        // Only files given a second section need trimming.
        if (!plans[t].twoTables) continue;
        std::vector<ReviewSection> sections(1);
        sections[0].tagged = true;
        sections[0].table = plans[t].written;
        sections[0].records = *jobs[t].review;
        std::string error;
        ReplacingFile* file = trims.Add(plans[t].reviewPath, error);
        if (!file || !WriteText(*file, ReviewFileText(sections))) {
            untrimmed.push_back(plans[t].reviewPath);
            // After the first failure, later files are left untrimmed too, without being listed.
            break;
        }
        anyTrimmed = true;
    }
    // Files whose commit failed are put in front of the one whose write failed.
    if (anyTrimmed && !trims.CommitAll(replaced, notReplaced)) untrimmed.insert(untrimmed.begin(), notReplaced.begin(), notReplaced.end());
    // The tables are all in place: each state file's first section matches its new table, so an
    // untrimmed file only carries extra records.
    if (!untrimmed.empty()) {
        result.outcome = PairWrite::ReviewNotTrimmed;
        if (one) {
            const std::string& path = *jobs[0].path;
            const std::string& reviewPath = plans[0].reviewPath;
            result.message = reviewPath + ": 前の表の見直し状態を取り除けませんでした。" + path + " は置き換えました。" +
                             reviewPath + " は新しい " + path + " に合っています (前の表の分が残っています)";
        } else {
            std::string names;
            for (const std::string& name : untrimmed) names += (names.empty() ? "" : ", ") + name;
            result.message = names + ": 前の表の見直し状態を取り除けませんでした。表はすべて置き換えました。"
                                     "見直し状態のファイルは新しい表に合っています (前の表の分が残っています)";
        }
        return result;
    }
    if (anyTrimmed) Step("trimmed");
    return result;
}

}  // namespace

PairWriteResult WriteTableAndReview(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt,
                                    const std::string& path, const ReviewFile& review) {
    // One job; with a single table the caller already knows which path failed, so failedPath is
    // null.
    return WriteTableSet({{&path, count, &entryAt, &review}}, nullptr);
}

PairWriteResult WriteTablesAndReviews(const std::vector<TableToWrite>& tables, std::string* failedPath) {
    std::vector<TableJob> jobs;
    jobs.reserve(tables.size());
    // The jobs point into tables, which outlives the call.
    for (const TableToWrite& table : tables) jobs.push_back({&table.path, table.count, &table.entryAt, &table.review});
    return WriteTableSet(jobs, failedPath);
}

bool UpdateReviewFile(const std::string& tablePath, const FileFingerprint& table,
                      const std::function<void(ReviewFile&)>& change, std::string* message) {
    std::vector<ReviewSection> sections;
    bool exists;
    if (!ReadReviewSections(tablePath, sections, exists, message)) return false;
    ReviewSection own;
    own.tagged = true;
    own.table = table;
    // Starts from the marks that hold for table now, so a foreign file's "reviewed" arrives as
    // "needs-review" before change sees it.
    RecordsForTable(sections, table, own.records);
    change(own.records);
    // This table's section first; the other tables' sections (one being
    // replaced just now) as they were.
    std::vector<ReviewSection> next = {own};
    // Other tables' sections are kept, since a writer replacing a table relies on them; untagged
    // sections and earlier sections of this same table are dropped, with the own section first in
    // their place.
    for (ReviewSection& section : sections)
        if (section.tagged && !(section.table == table)) next.push_back(std::move(section));
    const std::string path = ReviewFilePath(tablePath);
    // The whole file is rewritten from next; true only when ReplaceWithText's Commit succeeded.
    if (ReplaceWithText(path, ReviewFileText(next))) return true;
    *message = path + ": ファイルを書けません";
    return false;
}
