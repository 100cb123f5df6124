/*
 * Tests FileStream, a wrapper over a stdio FILE* held in its stream field, and ReplacingFile,
 * which writes to a temporary file beside its target and puts it in place only on Commit. Each
 * test gets a fresh scratch directory through FileTest, whose Listing shows exactly which files
 * exist, the temporary one included. Closed streams, bad arguments and failed opens must return 0
 * and change nothing; ReplacingFile must leave the target as it was, with no temporary file, after
 * Abandon, destruction without Commit, or a failed open or write.
 */
#include "common/file_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/memory.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each test works in a directory of its own, removed afterwards.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = std::make_unique<testsupport::ScratchDir>("file_stream");
        dir = scratch->path();
    }
    void TearDown() override {
        // Switched off first, so no allocation failure set by a test outlives it.
        MemFailAt(0);
        scratch.reset();
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    static std::string ReadAll(const std::string& path) { return testsupport::ReadBytes(path); }
    static void WriteAll(const std::string& path, const std::string& content) {
        testsupport::WriteBytes(path, content);
    }
    // Names of everything in the directory, sorted.
    std::vector<std::string> Listing() const { return testsupport::ListDirectory(dir.string()); }

    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path dir;
};

class FileStreamTest : public FileTest {};

TEST_F(FileStreamTest, WritesAndReadsBack) {
    const std::string path = PathOf("data.bin");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
    // Write returns the byte count and passes the embedded NUL and high byte through unchanged.
    EXPECT_EQ(5, file.Write("a\0b\xFF\n", 5));
    EXPECT_EQ(1, file.Close());
    // Close clears stream, so the same object can open another file.
    EXPECT_EQ(nullptr, file.stream);
    EXPECT_EQ(std::string("a\0b\xFF\n", 5), ReadAll(path));

    ASSERT_EQ(1, file.Open(path.c_str(), nullptr));  // "rb" when no mode is given
    char buffer[16] = {0};
    EXPECT_EQ(2, file.Read(buffer, 2));
    // Asking for 10 bytes with 3 left returns 3, a short read rather than a failure.
    EXPECT_EQ(3, file.Read(buffer + 2, 10));  // what is left
    EXPECT_EQ(0, memcmp(buffer, "a\0b\xFF\n", 5));
    EXPECT_EQ(0, file.Write("x", 1));  // opened for reading only
}

TEST_F(FileStreamTest, RefusesWithoutBufferLengthOrStream) {
    FileStream closed;
    char buffer[4];
    EXPECT_EQ(0, closed.Read(buffer, 4));
    EXPECT_EQ(0, closed.Write("abcd", 4));
    EXPECT_EQ(0, closed.WriteString("abcd"));
    EXPECT_EQ(0, closed.WriteFormat("%d", 42));
    // With no stream, AtEnd reports 1 and Close still succeeds.
    EXPECT_EQ(1, closed.AtEnd());
    EXPECT_EQ(1, closed.Close());

    const std::string path = PathOf("data.bin");
    WriteAll(path, "abcd");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "rb"));
    // Null buffer, zero and negative lengths are refused without moving the file position, as the
    // full four-byte read after them shows.
    EXPECT_EQ(0, file.Read(nullptr, 4));
    EXPECT_EQ(0, file.Read(buffer, 0));
    EXPECT_EQ(0, file.Read(buffer, -1));
    EXPECT_EQ(0, file.Write(nullptr, 4));
    EXPECT_EQ(4, file.Read(buffer, 4));  // the refusals moved nothing
}

TEST_F(FileStreamTest, OpenWithoutPathKeepsTheOpenStream) {
    const std::string path = PathOf("kept.txt");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
    FILE* before = file.stream;
    // A null path is refused and the open stream is kept, still writable.
    EXPECT_EQ(0, file.Open(nullptr, "wb"));
    EXPECT_EQ(before, file.stream);
    EXPECT_EQ(3, file.WriteString("abc"));
    file.Close();
    EXPECT_EQ("abc", ReadAll(path));
}

TEST_F(FileStreamTest, OpenClosesTheStreamOpenBefore) {
    const std::string first = PathOf("first.txt");
    FileStream file;
    ASSERT_EQ(1, file.Open(first.c_str(), "wb"));
    ASSERT_EQ(5, file.WriteString("first"));
    // Closing flushes: the bytes are in the file while the stream is open on another.
    ASSERT_EQ(1, file.Open(PathOf("second.txt").c_str(), "wb"));
    EXPECT_EQ("first", ReadAll(first));

    // A failed open also leaves no stream.
    EXPECT_EQ(0, file.Open(PathOf("missing/third.txt").c_str(), "wb"));
    EXPECT_EQ(nullptr, file.stream);
    EXPECT_EQ(0, file.Open(PathOf("absent.txt").c_str(), "rb"));
    EXPECT_EQ(nullptr, file.stream);
}

TEST_F(FileStreamTest, AppendModeAddsToTheFile) {
    const std::string path = PathOf("log.txt");
    WriteAll(path, "one\r\n");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "ab"));
    EXPECT_EQ(5, file.WriteString("two\r\n"));
    file.Close();
    EXPECT_EQ("one\r\ntwo\r\n", ReadAll(path));
}

TEST_F(FileStreamTest, AtEndOnlyAfterAReadRanIntoTheEnd) {
    const std::string empty = PathOf("empty.bin");
    WriteAll(empty, "");
    FileStream file;
    ASSERT_EQ(1, file.Open(empty.c_str(), "rb"));
    // Nothing counts as at end until a read has tried to go past the last byte, even for an empty
    // file.
    EXPECT_EQ(0, file.AtEnd());
    char buffer[8];
    EXPECT_EQ(0, file.Read(buffer, 8));
    EXPECT_EQ(1, file.AtEnd());

    const std::string three = PathOf("three.bin");
    WriteAll(three, "abc");
    ASSERT_EQ(1, file.Open(three.c_str(), "rb"));
    EXPECT_EQ(3, file.Read(buffer, 3));
    EXPECT_EQ(0, file.AtEnd());  // reading the last byte is not running into the end
    EXPECT_EQ(0, file.Read(buffer, 1));
    EXPECT_EQ(1, file.AtEnd());
}

TEST_F(FileStreamTest, WriteStringWritesTheTextWithoutItsNul) {
    const std::string path = PathOf("text.txt");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
    EXPECT_EQ(0, file.WriteString(nullptr));
    EXPECT_EQ(0, file.WriteString(""));
    // The result is the byte count, six here, and every byte goes out unchanged, backslash
    // included.
    EXPECT_EQ(6, file.WriteString("\x83\x5C\x95\\ab"));
    file.Close();
    EXPECT_EQ("\x83\x5C\x95\\ab", ReadAll(path));
}

TEST_F(FileStreamTest, WriteFormat) {
    const std::string path = PathOf("format.txt");
    FileStream file;
    ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
    // A null format and an empty result both return 0.
    EXPECT_EQ(0, file.WriteFormat(nullptr));
    EXPECT_EQ(0, file.WriteFormat("%s", ""));
    // 14 is the formatted length: 9 for the path, 1 space, 2 digits and 2 for CR LF.
    EXPECT_EQ(14, file.WriteFormat("%s %d\r\n", "c:\\ui.stf", 42));
    file.Close();
    EXPECT_EQ("c:\\ui.stf 42\r\n", ReadAll(path));
}

TEST_F(FileStreamTest, WriteFormatRefusesWhatDoesNotFitItsBuffer) {
    struct Case {
        int length;
        int expected;
    };
    // The buffer holds 4095 bytes and the NUL.
    const Case cases[] = {{4095, 4095}, {4096, 0}, {4097, 0}, {20000, 0}};
    // 4095 bytes are written; from 4096 on, the text is refused as a whole and the file stays
    // empty rather than truncated. The inner scope closes the file so that ReadAll sees flushed
    // bytes.
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.length);
        const std::string path = PathOf("long" + std::to_string(tc.length) + ".txt");
        const std::string text(tc.length, 'x');
        {
            FileStream file;
            ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
            EXPECT_EQ(tc.expected, file.WriteFormat("%s", text.c_str()));
        }
        EXPECT_EQ(tc.expected == 0 ? "" : text, ReadAll(path));
    }
}

TEST_F(FileStreamTest, TheDestructorClosesAndFlushes) {
    const std::string path = PathOf("scoped.txt");
    {
        FileStream file;
        ASSERT_EQ(1, file.Open(path.c_str(), "wb"));
        ASSERT_EQ(3, file.WriteString("abc"));
    }
    EXPECT_EQ("abc", ReadAll(path));
}

class ReplacingFileTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        target = PathOf("table.stf");
    }
    std::string target;
};

TEST_F(ReplacingFileTest, TheTargetChangesOnlyOnCommit) {
    WriteAll(target, "old");
    ReplacingFile file;
    ASSERT_EQ(1, file.Open(target.c_str()));
    EXPECT_EQ(7, file.WriteString("new one"));
    EXPECT_EQ(1, file.Write("!", 1));
    EXPECT_EQ("old", ReadAll(target));
    // Until Commit the bytes go to a second file in the same directory while the target still
    // reads "old".
    EXPECT_EQ(2u, Listing().size());  // the target and the file being written

    // Commit puts the written bytes in place of the target and leaves only table.stf in the
    // directory.
    EXPECT_EQ(1, file.Commit());
    EXPECT_FALSE(file.Failed());
    EXPECT_EQ("new one!", ReadAll(target));
    EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
}

TEST_F(ReplacingFileTest, CommitCreatesAMissingTarget) {
    ReplacingFile file;
    ASSERT_EQ(1, file.Open(target.c_str()));
    ASSERT_EQ(3, file.WriteString("abc"));
    EXPECT_EQ(1, file.Commit());
    EXPECT_EQ("abc", ReadAll(target));
    EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
    // After a Commit there is no open file, so a second Commit returns 0.
    EXPECT_EQ(0, file.Commit());  // nothing left to commit
}

TEST_F(ReplacingFileTest, AbandonKeepsTheOldTarget) {
    WriteAll(target, "old");
    {
        ReplacingFile file;
        ASSERT_EQ(1, file.Open(target.c_str()));
        ASSERT_EQ(3, file.WriteString("new"));
        // Abandon removes the temporary file at once and makes a later Commit fail.
        file.Abandon();
        EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
        EXPECT_EQ(0, file.Commit());
    }
    {
        // Destruction without Commit has the same effect as Abandon.
        ReplacingFile file;  // left without a Commit
        ASSERT_EQ(1, file.Open(target.c_str()));
        ASSERT_EQ(3, file.WriteString("new"));
    }
    EXPECT_EQ("old", ReadAll(target));
    EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
}

TEST_F(ReplacingFileTest, OpeningAgainDropsTheFirstFile) {
    ReplacingFile file;
    ASSERT_EQ(1, file.Open(target.c_str()));
    ASSERT_EQ(5, file.WriteString("first"));
    const std::string other = PathOf("other.stf");
    // Opening another target drops the first: only other.stf remains and table.stf is never
    // created.
    ASSERT_EQ(1, file.Open(other.c_str()));
    ASSERT_EQ(6, file.WriteString("second"));
    EXPECT_EQ(1, file.Commit());
    EXPECT_EQ(std::vector<std::string>{"other.stf"}, Listing());
    EXPECT_EQ("second", ReadAll(other));
}

TEST_F(ReplacingFileTest, OpenFailsWhereNothingCanBeCreated) {
    ReplacingFile file;
    // A missing directory, a null path and an empty path are all refused; Write and Commit then
    // return 0 and the directory stays empty.
    EXPECT_EQ(0, file.Open(PathOf("missing/table.stf").c_str()));
    EXPECT_EQ(0, file.Open(nullptr));
    EXPECT_EQ(0, file.Open(""));
    EXPECT_EQ(0, file.Write("abc", 3));
    EXPECT_EQ(0, file.Commit());
    EXPECT_TRUE(Listing().empty());
}

TEST_F(ReplacingFileTest, OpenAllocationFailureCreatesNothing) {
    bool succeeded = false;
    // Each allocation of Open is failed in turn; a failed Open must leave no temporary file
    // behind.
    for (long nth = 1; nth <= 10 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        ReplacingFile file;
        MemFailAt(nth);
        int result = file.Open(target.c_str());
        MemFailAt(0);
        if (result == 1) {
            succeeded = true;
            ASSERT_EQ(3, file.WriteString("abc"));
            EXPECT_EQ(1, file.Commit());
            EXPECT_EQ("abc", ReadAll(target));
        } else {
            EXPECT_TRUE(Listing().empty());
        }
    }
    EXPECT_TRUE(succeeded);
}

// The stream of the file being written is swapped for one that cannot take
// the bytes: at once (a stream open for reading) or only when the buffered
// bytes are flushed (a full device).
TEST_F(ReplacingFileTest, AWriteFailureLeavesTheTargetAndNoTemporaryFile) {
    // failsAtOnce says whether Failed() must be true right after the Write, or only once Commit
    // flushes.
    struct Case {
        const char* name;
        bool failsAtOnce;
    };
    const Case cases[] = {{"read-only stream", true}, {"full device", false}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        WriteAll(target, "old");
        ReplacingFile file;
        ASSERT_EQ(1, file.Open(target.c_str()));
        std::string temporary;
        // The temporary file is the one entry that is not the target.
        for (const std::string& name : Listing())
            if (name != "table.stf")
                temporary = PathOf(name);
        ASSERT_FALSE(temporary.empty());

        FILE* broken = tc.failsAtOnce ? fopen(temporary.c_str(), "rb") : fopen("/dev/full", "wb");
        if (!broken) {
            ADD_FAILURE() << "cannot open the broken stream";
            continue;
        }
        // The original stream is closed before the swap, so the object is left holding only the
        // broken one; the temporary file itself stays on disk.
        fclose(file.file.stream);
        file.file.stream = broken;

        const std::string data(1000, 'n');
        // Writes to /dev/full can sit in the stdio buffer and fail only when flushed, so for that
        // case Failed() is expected to stay false until Commit.
        int written = file.Write(data.data(), static_cast<int>(data.size()));
        EXPECT_EQ(tc.failsAtOnce, file.Failed());
        if (tc.failsAtOnce) {
            EXPECT_LT(written, 1000);
        }
        // In both cases Commit fails, sets Failed, keeps "old" in the target and leaves no
        // temporary file.
        EXPECT_EQ(0, file.Commit());
        EXPECT_TRUE(file.Failed());
        EXPECT_EQ("old", ReadAll(target));
        EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
    }
}

TEST_F(ReplacingFileTest, ADirectoryInTheWayIsRefusedBeforeAnythingIsWritten) {
    fs::create_directory(target);
    WriteAll(PathOf("table.stf/inside"), "x");
    ReplacingFile file;
    // Open refuses up front, so nothing is created and the directory and its content survive.
    EXPECT_EQ(0, file.Open(target.c_str()));
    EXPECT_EQ(0, file.Write("new", 3));
    EXPECT_EQ(0, file.Commit());
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_EQ("x", ReadAll(PathOf("table.stf/inside")));
    EXPECT_EQ(std::vector<std::string>{"table.stf"}, Listing());
}

}  // namespace
