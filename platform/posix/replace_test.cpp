// The replace-a-file routine on its own: what it creates, what it refuses,
// what it never touches, and what the new file takes over from the old one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/platform_posix.h"
#include "testsupport/test_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadBytes;
using testsupport::WriteBytes;

class Replace : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"replace"};
    std::string dir = scratch.path();

    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    // Replaces the file at path (a path as the tools give it) with content; 1 or 0.
    static int ReplaceWith(const std::string& path, const std::string& content) {
        FILE* stream = nullptr;
        PlatformReplacement* replacement = PlatformBeginReplace(path.c_str(), &stream);
        if (!replacement) {
            EXPECT_EQ(nullptr, stream);
            return 0;
        }
        EXPECT_EQ(content.size(), fwrite(content.data(), 1, content.size(), stream));
        return PlatformCommitReplace(replacement, stream);
    }

    static mode_t ModeOf(const std::string& path) {
        struct stat status;
        return lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
    }
};

TEST_F(Replace, TheTemporaryFileIsNewPrivateShortAndBesideTheTarget) {
    const std::string target = PathOf(std::string(255 - 4, 'n') + ".stf");  // the longest name there is
    WriteBytes(target, "old");
    FILE* stream = nullptr;
    PlatformReplacement* replacement = PlatformBeginReplace(target.c_str(), &stream);
    ASSERT_NE(nullptr, replacement);
    std::vector<std::string> temporary = testsupport::TemporaryFiles(dir);
    ASSERT_EQ(1u, temporary.size());
    EXPECT_EQ(strlen(kReplacementPrefix) + 8 + strlen(kReplacementSuffix), temporary[0].size());
    EXPECT_EQ("old", ReadBytes(target));
    fputs("new", stream);
    EXPECT_EQ(1, PlatformCommitReplace(replacement, stream));
    EXPECT_EQ("new", ReadBytes(target));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());

    // Abandoned: the target stays, nothing is left.
    replacement = PlatformBeginReplace(target.c_str(), &stream);
    ASSERT_NE(nullptr, replacement);
    fputs("newer", stream);
    PlatformAbandonReplace(replacement, stream);
    EXPECT_EQ("new", ReadBytes(target));
    EXPECT_EQ(std::vector<std::string>{fs::path(target).filename().string()}, testsupport::ListDirectory(dir));
}

// Whatever already has a name that the routine draws is passed over without
// being opened, followed or truncated, and the next name is taken.
TEST_F(Replace, ANameThatIsTakenIsNeverOpened) {
    const std::string victim = PathOf("victim");
    WriteBytes(victim, "the victim's bytes");
    ASSERT_EQ(0, symlink("victim", PathOf("planted-link").c_str()));
    ASSERT_EQ(0, symlink("nowhere", PathOf("dangling-link").c_str()));
    ASSERT_EQ(0, link(victim.c_str(), PathOf("planted-hard-link").c_str()));
    ASSERT_EQ(0, mkfifo(PathOf("planted-fifo").c_str(), 0666));
    ASSERT_EQ(0, mkdir(PathOf("planted-directory").c_str(), 0777));
    WriteBytes(PathOf("stale"), "a stale temporary file");

    std::vector<std::string> names = {"planted-link", "dangling-link", "planted-hard-link", "planted-fifo",
                                      "planted-directory", "stale", "fresh"};
    size_t next = 0;
    std::string path;
    int descriptor = CreateExclusiveFile(dir, [&] { return names[next++]; }, path);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(PathOf("fresh"), path);
    EXPECT_EQ(names.size(), next);
    struct stat status;
    ASSERT_EQ(0, fstat(descriptor, &status));
    EXPECT_EQ(0600u, status.st_mode & 07777);
    EXPECT_EQ(3, write(descriptor, "new", 3));
    close(descriptor);

    EXPECT_EQ("the victim's bytes", ReadBytes(victim));
    EXPECT_EQ("a stale temporary file", ReadBytes(PathOf("stale")));
    EXPECT_FALSE(fs::exists(PathOf("nowhere")));
    EXPECT_TRUE(fs::is_fifo(PathOf("planted-fifo")));

    // A directory where every name is taken: nothing is made, nothing is hit.
    next = 0;
    names.pop_back();
    descriptor = CreateExclusiveFile(dir, [&] { return names[next++ % names.size()]; }, path);
    EXPECT_EQ(-1, descriptor);
    EXPECT_EQ("the victim's bytes", ReadBytes(victim));
}

// Refused the way opening the target for writing would refuse it, before
// anything is created; a FIFO or a device is neither opened nor replaced.
TEST_F(Replace, ATargetThatCannotBeWrittenIsRefusedBeforeAnythingIsMade) {
    ASSERT_EQ(0, mkdir(PathOf("directory").c_str(), 0777));
    ASSERT_EQ(0, mkfifo(PathOf("fifo").c_str(), 0666));
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"a directory", PathOf("directory")},
        {"a FIFO without a reader", PathOf("fifo")},
        {"a device", "/dev/null"},
        {"a missing directory", PathOf("missing/x.stf")},
        {"a file used as a directory", PathOf("file/x.stf")},
        {"a link loop", PathOf("loop")},
    };
    WriteBytes(PathOf("file"), "f");
    ASSERT_EQ(0, symlink("loop", PathOf("loop").c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FILE* stream = reinterpret_cast<FILE*>(1);
        EXPECT_EQ(nullptr, PlatformBeginReplace(c.path.c_str(), &stream));
        EXPECT_EQ(nullptr, stream);
    }
    EXPECT_TRUE(fs::is_fifo(PathOf("fifo")));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ((std::vector<std::string>{"directory", "fifo", "file", "loop"}), testsupport::ListDirectory(dir));
    EXPECT_EQ(nullptr, PlatformBeginReplace(nullptr, nullptr));
}

TEST_F(Replace, TheModeOfTheOldFileIsKept) {
    for (mode_t mode : {0600, 0640, 0604, 0755, 0660}) {
        SCOPED_TRACE(mode);
        const std::string target = PathOf("table.stf");
        WriteBytes(target, "old");
        ASSERT_EQ(0, chmod(target.c_str(), mode));
        ASSERT_EQ(1, ReplaceWith(target, "new"));
        EXPECT_EQ("new", ReadBytes(target));
        EXPECT_EQ(S_IFREG | mode, ModeOf(target));
    }
}

TEST_F(Replace, ANewFileGetsTheModeThatTheUmaskGives) {
    for (mode_t mask : {022, 077, 002}) {
        SCOPED_TRACE(mask);
        const std::string target = PathOf("new-" + std::to_string(mask) + ".stf");
        mode_t previous = umask(mask);
        int result = ReplaceWith(target, "new");
        umask(previous);
        ASSERT_EQ(1, result);
        EXPECT_EQ(S_IFREG | (0666 & ~mask), ModeOf(target));
    }
}

TEST_F(Replace, OwnerAndGroupAreKeptWhereTheProcessMaySetThem) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user; the owner cannot be tested here";
    const std::string target = PathOf("table.stf");
    WriteBytes(target, "old");
    ASSERT_EQ(0, chown(target.c_str(), 65534, 65534));
    ASSERT_EQ(1, ReplaceWith(target, "new"));
    struct stat status;
    ASSERT_EQ(0, stat(target.c_str(), &status));
    EXPECT_EQ(65534u, status.st_uid);
    EXPECT_EQ(65534u, status.st_gid);
}

// A set-id bit goes only with the owner (or group) it was given for: a
// process that cannot give the new file the old owner must not hand its
// own user a set-user-id file, nor its own group a set-group-id one.
TEST_F(Replace, ASetIdBitNeverPassesToAnotherOwner) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may make files of other users and act as another";
    struct Case {
        const char* what;
        uid_t oldUid;
        gid_t oldGid;
        mode_t oldMode;
        uid_t asUid;  // the user that replaces the file
        gid_t asGid;
        uid_t newUid;
        gid_t newGid;
        mode_t newMode;
    } cases[] = {
        {"root keeps owner, group and both bits", 4321, 4321, 06755, 0, 0, 4321, 4321, 06755},
        {"another user: neither bit", 4321, 4321, 06777, 65534, 65534, 65534, 65534, 0777},
        {"another user in the file's group: the group stays, no set-user-id", 4321, 4322, 04775, 65534, 4322,
         65534, 4322, 0775},
        {"set-group-id alone, another user and group", 4321, 4321, 02756, 65534, 65534, 65534, 65534, 0756},
        {"the sticky bit and the rest stay", 4321, 4321, 01606, 65534, 65534, 65534, 65534, 01606},
    };
    ASSERT_EQ(0, chmod(dir.c_str(), 0777));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = PathOf("table.stf");
        WriteBytes(target, "old");
        ASSERT_EQ(0, chown(target.c_str(), c.oldUid, c.oldGid));
        ASSERT_EQ(0, chmod(target.c_str(), c.oldMode));
        pid_t child = fork();
        if (child == 0) {
            if ((c.asUid != 0 && (setgroups(0, nullptr) != 0 || setgid(c.asGid) != 0 || setuid(c.asUid) != 0)))
                _exit(3);
            _exit(ReplaceWith(target, "new") == 1 ? 0 : 4);
        }
        int status = -1;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        struct stat after;
        ASSERT_EQ(0, stat(target.c_str(), &after));
        EXPECT_EQ("new", ReadBytes(target));
        EXPECT_EQ(c.newUid, after.st_uid);
        EXPECT_EQ(c.newGid, after.st_gid);
        EXPECT_EQ(S_IFREG | c.newMode, after.st_mode) << std::oct << after.st_mode;
        ASSERT_EQ(0, unlink(target.c_str()));
    }
}

// A table linked into a directory from elsewhere: the file that the link
// names is replaced, beside itself, and the link stays as it was.
TEST_F(Replace, ATargetThatIsALinkIsWrittenThrough) {
    ASSERT_EQ(0, mkdir(PathOf("real").c_str(), 0777));
    ASSERT_EQ(0, mkdir(PathOf("game").c_str(), 0777));
    WriteBytes(PathOf("real/ui.stf"), "old");
    ASSERT_EQ(0, chmod(PathOf("real/ui.stf").c_str(), 0640));
    ASSERT_EQ(0, symlink("../real/ui.stf", PathOf("game/ui.stf").c_str()));
    ASSERT_EQ(0, symlink("ui.stf", PathOf("game/again.stf").c_str()));       // a link to a link
    ASSERT_EQ(0, symlink("../real/new.stf", PathOf("game/new.stf").c_str()));  // names no file yet

    // Given with backslashes, as the tools give paths.
    std::string game = dir + "\\game\\";
    ASSERT_EQ(1, ReplaceWith(game + "ui.stf", "through one link"));
    EXPECT_EQ("through one link", ReadBytes(PathOf("real/ui.stf")));
    ASSERT_EQ(1, ReplaceWith(game + "again.stf", "through two"));
    EXPECT_EQ("through two", ReadBytes(PathOf("real/ui.stf")));
    ASSERT_EQ(1, ReplaceWith(game + "new.stf", "made where the link points"));
    EXPECT_EQ("made where the link points", ReadBytes(PathOf("real/new.stf")));

    EXPECT_EQ(S_IFREG | 0640, ModeOf(PathOf("real/ui.stf")));
    for (const char* name : {"ui.stf", "again.stf", "new.stf"})
        EXPECT_TRUE(fs::is_symlink(PathOf(std::string("game/") + name))) << name;
    EXPECT_EQ((std::vector<std::string>{"again.stf", "new.stf", "ui.stf"}), testsupport::ListDirectory(PathOf("game")));
    EXPECT_EQ((std::vector<std::string>{"new.stf", "ui.stf"}), testsupport::ListDirectory(PathOf("real")));
}

// What killed writers left beside a target goes with the next write to that
// folder; what a live writer still writes, and whatever is not such a file
// of ours, stays untouched.
TEST_F(Replace, LeftoverTemporaryFilesAreRemovedByTheNextWriteAndNothingElse) {
    const std::string victim = PathOf("victim");
    WriteBytes(victim, "the victim's bytes");
    WriteBytes(PathOf("~quill-stale001.tmp"), "left by a killed run");
    WriteBytes(PathOf("~quill-0000000z.tmp"), "");
    // Named like ours but not ours, or not a plain file.
    ASSERT_EQ(0, symlink("victim", PathOf("~quill-link0001.tmp").c_str()));
    ASSERT_EQ(0, symlink("nowhere", PathOf("~quill-link0002.tmp").c_str()));
    ASSERT_EQ(0, link(victim.c_str(), PathOf("~quill-hard0001.tmp").c_str()));
    ASSERT_EQ(0, mkfifo(PathOf("~quill-fifo0001.tmp").c_str(), 0600));
    ASSERT_EQ(0, mkdir(PathOf("~quill-dir00001.tmp").c_str(), 0700));
    WriteBytes(PathOf("~quill-dir00001.tmp/~quill-inside01.tmp"), "not in the target's folder");
    std::vector<std::string> kept = {"~quill-link0001.tmp", "~quill-link0002.tmp", "~quill-hard0001.tmp",
                                     "~quill-fifo0001.tmp", "~quill-dir00001.tmp"};
    // Names that are not exactly ours.
    for (const char* name : {"~quill-abcdefg.tmp", "~quill-abcdefghi.tmp", "~quill-ABCDEFGH.tmp", "~quill-abcd-fgh.tmp",
                             "~quill-abcdefgh.tmp.bak", "x~quill-abcdefgh.tmp", "~quill-abcdefgh.TMP", "~Quill-abcdefgh.tmp"}) {
        WriteBytes(PathOf(name), "someone's file");
        kept.push_back(name);
    }
    // Another user's file, where this process may make one.
    if (geteuid() == 0) {
        WriteBytes(PathOf("~quill-other001.tmp"), "another user's");
        ASSERT_EQ(0, chown(PathOf("~quill-other001.tmp").c_str(), 65534, 65534));
        kept.push_back("~quill-other001.tmp");
    }
    // One whose lock another open file of this process holds, as a writer
    // on another thread would.
    WriteBytes(PathOf("~quill-locked01.tmp"), "being written");
    int held = open(PathOf("~quill-locked01.tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    kept.push_back("~quill-locked01.tmp");

    // A live writer in another process, stopped between its creation and its rename.
    int ready[2], go[2];
    ASSERT_EQ(0, pipe(ready));
    ASSERT_EQ(0, pipe(go));
    pid_t writer = fork();
    if (writer == 0) {
        FILE* stream = nullptr;
        PlatformReplacement* replacement = PlatformBeginReplace(PathOf("other.stf").c_str(), &stream);
        const char* path = PlatformReplacementRuntimePath(replacement);
        if (!replacement || write(ready[1], path, strlen(path)) != static_cast<ssize_t>(strlen(path)))
            _exit(3);
        close(ready[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1)
            _exit(4);
        fputs("the live writer's", stream);
        _exit(PlatformCommitReplace(replacement, stream) == 1 ? 0 : 5);
    }
    close(ready[1]);
    close(go[0]);
    char path[4096];
    ssize_t got = read(ready[0], path, sizeof path - 1);
    close(ready[0]);
    ASSERT_GT(got, 0);
    path[got] = '\0';
    const std::string live = fs::path(path).filename().string();
    ASSERT_EQ(live.size(), strlen("~quill-12345678.tmp"));

    // And one made here that stays open while the other write runs.
    FILE* ownStream = nullptr;
    PlatformReplacement* own = PlatformBeginReplace(PathOf("own.stf").c_str(), &ownStream);
    ASSERT_NE(nullptr, own);
    const std::string ownName = fs::path(PlatformReplacementRuntimePath(own)).filename().string();

    ASSERT_EQ(1, ReplaceWith(PathOf("table.stf"), "new"));
    EXPECT_FALSE(fs::exists(PathOf("~quill-stale001.tmp")));
    EXPECT_FALSE(fs::exists(PathOf("~quill-0000000z.tmp")));
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(fs::symlink_status(PathOf(name)))) << name;
    EXPECT_TRUE(fs::is_symlink(PathOf("~quill-link0001.tmp")));
    EXPECT_EQ("the victim's bytes", ReadBytes(victim));
    EXPECT_EQ("not in the target's folder", ReadBytes(PathOf("~quill-dir00001.tmp/~quill-inside01.tmp")));
    EXPECT_TRUE(fs::exists(PathOf(live))) << "the live writer's file";
    EXPECT_TRUE(fs::exists(PathOf(ownName))) << "this process's own open file";

    // Both writers end as they would have.
    fputs("own", ownStream);
    EXPECT_EQ(1, PlatformCommitReplace(own, ownStream));
    EXPECT_EQ("own", ReadBytes(PathOf("own.stf")));
    ASSERT_EQ(1, write(go[1], "x", 1));
    close(go[1]);
    int status = -1;
    ASSERT_EQ(writer, waitpid(writer, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("the live writer's", ReadBytes(PathOf("other.stf")));

    // Once its holder lets go, the locked one is stale too.
    close(held);
    ASSERT_EQ(1, ReplaceWith(PathOf("table.stf"), "newer"));
    EXPECT_FALSE(fs::exists(PathOf("~quill-locked01.tmp")));
    EXPECT_TRUE(fs::is_symlink(PathOf("~quill-link0001.tmp")));
}

}  // namespace
