// The native converter killed (no handler, no clean-up) while it writes a
// large table over an existing one. The old table must stay whole: the new
// one is written beside it and only moved over it once complete. Its
// temporary file may stay behind after a kill; it is never read, never the
// target and never in the way of the next run.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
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

    // fileSizeLimit: when above 0, the most bytes the converter may put in a
    // file; the write that goes past it ends the converter (SIGXFSZ).
    void Start(rlim_t fileSizeLimit = 0) {
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (fileSizeLimit > 0) {
                struct rlimit size = {fileSizeLimit, fileSizeLimit}, core = {0, 0};
                setrlimit(RLIMIT_CORE, &core);
                setrlimit(RLIMIT_FSIZE, &size);
            }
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
    std::vector<std::string> Temporaries() const { return testsupport::TemporaryFiles(dir.string()); }

    std::string input, target, old;
    pid_t child = -1;
};

// The converter runs into a limit on the size of its files and is ended by
// the signal at once, inside its write, with the new table's first megabyte
// out and the rest still to come.
TEST_F(KilledConverter, KilledInsideItsWriteLeavesTheOldTableWhole) {
    const rlim_t limit = 1 << 20;
    Start(limit);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    child = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;

    EXPECT_EQ(old, ReadAll(target));
    // What it left: one temporary file of the new table, cut at the limit.
    std::vector<std::string> left = Temporaries();
    ASSERT_EQ(1u, left.size());
    const std::string leftover = (dir / left[0]).string();
    const std::string cut = ReadAll(leftover);
    EXPECT_EQ(limit, cut.size());
    ASSERT_GE(cut.size(), 13u);
    EXPECT_EQ(kStfMagic0, static_cast<unsigned char>(cut[0]));
    EXPECT_EQ(static_cast<uint32_t>(kRows), ReadU32(reinterpret_cast<const unsigned char*>(cut.data()) + kStfCountOffset));

    // The next run is not in its way, and removes it: no writer holds it.
    Start();
    ASSERT_EQ(child, waitpid(child, &status, 0));
    child = -1;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(Temporaries().empty());
    ASSERT_EQ(0, LoadStfTable(target.c_str()));
    EXPECT_EQ(kRows, g_stfTable.EntryCount());
    g_stfTable.names.Clear();
    g_stfTable.texts.Clear();
}

// A plain file, killed as soon as the converter begins to write: whenever the
// kill lands, the target is the old table or the whole new one.
TEST_F(KilledConverter, KilledWhileWritingLeavesTheOldOrTheWholeNewTable) {
    Start();
    bool sawTemporary = false;
    for (;;) {
        if (!Temporaries().empty()) {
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
