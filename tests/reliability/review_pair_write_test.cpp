// quillkit's commands write a table and its review file (TABLE.review) as
// one change. With the device failing under the second file, with the review
// file's path taken by a directory, and stopped after each file is put in
// place (as a killed process would leave them), a reader must find for the
// table on disk exactly the marks that belong to it: never an old
// "reviewed" beside a new fuzzy translation.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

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

// The program itself, killed (no handler, no clean-up) at moments spread over
// its run while it replaces a large table and its review file.
TEST_F(ReviewPairWrite, KilledAtAnyMomentTheTableOnDiskReadsWithItsOwnMarks) {
    const int kMessages = 100000;
    std::string catalog = kPoHeader, table;
    std::vector<StfEntry> before;
    std::string oldMarks = "# quillkit review 1\n";
    for (int i = 0; i < kMessages; ++i) {
        const std::string name = "entry" + std::to_string(i);
        catalog += "\n#: index:" + std::to_string(i) + "\n" + (i % 2 ? "#, fuzzy\n" : "") + "msgctxt \"" + name +
                   "\"\nmsgid \"source text " + std::to_string(i) + "\"\nmsgstr \"translation " + std::to_string(i) +
                   "\"\n";
        before.push_back({static_cast<uint32_t>(i), name, u"old translation"});
        if (i % 2) oldMarks += "reviewed\t" + std::to_string(i) + "\t" + name + "\tsource text " + std::to_string(i) + "\n";
    }
    WriteAll(PathOf("ja.po"), catalog);
    WriteAll(out, StfImage(before));
    WriteAll(out + ".review", oldMarks);
    oldTable = ReadAll(out);
    const std::string marksBefore = MarksRead(out);
    ASSERT_EQ(std::string::npos, marksBefore.find("needs-review"));

    auto start = [&] {
        pid_t child = fork();
        if (child == 0) {
            int none = open("/dev/null", O_RDWR);
            dup2(none, 0);
            dup2(none, 1);
            dup2(none, 2);
            execl(QUILLKIT_PATH, "quillkit", "unpo", PathOf("ja.po").c_str(), "-o", out.c_str(), "--use-fuzzy",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    // A whole run first: the new table and its marks, and how long it takes.
    auto began = std::chrono::steady_clock::now();
    pid_t child = start();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const auto whole = std::chrono::steady_clock::now() - began;
    const std::string newTable = ReadAll(out), marksAfter = MarksRead(out);
    ASSERT_NE(oldTable, newTable);
    ASSERT_EQ(std::string::npos, marksAfter.find("reviewed"));

    // The file's identity (a replaced file is a new one), or 0.
    auto identity = [](const std::string& path) -> ino_t {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // Half the kills at moments spread over a run, half as soon as either
    // file is replaced, the moment the other is still to come.
    const int kKills = 16;
    int oldSeen = 0, newSeen = 0;
    for (int k = 0; k < kKills; ++k) {
        SCOPED_TRACE(k);
        WriteAll(out, oldTable);
        WriteAll(out + ".review", oldMarks);
        const ino_t tableWas = identity(out), reviewWas = identity(out + ".review");
        child = start();
        ASSERT_GT(child, 0);
        bool ended = false;
        if (k % 2 == 0) {
            std::this_thread::sleep_for(whole * k / kKills);
        } else {
            while (!ended && identity(out) == tableWas && identity(out + ".review") == reviewWas) {
                ended = waitpid(child, &status, WNOHANG) == child;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        if (!ended) {
            kill(child, SIGKILL);
            ASSERT_EQ(child, waitpid(child, &status, 0));
        }
        const std::string now = ReadAll(out);
        ASSERT_TRUE(now == oldTable || now == newTable);
        // Compared whole, not through EXPECT_EQ: a diff of 50,000 lines would not fit in memory.
        const std::string read = MarksRead(out);
        EXPECT_TRUE(read == (now == oldTable ? marksBefore : marksAfter))
            << (now == oldTable ? "the old" : "the new") << " table reads with: " << read.substr(0, 200);
        ++(now == oldTable ? oldSeen : newSeen);
    }
    RecordProperty("kills that left the old table", oldSeen);
    RecordProperty("kills that left the new table", newSeen);
}

}  // namespace
}  // namespace reliability
