// The native converter killed (SIGKILL: no handler, no clean-up) while it
// writes a large table over an existing one. The old table must stay whole:
// the new one is written beside it and only moved over it once complete. A
// temporary file "<target>.~tmp" may stay behind after a kill; it is never
// the target and the next run replaces it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "stf/stf_table.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;

const int kRows = 300000;

std::string ReadAll(const std::string& path) {
    return testsupport::ReadBytes(path);
}

class KilledConverter : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = std::make_unique<testsupport::ScratchDir>("killed");
        dir = scratch->path();
        // A copy of its own: the converter keeps its log beside itself.
        fs::copy_file(QUILLCAST_PATH, dir / "quillcast");
        input = (dir / "large.txt").string();
        target = (dir / "large.stf").string();
        temporary = target + ".~tmp";
        std::ofstream out(input, std::ios::binary);
        out << "index\tname\tvalue\r\n";
        for (int i = 0; i < kRows; ++i)
            out << i << "\tname" << i << "\tthe value of row " << i << "<br>on two lines\r\n";
        out.close();
        old = "the old table, which must survive: " + std::string(1000, 'o');
        std::ofstream(target, std::ios::binary) << old;
    }
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        scratch.reset();
    }

    void Start() {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int quiet = open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            dup2(quiet, 1);
            dup2(quiet, 2);
            unsetenv("QUILLCAST_GAME_DIR");
            execl((dir / "quillcast").c_str(), "quillcast", input.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Kills the converter (if it still runs) and reaps it; true when the kill ended it.
    bool KillAndReap() {
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        child = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path dir;
    std::string input, target, temporary, old;
    pid_t child = -1;
};

// The file being written is a pipe that the test reads only the start of:
// the converter is stopped inside its write, with the new table's first bytes
// out and the rest still to come, and is killed there.
TEST_F(KilledConverter, KilledInsideItsWriteLeavesTheOldTableWhole) {
    ASSERT_EQ(0, mkfifo(temporary.c_str(), 0644));
    // Open for reading first, so that the converter's open for writing
    // does not wait; read without blocking until its bytes come.
    int pipe = open(temporary.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(pipe, 0);
    Start();

    unsigned char head[13];
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = read(pipe, head + got, sizeof head - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        int status = 0;
        ASSERT_NE(child, waitpid(child, &status, WNOHANG)) << "the converter ended before writing its table";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The new table is on its way (an STF header for all the rows) ...
    EXPECT_EQ(kStfMagic0, head[0]);
    EXPECT_EQ(kStfMagic1, head[1]);
    EXPECT_EQ(static_cast<uint32_t>(kRows), ReadU32(head + kStfCountOffset));
    // ... and far from done: the pipe holds less than the table.
    EXPECT_TRUE(KillAndReap());
    close(pipe);

    EXPECT_EQ(old, ReadAll(target));
}

// A plain file, killed as soon as the converter begins to write: whenever the
// kill lands, the target is the old table or the whole new one.
TEST_F(KilledConverter, KilledWhileWritingLeavesTheOldOrTheWholeNewTable) {
    Start();
    bool sawTemporary = false;
    for (;;) {
        if (access(temporary.c_str(), F_OK) == 0) {
            sawTemporary = true;
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;  // finished before it could be caught writing
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    bool killed = child > 0 && KillAndReap();
    RecordProperty("killed while writing", sawTemporary && killed ? "yes" : "no");

    std::string now = ReadAll(target);
    if (now != old) {
        // Replaced: then by the complete table of every row.
        ASSERT_EQ(0, LoadStfTable(target.c_str()));
        EXPECT_EQ(kRows, g_stfTable.EntryCount());
        EXPECT_EQ(kRows, g_stfTable.names.count);
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
    }
}

}  // namespace
