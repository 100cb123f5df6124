// The private file that carries a secret to the browser, and the browser's
// opener: nobody else can read the file, the opener sees only its path, and
// the opener's process does not linger as a zombie.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "testsupport/test_support.h"

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// Sets an environment variable for the life of the object.
class Environment {
public:
    // Records whether the variable was set and copies its old value before changing it, because a
    // later setenv may overwrite what getenv returned; a null value unsets the variable.
    Environment(const char* name, const char* value) : name(name) {
        const char* was = getenv(name);
        had = was != nullptr;
        if (had) before = was;
        if (value) setenv(name, value, 1); else unsetenv(name);
    }
    // Restores the earlier state, so a variable that was absent beforehand is unset again rather
    // than left empty.
    ~Environment() {
        if (had) setenv(name, before.c_str(), 1); else unsetenv(name);
    }

private:
    const char* name;
    bool had;
    std::string before;
};

TEST(PrivateFile, OnlyItsOwnerCanReadItAndItGoesWhole) {
    ScratchDir dir("quill-private-test");
    Environment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    mode_t mask = umask(0);  // even a careless umask gives others nothing
    const std::string secret = "<a href=\"http://127.0.0.1:1/?token=0123\">";
    char path[4096];
    int made = PlatformWritePrivateFile("page.html", secret.data(), secret.size(), path, sizeof path);
    // The mask is restored before any ASSERT can return early, so the process-wide umask never
    // leaks into later tests.
    umask(mask);
    ASSERT_EQ(made, 1);
    const std::string file = path;
    // rfind with position 0 is a starts-with test: the file must lie under XDG_RUNTIME_DIR.
    EXPECT_EQ(file.rfind(dir.path() + "/", 0), 0u) << file;
    EXPECT_EQ(ReadBytes(file), secret);
    struct stat status;
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // The file's parent is its own directory, which must be 0700, not the runtime directory
    // itself.
    const std::string directory = file.substr(0, file.rfind('/'));
    ASSERT_EQ(stat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    PlatformRemovePrivateFile(path);
    EXPECT_NE(stat(file.c_str(), &status), 0);
    EXPECT_NE(stat(directory.c_str(), &status), 0) << "the directory goes with it";
    // Removal leaves the runtime directory exactly as empty as it started.
    EXPECT_TRUE(testsupport::ListDirectory(dir.path()).empty());
}

TEST(PrivateFile, APathBufferFilledExactlyOrTooSmall) {
    ScratchDir dir("quill-private-test");
    Environment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    char path[4096];
    ASSERT_EQ(PlatformWritePrivateFile("p.html", "x", 1, path, sizeof path), 1);
    // For example, a path of 40 characters should be accepted with a 41-byte buffer and refused
    // with 40.
    const size_t length = strlen(path);
    PlatformRemovePrivateFile(path);
    // The same length again (quillkit-XXXXXX/p.html): room for the terminator is enough.
    EXPECT_EQ(PlatformWritePrivateFile("p.html", "x", 1, path, static_cast<int>(length + 1)), 1);
    EXPECT_EQ(strlen(path), length);
    PlatformRemovePrivateFile(path);
    // One byte short: refused, and nothing left behind.
    EXPECT_EQ(PlatformWritePrivateFile("p.html", "x", 1, path, static_cast<int>(length)), 0);
    EXPECT_TRUE(testsupport::ListDirectory(dir.path()).empty());
}

TEST(PrivateFile, RemovedWhenTheProgramIsInterrupted) {
    // Each signal gets a fresh scratch directory and a forked child, because the child really dies
    // from the signal.
    for (int signal : {SIGINT, SIGTERM}) {
        ScratchDir dir("quill-private-test");
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
            char path[4096];
            if (PlatformWritePrivateFile("page.html", "secret", 6, path, sizeof path) != 1)
                _exit(3);
            (void)!write(pipeEnds[1], path, strlen(path));
            // The child sends only the path through the pipe, then waits in pause() until the
            // signal arrives.
            close(pipeEnds[1]);
            for (;;)
                pause();
        }
        // The parent closes its own write end, so if the child exits early, read returns 0 instead
        // of blocking.
        close(pipeEnds[1]);
        char path[4096] = "";
        // One byte is kept free for the terminator added below.
        ssize_t n = read(pipeEnds[0], path, sizeof path - 1);
        close(pipeEnds[0]);
        ASSERT_GT(n, 0);
        path[n] = '\0';
        EXPECT_EQ(ReadBytes(path), "secret");
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must die by that same signal, not by a normal exit.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "it ends as the signal says";
        EXPECT_TRUE(testsupport::ListDirectory(dir.path()).empty()) << "signal " << signal << ": " << path;
    }
}

TEST(OpenInBrowser, TheOpenerGetsThePathAloneAndIsReaped) {
    ScratchDir dir("quill-private-test");
    // A stand-in for xdg-open: notes its arguments and its process id.
    const std::string opener = dir / "xdg-open";
    // The script records its argument count, its arguments one per line, and its pid.
    ASSERT_TRUE(WriteBytes(opener, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$0.args\"\necho $$ > \"$0.pid\"\n"));
    ASSERT_EQ(chmod(opener.c_str(), 0700), 0);
    // The scratch directory comes first on PATH, so this script is found before any system opener.
    Environment pathVariable("PATH", (dir.path() + ":/usr/bin:/bin").c_str());
    // A display is set because, as the last test shows, without one no opener is started.
    Environment display("DISPLAY", ":99");

    const std::string page = dir / "open.html";
    ASSERT_EQ(PlatformOpenInBrowser(page.c_str()), 1);
    std::string pid;
    // The opener runs asynchronously, so its pid file is polled every 100 ms.
    for (int i = 0; i < 200 && pid.empty(); ++i) {  // 20 s at most
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        pid = ReadBytes(opener + ".pid");
    }
    ASSERT_FALSE(pid.empty()) << "the opener did not run";
    // "1" followed by the path: exactly one argument, the path alone.
    EXPECT_EQ(ReadBytes(opener + ".args"), "1\n" + page + "\n");
    // Reaped: its process entry goes once it has ended.
    const std::string entry = "/proc/" + pid.substr(0, pid.find('\n'));
    struct stat status;
    bool gone = false;
    // A zombie keeps its /proc entry, so the entry disappearing means the process was waited for.
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = stat(entry.c_str(), &status) != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "the opener is left a zombie";
}

TEST(OpenInBrowser, NoDisplayNoOpener) {
    // Neither an X11 nor a Wayland display is set, so 0 is expected before any opener is tried.
    Environment x11("DISPLAY", nullptr);
    Environment wayland("WAYLAND_DISPLAY", nullptr);
    EXPECT_EQ(PlatformOpenInBrowser("/nonexistent/page.html"), 0);
}

}  // namespace
