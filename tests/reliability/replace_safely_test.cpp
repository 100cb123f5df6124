// The native converter writing into a directory that others can write: what
// they plant beside a target is never written through, two converters on one
// target never mix their files, nothing makes it hang, and the target keeps
// what the user set on it (its permissions, its being a link).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/messages.h"
#include "platform/posix/cp932.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

const uid_t kNobody = 65534;
const char kSetpriv[] = "/usr/bin/setpriv";

struct Outcome {
    int status;          // the exit code; -1 when it was ended by a signal
    bool hung;           // still running after the deadline (then killed)
    std::string errors;  // standard error: the message boxes
};

class ReplaceSafely : public ::testing::Test {
protected:
    void SetUp() override {
        // Other users (the unprivileged runs) must reach into the scratch directory.
        ASSERT_EQ(0, chmod(scratch.path().c_str(), 0755));
        fs::copy_file(QUILLCAST_PATH, bin);
        ASSERT_EQ(0, chmod(bin.c_str(), 0755));
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
        ASSERT_EQ(0, chmod(dir.c_str(), 0777));
    }

    // Starts the converter on the arguments, as `user` when given.
    pid_t Start(const std::vector<std::string>& arguments, const std::string& errorsPath, uid_t user = 0) {
        pid_t child = fork();
        if (child == 0) {
            int none = open("/dev/null", O_RDONLY);
            int errors = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(none, 0);
            dup2(errors, 2);
            unsetenv("QUILLCAST_GAME_DIR");
            std::vector<std::string> command;
            if (user != 0) {
                std::string id = std::to_string(user);
                command = {kSetpriv, "--reuid=" + id, "--regid=" + id, "--clear-groups"};
            }
            command.push_back(bin);
            command.insert(command.end(), arguments.begin(), arguments.end());
            std::vector<char*> argv;
            for (std::string& word : command)
                argv.push_back(&word[0]);
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(121);
        }
        return child;
    }

    // Waits for the converter, for 60 seconds at most.
    static Outcome Finish(pid_t child, const std::string& errorsPath) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        bool hung = false;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                hung = true;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, hung, ReadBytes(errorsPath)};
    }

    Outcome Convert(const std::vector<std::string>& arguments, uid_t user = 0) {
        const std::string errors = scratch / "stderr.txt";
        return Finish(Start(arguments, errors, user), errors);
    }

    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    static std::string Rows(int count, const std::string& value) {
        std::string text = "index\tname\tvalue\r\n";
        for (int i = 0; i < count; ++i)
            text += std::to_string(i) + "\tname" + std::to_string(i) + "\t" + value + std::to_string(i) + "\r\n";
        return text;
    }

    // The box with the output's path, as the converter shows it: '\' between directories.
    static std::string PathBoxLine(std::string path) {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return testsupport::ErrorBoxLine(path);
    }
    static std::string ErrorLine(const char* sjis) { return testsupport::ErrorBoxLine(Cp932ToUtf8(sjis)); }
    static std::string NoticeLine(const char* sjis) { return testsupport::NoticeBoxLine(Cp932ToUtf8(sjis)); }

    testsupport::ScratchDir scratch{"replace-safely"};
    std::string bin = scratch / "quillcast";
    std::string dir = scratch / "shared";  // a directory that everyone can write
};

// Someone plants a link where the converter used to write its temporary
// file ("<target>.~tmp"): the file that the link names keeps its bytes,
// whether the conversion succeeds or fails, and the target is a file of its own.
TEST_F(ReplaceSafely, APlantedLinkIsNeverWrittenThrough) {
    const std::string stf = testsupport::StfImage({{1, "a", u"x"}});
    const struct Case {
        const char* name;
        const char* input;
        std::string content;
        const char* target;
        bool succeeds;
        bool hardLink;
    } cases[] = {
        {"rows to STF, symbolic link", "ui.txt", Rows(3, "v"), "ui.stf", true, false},
        {"rows to STF, hard link", "ui.txt", Rows(3, "v"), "ui.stf", true, true},
        {"a failing conversion, symbolic link", "ui.txt", "h\r\n1\tname\r\n", "ui.stf", false, false},
        {"a failing conversion, hard link", "ui.txt", "h\r\n1\tname\r\n", "ui.stf", false, true},
        {"STF to text, symbolic link", "ex.stf", stf, "ex.txt", true, false},
        {"STF to text, hard link", "ex.stf", stf, "ex.txt", true, true},
    };
    const std::string victimBytes = "the victim's own bytes, which nobody may change";
    const std::string victim = scratch / "victim";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
        WriteBytes(victim, victimBytes);
        WriteBytes(PathOf(c.input), c.content);
        const std::string planted = PathOf(std::string(c.target) + ".~tmp");
        ASSERT_EQ(0, c.hardLink ? link(victim.c_str(), planted.c_str()) : symlink("../victim", planted.c_str()));

        Outcome run = Convert({PathOf(c.input)});
        EXPECT_FALSE(run.hung);
        EXPECT_EQ(c.succeeds ? 0 : 253, run.status) << run.errors;
        EXPECT_EQ(victimBytes, ReadBytes(victim));
        EXPECT_EQ(victimBytes, ReadBytes(planted));
        EXPECT_EQ(c.hardLink, !fs::is_symlink(planted));
        EXPECT_EQ(c.succeeds, fs::exists(PathOf(c.target)));
        if (c.succeeds) {
            EXPECT_FALSE(fs::is_symlink(PathOf(c.target)));
            EXPECT_EQ(1u, fs::hard_link_count(PathOf(c.target)));
        }
        EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    }
}

// A FIFO where the temporary file used to go, or as the target itself: the
// converter never waits on it. Beside it, it writes; in place of the target,
// it refuses as for any output that cannot be written.
TEST_F(ReplaceSafely, AFifoInTheWayNeverMakesItHang) {
    WriteBytes(PathOf("ui.txt"), Rows(2, "v"));
    ASSERT_EQ(0, mkfifo(PathOf("ui.stf.~tmp").c_str(), 0666));
    Outcome run = Convert({PathOf("ui.txt")});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_TRUE(fs::is_regular_file(PathOf("ui.stf")));
    EXPECT_TRUE(fs::is_fifo(PathOf("ui.stf.~tmp")));

    ASSERT_EQ(0, mkfifo(PathOf("fifo.stf").c_str(), 0666));
    WriteBytes(PathOf("fifo.txt"), Rows(2, "v"));
    run = Convert({PathOf("fifo.txt")});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(253, run.status);
    EXPECT_EQ(0u, run.errors.find(PathBoxLine(PathOf("fifo.stf")) + ErrorLine(kMsgCannotCreateOutput)))
        << run.errors;
    EXPECT_TRUE(fs::is_fifo(PathOf("fifo.stf")));

    // The text export first asks whether its target exists: a FIFO there
    // exists, and with nobody to ask, the export is given up.
    WriteBytes(PathOf("t.stf"), testsupport::StfImage({{1, "a", u"x"}}));
    ASSERT_EQ(0, mkfifo(PathOf("t.txt").c_str(), 0666));
    run = Convert({PathOf("t.stf")});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(253, run.status);
    EXPECT_TRUE(fs::is_fifo(PathOf("t.txt")));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
}

// Two converters write the same table at once, round after round: the table
// is always exactly one of their two complete outputs.
TEST_F(ReplaceSafely, TwoConvertersOnOneTargetNeverMixTheirFiles) {
    const std::string target = PathOf("shared.stf");
    const std::string directive = ">file " + target + "\r\n";
    // Large enough that their writes overlap in time.
    std::string a = Rows(20000, "first converter's value ");
    std::string b = Rows(15000, "the second one's ");
    a.insert(a.find("\r\n") + 2, directive);
    b.insert(b.find("\r\n") + 2, directive);
    WriteBytes(PathOf("a.txt"), a);
    WriteBytes(PathOf("b.txt"), b);
    std::string outputs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, Convert({PathOf(i == 0 ? "a.txt" : "b.txt")}).status);
        outputs[i] = ReadBytes(target);
    }
    ASSERT_NE(outputs[0], outputs[1]);

    int won[2] = {0, 0};
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(target);
        const std::string errorsA = scratch / "a.err", errorsB = scratch / "b.err";
        pid_t first = Start({PathOf("a.txt")}, errorsA);
        pid_t second = Start({PathOf("b.txt")}, errorsB);
        Outcome runA = Finish(first, errorsA), runB = Finish(second, errorsB);
        EXPECT_EQ(0, runA.status) << runA.errors;
        EXPECT_EQ(0, runB.status) << runB.errors;
        const std::string result = ReadBytes(target);
        bool isA = result == outputs[0], isB = result == outputs[1];
        EXPECT_TRUE(isA || isB) << "a mix of " << result.size() << " bytes";
        ++won[isA ? 0 : 1];
        EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    }
    RecordProperty("first converter's output last", won[0]);
}

// A file that its owner made read-only, in a directory that others can
// write: the converter, run by an ordinary user, leaves it as it is and
// says that the output could not be made, as opening it would.
TEST_F(ReplaceSafely, AReadOnlyTargetIsRefusedForAnOrdinaryUser) {
    if (geteuid() != 0 || access(kSetpriv, X_OK) != 0)
        GTEST_SKIP() << "cannot run the converter as another, unprivileged user here (needs root and "
                     << kSetpriv << "); a read-only target is not tested";
    ASSERT_EQ(0, chown(dir.c_str(), kNobody, kNobody));
    WriteBytes(PathOf("ui.txt"), Rows(2, "v"));
    const std::string target = PathOf("ui.stf");
    WriteBytes(target, "read-only, and so it stays");
    ASSERT_EQ(0, chown(target.c_str(), kNobody, kNobody));
    ASSERT_EQ(0, chmod(target.c_str(), 0400));

    Outcome run = Convert({PathOf("ui.txt")}, kNobody);
    ASSERT_FALSE(run.hung);
    ASSERT_NE(121, run.status) << "the converter could not be started as user " << kNobody;
    EXPECT_EQ(253, run.status);
    EXPECT_EQ(0u, run.errors.find(PathBoxLine(target) + ErrorLine(kMsgCannotCreateOutput)))
        << run.errors;
    EXPECT_EQ("read-only, and so it stays", ReadBytes(target));
    EXPECT_EQ(std::vector<std::string>({"ui.stf", "ui.txt"}), testsupport::ListDirectory(dir));

    // Once its owner allows it, the same user replaces it, and it stays theirs.
    ASSERT_EQ(0, chmod(target.c_str(), 0600));
    run = Convert({PathOf("ui.txt")}, kNobody);
    EXPECT_EQ(0, run.status) << run.errors;
    struct stat status;
    ASSERT_EQ(0, stat(target.c_str(), &status));
    EXPECT_EQ(S_IFREG | 0600, status.st_mode);
    EXPECT_EQ(kNobody, status.st_uid);
    EXPECT_NE("read-only, and so it stays", ReadBytes(target));
}

// What the user set on the target survives the conversion: its mode, and a
// link in the game directory to a table kept elsewhere.
TEST_F(ReplaceSafely, TheTargetKeepsItsModeAndStaysALink) {
    WriteBytes(PathOf("private.txt"), Rows(2, "p"));
    WriteBytes(PathOf("private.stf"), "old");
    ASSERT_EQ(0, chmod(PathOf("private.stf").c_str(), 0600));
    ASSERT_EQ(0, Convert({PathOf("private.txt")}).status);
    EXPECT_EQ(fs::perms(0600), fs::status(PathOf("private.stf")).permissions());
    EXPECT_NE("old", ReadBytes(PathOf("private.stf")));

    ASSERT_EQ(0, mkdir(PathOf("tables").c_str(), 0777));
    WriteBytes(PathOf("tables/ui.stf"), "old");
    ASSERT_EQ(0, symlink("tables/ui.stf", PathOf("ui.stf").c_str()));
    WriteBytes(PathOf("ui.txt"), Rows(2, "l"));
    ASSERT_EQ(0, Convert({PathOf("ui.txt")}).status);
    EXPECT_TRUE(fs::is_symlink(PathOf("ui.stf")));
    EXPECT_EQ(testsupport::StfImage({{0, "name0", u"l0"}, {1, "name1", u"l1"}}), ReadBytes(PathOf("tables/ui.stf")));
    EXPECT_EQ(std::vector<std::string>{"ui.stf"}, testsupport::ListDirectory(PathOf("tables")));
}

// A name of 255 bytes, the most that the file system takes: the temporary
// file's name does not grow with it.
TEST_F(ReplaceSafely, ANameOfTheLongestLengthIsWritten) {
    const std::string stem(255 - 4, 'n');
    WriteBytes(PathOf(stem + ".txt"), Rows(2, "v"));
    Outcome run = Convert({PathOf(stem + ".txt")});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(testsupport::StfImage({{0, "name0", u"v0"}, {1, "name1", u"v1"}}), ReadBytes(PathOf(stem + ".stf")));

    // And back to text, beside it.
    fs::remove(PathOf(stem + ".txt"));
    run = Convert({PathOf(stem + ".stf")});
    EXPECT_EQ(0, run.status) << run.errors;
    EXPECT_EQ(Rows(2, "v"), ReadBytes(PathOf(stem + ".txt")));
}

}  // namespace
