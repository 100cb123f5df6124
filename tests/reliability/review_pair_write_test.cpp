// quillkit's commands write a table and its review file (TABLE.review) as
// one change. With the device failing under the second file, with the review
// file's path taken by a directory, and stopped after each file is put in
// place (as a killed process would leave them), a reader must find for the
// table on disk exactly the marks that belong to it: never an old
// "reviewed" beside a new fuzzy translation.
#include <cerrno>
#include <map>

#include "quillkit/commands.h"
#include "quillkit/review_store.h"
#include "tests/reliability/test_files.h"

namespace reliability {
namespace {

const char kPoHeader[] = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";

// A catalog of three messages; bye's translation is fuzzy.
std::string Catalog() {
    return std::string(kPoHeader) +
           "\n#: index:1\nmsgctxt \"greet\"\nmsgid \"Hello\"\nmsgstr \"\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\"\n"
           "\n#: index:2\n#, fuzzy\nmsgctxt \"bye\"\nmsgid \"Goodbye\"\nmsgstr \"\xE3\x81\x98\xE3\x82\x83\xE3\x81\x82\"\n"
           "\n#: index:3\nmsgctxt \"yes\"\nmsgid \"Yes\"\nmsgstr \"\xE3\x81\xAF\xE3\x81\x84\"\n";
}

// The marks a reader finds for the table on disk, one "mark index name" per
// line; "warning" first when the review file is another table's.
std::string MarksRead(const std::string& table) {
    ReviewFile file;
    std::string message, warning;
    if (!ReadReviewFor(table, nullptr, file, &message, &warning)) return "error: " + message;
    std::string out = warning.empty() ? "" : "warning\n";
    for (const ReviewRecord& r : file.Records())
        out += std::string(ReviewMarkName(r.mark)) + " " + std::to_string(r.index) + " " + r.name + "\n";
    return out;
}

class ReviewPairWrite : public DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        WriteAll(PathOf("ja.po"), Catalog());
        // The table in place: bye confirmed by a translator for its old translation.
        WriteAll(PathOf("out.stf"), StfImage({{1, "greet", u"hi"}, {2, "bye", u"bye!"}, {3, "yes", u"yes"}}));
        out = PathOf("out.stf");
        WriteAll(out + ".review", "# quillkit review 1\nreviewed\t2\tbye\tGoodbye\n");
        oldTable = ReadAll(out);
        oldReview = ReadAll(out + ".review");
    }
    void TearDown() override {
        g_afterReviewStep = nullptr;
        DirectoryTest::TearDown();
    }

    int Unpo(bool useFuzzy = true) {
        std::vector<std::string> args = {"unpo", PathOf("ja.po"), "-o", out};
        if (useFuzzy) args.push_back("--use-fuzzy");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int status = RunQuillkit(args);
        errors = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        return status;
    }

    std::string out, oldTable, oldReview, errors;
};

TEST_F(ReviewPairWrite, AfterASuccessTheFuzzyTranslationIsMarkedAndTheOldConfirmationGone) {
    ASSERT_EQ(0, Unpo()) << errors;
    EXPECT_EQ("needs-review 2 bye\n", MarksRead(out));
    EXPECT_EQ((std::vector<std::string>{"ja.po", "out.stf", "out.stf.review"}), Listing());
}

TEST_F(ReviewPairWrite, WhenTheReviewFileCannotBeWrittenNeitherFileIsReplaced) {
    // Learn the sizes of what a whole run writes: the new table, then the review file.
    std::map<std::string, size_t> sizes;
    g_afterReviewStep = [&](const char* step) { sizes[step] = ReadAll(out + ".review").size(); };
    ASSERT_EQ(0, Unpo()) << errors;
    const size_t tableBytes = ReadAll(out).size();
    g_afterReviewStep = nullptr;

    struct Case {
        const char* what;
        std::function<void()> fault;
    } cases[] = {
        {"the disk full at the review file", [&] { faults::FailWritesAfter(static_cast<long>(tableBytes), ENOSPC); }},
        {"an I/O error within the review file",
         [&] { faults::FailWritesAfter(static_cast<long>(tableBytes + 10), EIO); }},
        {"a directory where the review file goes",
         [&] {
             fs::remove(out + ".review");
             fs::create_directory(out + ".review");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        faults::Reset();
        fs::remove_all(out + ".review");
        WriteAll(out, oldTable);
        WriteAll(out + ".review", oldReview);
        c.fault();
        const std::string reviewBefore = fs::is_directory(out + ".review") ? "" : ReadAll(out + ".review");
        EXPECT_EQ(2, Unpo());
        faults::Reset();
        EXPECT_NE(std::string::npos, errors.find("out.stf.review: ")) << errors;
        EXPECT_NE(std::string::npos, errors.find("も元のままです")) << errors;
        EXPECT_EQ(oldTable, ReadAll(out));
        if (!fs::is_directory(out + ".review")) {
            EXPECT_EQ(reviewBefore, ReadAll(out + ".review"));
            EXPECT_EQ("reviewed 2 bye\n", MarksRead(out));
        }
        EXPECT_EQ((std::vector<std::string>{"ja.po", "out.stf", "out.stf.review"}), Listing());
    }
    EXPECT_GT(sizes["review"], sizes["trimmed"]);  // the old table's marks were in it for a while
}

TEST_F(ReviewPairWrite, WhenTheOldMarksCannotBeDroppedTheFileStillFitsTheNewTable) {
    size_t firstReview = 0;
    g_afterReviewStep = [&](const char* step) {
        if (std::string(step) == "review") firstReview = ReadAll(out + ".review").size();
    };
    ASSERT_EQ(0, Unpo()) << errors;
    g_afterReviewStep = nullptr;
    const std::string newTable = ReadAll(out);
    WriteAll(out, oldTable);
    WriteAll(out + ".review", oldReview);
    faults::FailWritesAfter(static_cast<long>(newTable.size() + firstReview), ENOSPC);
    EXPECT_EQ(2, Unpo());
    faults::Reset();
    EXPECT_NE(std::string::npos, errors.find("out.stf は置き換えました")) << errors;
    EXPECT_EQ(newTable, ReadAll(out));
    EXPECT_EQ("needs-review 2 bye\n", MarksRead(out));
}

TEST_F(ReviewPairWrite, StoppedAfterAnyFileTheTableOnDiskReadsWithItsOwnMarks) {
    // What a process killed right after each step leaves, copied aside.
    std::vector<std::pair<std::string, std::string>> left;
    g_afterReviewStep = [&](const char*) { left.push_back({ReadAll(out), ReadAll(out + ".review")}); };
    ASSERT_EQ(0, Unpo()) << errors;
    const std::string newTable = ReadAll(out);
    ASSERT_EQ(3u, left.size());  // the review file, the table, the review file trimmed
    for (size_t k = 0; k < left.size(); ++k) {
        SCOPED_TRACE(k);
        WriteAll(out, left[k].first);
        WriteAll(out + ".review", left[k].second);
        EXPECT_EQ(left[k].first == oldTable ? "reviewed 2 bye\n" : "needs-review 2 bye\n", MarksRead(out));
        EXPECT_EQ(k == 0 ? oldTable : newTable, left[k].first);
    }
}

TEST_F(ReviewPairWrite, ATableWrittenSinceByAnotherProgramDoesNotTrustTheConfirmations) {
    ASSERT_EQ(0, Unpo(false)) << errors;  // without --use-fuzzy: nothing marked
    WriteAll(out + ".review", ReadAll(out + ".review") + "reviewed\t3\tyes\tYes\n");
    EXPECT_EQ("reviewed 3 yes\n", MarksRead(out));
    WriteAll(out, StfImage({{1, "greet", u"hi"}, {2, "bye", u"bye?"}, {3, "yes", u"yes"}}));  // another editor
    EXPECT_EQ("warning\nneeds-review 3 yes\n", MarksRead(out));
}

}  // namespace
}  // namespace reliability
