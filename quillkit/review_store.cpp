#include "quillkit/review_store.h"

#include <algorithm>
#include <utility>

#include "common/file_stream.h"
#include "platform/platform.h"

std::function<void(const char* step)> g_afterReviewStep;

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
    if (!table && !sections.empty() && sections.front().tagged) onDisk = FingerprintFile(tablePath.c_str());
    if (RecordsForTable(sections, table ? *table : onDisk, file) == ReviewFit::Foreign)
        *warning = ReviewFilePath(tablePath) + ": " + tablePath +
                   " のための見直し状態ではありません (表が後から別に書き換えられたか、書き込みが途中で止まりました)。"
                   "\"reviewed\" は信用せず、載っている項目はすべて要確認とします";
    return true;
}

PairWriteResult WriteTableAndReview(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt,
                                    const std::string& path, const ReviewFile& review) {
    PairWriteResult result;
    const std::string reviewPath = ReviewFilePath(path);
    // What a reader of the table in place finds now, kept for it while the
    // new table is not yet in place. A broken file keeps nothing: the old
    // table then reads with the new file as another table's.
    const FileFingerprint previous = FingerprintFile(path.c_str());
    std::vector<ReviewSection> onDisk;
    bool exists = false;
    std::string ignored;
    bool readable = ReadReviewSections(path, onDisk, exists, &ignored);
    exists = exists || PlatformPathExists(reviewPath.c_str());
    if (review.Empty() && !exists) {
        result.tableResult = WriteUnicodeEntries(count, entryAt, path.c_str());
        if (result.tableResult != 0) result.outcome = PairWrite::TableFailed;
        return result;
    }
    ReviewSection old;
    const bool keepOld = previous.exists && readable;
    if (keepOld) {
        old.tagged = true;
        old.table = previous;
        RecordsForTable(onDisk, previous, old.records);
    }

    std::vector<ReviewSection> sections(1);
    sections[0].tagged = true;
    sections[0].records = review;
    bool twoTables = false;
    auto beforeReplace = [&](const FileFingerprint& written) {
        sections[0].table = written;
        twoTables = keepOld && !(written == previous);
        if (twoTables) sections.push_back(old);
        if (!ReplaceWithText(reviewPath, ReviewFileText(sections))) return false;
        Step("review");
        return true;
    };
    result.tableResult = WriteUnicodeEntries(count, entryAt, path.c_str(), beforeReplace);
    if (result.tableResult == -6) {
        result.outcome = PairWrite::ReviewFailed;
        result.message = reviewPath + ": ファイルを書けません。" + path + " も " + reviewPath + " も元のままです";
        return result;
    }
    if (result.tableResult != 0) {
        if (sections[0].table.exists) {
            // The state file is in place, the table is not: the file holds its old marks too.
            result.outcome = PairWrite::TableNotReplaced;
            result.message = path + ": 書き込みに失敗しました。" + path + " は元のままです。" + reviewPath +
                             " は新しい表の見直し状態も含みますが、元の " + path + " には元の見直し状態が使われます";
        } else {
            result.outcome = PairWrite::TableFailed;
        }
        return result;
    }
    Step("table");
    if (!twoTables) return result;
    sections.resize(1);
    if (!ReplaceWithText(reviewPath, ReviewFileText(sections))) {
        result.outcome = PairWrite::ReviewNotTrimmed;
        result.message = reviewPath + ": 前の表の見直し状態を取り除けませんでした。" + path + " は置き換えました。" +
                         reviewPath + " は新しい " + path + " に合っています (前の表の分が残っています)";
        return result;
    }
    Step("trimmed");
    return result;
}

bool UpdateReviewFile(const std::string& tablePath, const FileFingerprint& table,
                      const std::function<void(ReviewFile&)>& change, std::string* message) {
    std::vector<ReviewSection> sections;
    bool exists;
    if (!ReadReviewSections(tablePath, sections, exists, message)) return false;
    ReviewSection own;
    own.tagged = true;
    own.table = table;
    RecordsForTable(sections, table, own.records);
    change(own.records);
    // This table's section first; the other tables' sections (one being
    // replaced just now) as they were.
    std::vector<ReviewSection> next = {own};
    for (ReviewSection& section : sections)
        if (section.tagged && !(section.table == table)) next.push_back(std::move(section));
    const std::string path = ReviewFilePath(tablePath);
    if (ReplaceWithText(path, ReviewFileText(next))) return true;
    *message = path + ": ファイルを書けません";
    return false;
}
