// Files written as one set: all put in place, none when the set is
// dropped, and what was and was not replaced when putting them in place
// fails midway.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillkit/project/file_set.h"
#include "quillkit/review_store.h"
#include "stf/unicode_table.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

class FileSetTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"fileset"};
    std::string dir = scratch.path();
    std::vector<std::string> targets = {dir + "/a.stf", dir + "/ui/deep/b.stf", dir + "/c.stf"};

    void SetUp() override {
        WriteBytes(targets[0], "old a");
        WriteBytes(targets[2], "old c");
    }

    // Adds every target with its new content; false when one could not be added.
    bool AddAll(FileSetWriter& set) {
        for (const std::string& target : targets) {
            std::string error;
            ReplacingFile* file = set.Add(target, error);
            if (!file) return false;
            const std::string content = "new " + target.substr(target.size() - 5);
            if (file->WriteString(content.c_str()) != static_cast<int>(content.size())) return false;
        }
        return true;
    }
};

TEST_F(FileSetTest, EveryFileIsPutInPlaceTheMissingFoldersMade) {
    FileSetWriter set;
    ASSERT_TRUE(AddAll(set));
    // nothing is in place before the set is
    EXPECT_EQ("old a", ReadBytes(targets[0]));
    EXPECT_FALSE(testsupport::TemporaryFiles(dir).empty());
    std::vector<std::string> replaced, notReplaced;
    ASSERT_TRUE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(targets, replaced);
    EXPECT_TRUE(notReplaced.empty());
    EXPECT_EQ("new a.stf", ReadBytes(targets[0]));
    EXPECT_EQ("new b.stf", ReadBytes(targets[1]));
    EXPECT_EQ("new c.stf", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
}

TEST_F(FileSetTest, ASetDroppedOrThatCannotStartLeavesEveryTargetAsItWas) {
    {
        FileSetWriter set;
        ASSERT_TRUE(AddAll(set));
    }
    EXPECT_EQ("old a", ReadBytes(targets[0]));
    EXPECT_EQ("old c", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    // a folder in the way that is a file: that file is refused, naming it
    WriteBytes(dir + "/plain", "a file");
    FileSetWriter set;
    std::string error;
    EXPECT_NE(nullptr, set.Add(targets[0], error));
    EXPECT_EQ(nullptr, set.Add(dir + "/plain/x.stf", error));
    EXPECT_NE(std::string::npos, error.find(dir + "/plain/x.stf")) << error;
}

TEST_F(FileSetTest, AFailureWhilePuttingInPlaceTellsWhatWasReplacedAndWhatNot) {
    FileSetWriter set;
    ASSERT_TRUE(AddAll(set));
    // the second file's temporary file goes (as a full or pulled disk would have it)
    std::vector<std::string> temporaries = testsupport::TemporaryFiles(dir);
    std::string second;
    for (const std::string& name : temporaries)
        if (name.rfind("ui/deep/", 0) == 0) second = dir + "/" + name;
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(0, unlink(second.c_str()));
    std::vector<std::string> replaced, notReplaced;
    EXPECT_FALSE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(std::vector<std::string>{targets[0]}, replaced);
    EXPECT_EQ((std::vector<std::string>{targets[1], targets[2]}), notReplaced);
    EXPECT_EQ("new a.stf", ReadBytes(targets[0]));
    EXPECT_EQ("old c", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    EXPECT_EQ("置き換え済み: " + targets[0] + " / 元のまま: " + targets[1] + ", " + targets[2],
              DescribeUnfinishedSet(replaced, notReplaced));
}

TEST_F(FileSetTest, TablesWrittenIntoASetReadBackAsWrittenAlone) {
    UnicodeTable table;
    ASSERT_TRUE(table.Append(7, "name", u"テキスト"));
    ASSERT_TRUE(table.Append(2, std::string("nul\0in", 6), u""));
    auto entryAt = [&](size_t i) { return table.Entry(i); };
    ASSERT_EQ(0, WriteUnicodeEntries(table.Count(), entryAt, (dir + "/alone.stf").c_str()));
    FileSetWriter set;
    std::string error;
    ReplacingFile* file = set.Add(dir + "/sub/set.stf", error);
    ASSERT_NE(nullptr, file) << error;
    ASSERT_EQ(0, WriteUnicodeEntriesInto(table.Count(), entryAt, *file));
    std::vector<std::string> replaced, notReplaced;
    ASSERT_TRUE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(ReadBytes(dir + "/alone.stf"), ReadBytes(dir + "/sub/set.stf"));
    UnicodeTable back;
    ASSERT_EQ(0, LoadUnicodeTable((dir + "/sub/set.stf").c_str(), back));
    ASSERT_EQ(2u, back.Count());
}

}  // namespace

// Tables with their review files, written as one set.
namespace {

class TableSetWriteTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"tableset"};
    std::string dir = scratch.path();
    UnicodeTable table;
    std::function<UnicodeEntry(size_t)> entryAt = [this](size_t i) { return table.Entry(i); };

    void SetUp() override {
        ASSERT_TRUE(table.Append(1, "hp", u"体力"));
        ASSERT_TRUE(table.Append(2, "mp", u"魔力"));
    }
    static ReviewFile Marked(ReviewMark mark) { return ReviewFile({{mark, 1, "hp", u"HP"}}); }
    // The mark a reader finds for entry hp of the table at path, as it is on disk.
    static std::string MarkOnDisk(const std::string& path) {
        ReviewFile file;
        std::string message, warning;
        if (!ReadReviewFor(path, nullptr, file, &message, &warning)) return "unreadable";
        if (!warning.empty()) return "foreign";
        const ReviewMark* mark = file.MarkFor(1, "hp", u"HP");
        return !mark ? "none" : *mark == ReviewMark::Reviewed ? "reviewed" : "needs-review";
    }
    TableToWrite Member(const std::string& path, ReviewFile review) {
        return {path, table.Count(), entryAt, std::move(review)};
    }
    void WriteOld(const std::string& path, ReviewMark mark) {
        WriteBytes(path, "old table");
        std::vector<TableToWrite> one;
        one.push_back({path, 0, entryAt, Marked(mark)});
        // an old table of no entries, its marks under its own fingerprint
        ASSERT_EQ(PairWrite::Done, WriteTablesAndReviews(one).outcome);
    }
};

TEST_F(TableSetWriteTest, EveryTableAndItsMarksGoInPlaceEachReadingItsOwn) {
    const std::string a = dir + "/a.stf", b = dir + "/ui/deep/b.stf", c = dir + "/c.stf";
    WriteOld(a, ReviewMark::NeedsReview);
    std::vector<TableToWrite> set;
    set.push_back(Member(a, Marked(ReviewMark::Reviewed)));
    set.push_back(Member(b, Marked(ReviewMark::NeedsReview)));
    set.push_back(Member(c, ReviewFile()));  // nothing to mark, no file yet: the table alone
    std::vector<std::string> steps;
    g_afterReviewStep = [&](const char* step) {
        steps.push_back(step);
        // state files in place, tables not: the old table still reads its old mark
        if (steps.size() == 1) EXPECT_EQ("needs-review", MarkOnDisk(a));
    };
    PairWriteResult result = WriteTablesAndReviews(set);
    g_afterReviewStep = nullptr;
    ASSERT_EQ(PairWrite::Done, result.outcome) << result.message;
    EXPECT_EQ((std::vector<std::string>{"review", "table", "trimmed"}), steps);
    EXPECT_EQ("reviewed", MarkOnDisk(a));
    EXPECT_EQ("needs-review", MarkOnDisk(b));
    EXPECT_FALSE(PlatformPathExists(ReviewFilePath(c).c_str()));
    // each table as written alone
    ASSERT_EQ(0, WriteUnicodeEntries(table.Count(), entryAt, (dir + "/alone.stf").c_str()));
    for (const std::string& path : {a, b, c}) EXPECT_EQ(ReadBytes(dir + "/alone.stf"), ReadBytes(path)) << path;
    // trimmed: the old table's section is gone
    EXPECT_EQ(std::string::npos, ReadBytes(ReviewFilePath(a)).find("needs-review")) << ReadBytes(ReviewFilePath(a));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
}

TEST_F(TableSetWriteTest, ATableThatCannotBeWrittenLeavesEveryTableAndMarkAsItWas) {
    const std::string a = dir + "/a.stf", blocked = dir + "/plain/b.stf";
    WriteOld(a, ReviewMark::NeedsReview);
    const std::string oldTable = ReadBytes(a), oldReview = ReadBytes(ReviewFilePath(a));
    WriteBytes(dir + "/plain", "a file where a folder must be");
    std::vector<TableToWrite> set;
    set.push_back(Member(a, Marked(ReviewMark::Reviewed)));
    set.push_back(Member(blocked, Marked(ReviewMark::Reviewed)));
    std::string failed;
    PairWriteResult result = WriteTablesAndReviews(set, &failed);
    EXPECT_EQ(PairWrite::TableFailed, result.outcome);
    EXPECT_EQ(blocked, failed);
    EXPECT_EQ(oldTable, ReadBytes(a));
    EXPECT_EQ(oldReview, ReadBytes(ReviewFilePath(a)));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
}

TEST_F(TableSetWriteTest, ATableFailingToGoInPlaceNamesWhatWasReplacedAndEachTableKeepsItsMarks) {
    const std::string a = dir + "/a.stf", b = dir + "/sub/b.stf";
    WriteOld(a, ReviewMark::NeedsReview);
    WriteOld(b, ReviewMark::NeedsReview);
    const std::string oldB = ReadBytes(b);
    std::vector<TableToWrite> set;
    set.push_back(Member(a, Marked(ReviewMark::Reviewed)));
    set.push_back(Member(b, Marked(ReviewMark::Reviewed)));
    // once the state files are in place, b's temporary table goes (a pulled disk)
    g_afterReviewStep = [&](const char* step) {
        if (std::string(step) != "review") return;
        // the state files are in place by now: what is left in sub/ is b's table
        for (const std::string& name : testsupport::TemporaryFiles(dir))
            if (name.rfind("sub/", 0) == 0) unlink((dir + "/" + name).c_str());
    };
    PairWriteResult result = WriteTablesAndReviews(set);
    g_afterReviewStep = nullptr;
    ASSERT_EQ(PairWrite::TableNotReplaced, result.outcome);
    EXPECT_NE(std::string::npos, result.message.find("置き換え済み: " + a + " / 元のまま: " + b)) << result.message;
    EXPECT_EQ(oldB, ReadBytes(b));
    EXPECT_EQ("reviewed", MarkOnDisk(a));
    EXPECT_EQ("needs-review", MarkOnDisk(b));  // the old table, its old mark
}

TEST_F(TableSetWriteTest, MoreTablesThanTheSoftLimitOfOpenFilesAreWritten) {
    rlimit before;
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &before));
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 1024) GTEST_SKIP() << "hard limit " << before.rlim_max;
    rlimit low = before;
    low.rlim_cur = 128;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &low));
    std::vector<TableToWrite> set;
    for (int t = 0; t < 200; ++t) set.push_back(Member(dir + "/t/" + std::to_string(t) + ".stf", Marked(ReviewMark::Reviewed)));
    PairWriteResult result = WriteTablesAndReviews(set);
    setrlimit(RLIMIT_NOFILE, &before);
    ASSERT_EQ(PairWrite::Done, result.outcome) << result.message;
    EXPECT_EQ("reviewed", MarkOnDisk(dir + "/t/199.stf"));
}

}  // namespace
