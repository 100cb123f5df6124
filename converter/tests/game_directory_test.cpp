/*
 * Checks how the converter resolves output paths: the %GAME% placeholder is replaced by the global
 * g_gameDir, slashes become backslashes, and a placeholder that cannot be resolved is dropped and
 * logged to Log.txt. It also checks how g_gameDir is read from QUILLCAST_GAME_DIR and how log
 * lines are appended. Each test works inside a scratch directory, and that is where Log.txt is
 * read from. TearDown clears both the global and the variable, so no directory leaks from one test
 * into the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/text_buffer.h"
#include "converter/game_directory.h"
#include "converter/tests/test_support.h"

namespace {

class GameDirectoryTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    // This is built from scratch's path, so it must stay declared after scratch, because members
    // are constructed in declaration order.
    CurrentDirectory here{scratch.path()};

    // g_gameDir is a global that outlives each test, so it is emptied here along with the
    // environment variable that ReadGameDirectory reads.
    void TearDown() override {
        g_gameDir[0] = '\0';
        unsetenv("QUILLCAST_GAME_DIR");
    }

    // A return other than 1 fails the expectation and names the path, yet the resolved text is
    // still returned so the caller's comparison also reports it.
    std::string Resolve(const std::string& path) {
        TextBuffer resolved;
        EXPECT_EQ(ResolveOutputPath(path.c_str(), resolved), 1) << path;
        return resolved.Text();
    }

    std::string Log() { return ReadBytes(scratch / "Log.txt"); }
};

// This is the exact log line expected for a dropped placeholder: the unresolved-keyword message
// formatted with %GAME%, then CR LF, the ending the last test shows AppendLogLine gives every
// line.
std::string DroppedLine() {
    char line[1024];
    snprintf(line, sizeof line, kMsgKeywordUnresolved, "%GAME%");
    return std::string(line) + "\r\n";
}

// gameDirAfter exists because resolving can change g_gameDir itself. For example, "C:\\Game"
// becomes "C:\\Game\\" once a path with no separator after %GAME% is resolved.
struct ResolveCase {
    const char* name;
    std::string gameDir;
    std::string path;
    std::string resolved;
    std::string gameDirAfter;
    bool logsDroppedPlaceholder;
};

TEST_F(GameDirectoryTest, ResolvesPlaceholderAndSeparators) {
    // Trace of an unknown case: with g_gameDir empty, "out/%GAME%//data/x.stf" loses "out/", the
    // placeholder and both slashes, leaving "data\\x.stf" and one logged line. With "%GAME%x.stf"
    // nothing follows the placeholder as a separator, so the case expects no log.
    const ResolveCase cases[] = {
        {"separator after the placeholder", "C:\\Game", "%GAME%\\data\\x.stf", "C:\\Game\\data\\x.stf", "C:\\Game", false},
        {"no separator: the directory gains one", "C:\\Game", "%GAME%data\\x.stf", "C:\\Game\\data\\x.stf", "C:\\Game\\", false},
        {"directory ending in a backslash", "C:\\Game\\", "%GAME%\\x.stf", "C:\\Game\\\\x.stf", "C:\\Game\\", false},
        {"slash after the placeholder", "C:\\Game", "%GAME%/a/x.stf", "C:\\Game\\a\\x.stf", "C:\\Game", false},
        {"every placeholder is replaced", "C:\\G", "%GAME%\\a/%GAME%.stf", "C:\\G\\a\\C:\\G.stf", "C:\\G", false},
        {"the directory's own slashes turn too", "/srv/game", "%GAME%\\ui.stf", "\\srv\\game\\ui.stf", "/srv/game", false},
        {"lower case is no placeholder", "C:\\Game", "%game%\\x.stf", "%game%\\x.stf", "C:\\Game", false},
        {"no placeholder, slashes turned", "", "out/sub/x.stf", "out\\sub\\x.stf", "", false},
        {"unknown: dropped with what precedes and the separators", "", "out/%GAME%//data/x.stf", "data\\x.stf", "", true},
        {"unknown, no separator after: nothing logged", "", "%GAME%x.stf", "x.stf", "", false},
        {"unknown, later placeholders vanish", "", "%GAME%\\a%GAME%b.stf", "ab.stf", "", true},
        // 0x83 0x5C is one katakana, not a directory ending in a backslash.
        {"directory ending in a 0x5C second byte", "D:\\\x83\\", "%GAME%x.stf", "D:\\\x83\\\\x.stf", "D:\\\x83\\\\", false},
        // A 0x5C or 0x2F-looking second byte is never turned or cut.
        {"second bytes are left alone", "", "\x95\\/\x83/.stf", "\x95\\\\\x83/.stf", "", false},
    };
    for (const ResolveCase& c : cases) {
        // Each case removes the log first, because lines accumulate across calls and would
        // otherwise carry over from the previous case.
        remove("Log.txt");
        snprintf(g_gameDir, sizeof g_gameDir, "%s", c.gameDir.c_str());
        EXPECT_EQ(Resolve(c.path), c.resolved) << c.name;
        EXPECT_EQ(std::string(g_gameDir), c.gameDirAfter) << c.name;
        // When no drop is expected, the log must read "<missing>", the value compared against when
        // nothing was written.
        EXPECT_EQ(Log(), c.logsDroppedPlaceholder ? DroppedLine() : "<missing>") << c.name;
    }
}

// The first call appends a backslash to g_gameDir. The second call's own backslash is then
// doubled, giving "C:\\Game\\\\y.stf".
TEST_F(GameDirectoryTest, AppendedBackslashStaysForTheRun) {
    strcpy(g_gameDir, "C:\\Game");
    EXPECT_EQ(Resolve("%GAME%data\\x.stf"), "C:\\Game\\data\\x.stf");
    EXPECT_EQ(Resolve("%GAME%\\y.stf"), "C:\\Game\\\\y.stf");
}

TEST_F(GameDirectoryTest, FullDirectoryThatCannotTakeItsBackslashBecomesUnknown) {
    // Here 1023 bytes plus the terminator leave no room for an appended backslash. The test
    // expects the directory to be cleared and treated as unknown, with no log line because no
    // separator follows the placeholder.
    std::string full(1023, 'd');
    memcpy(g_gameDir, full.c_str(), full.size() + 1);
    EXPECT_EQ(Resolve("%GAME%x.stf"), "x.stf");
    EXPECT_EQ(g_gameDir[0], '\0');
    EXPECT_EQ(Log(), "<missing>");

    // With its backslash already there it is used as it is.
    full.back() = '\\';
    // The last byte is now a backslash, so nothing needs appending and the full directory is
    // prefixed unchanged.
    memcpy(g_gameDir, full.c_str(), full.size() + 1);
    EXPECT_EQ(Resolve("%GAME%x.stf"), full + "x.stf");
}

TEST_F(GameDirectoryTest, ReadsTheDirectoryOnlyWhenItFitsWhole) {
    struct Case {
        const char* name;
        const char* value;   // nullptr: unset
        std::string expected;
    };
    // The lengths bracket the limit: 1022 leaves room for an appended backslash, 1023 is accepted
    // only when it already ends in one, and 1024 is always refused.
    const std::string fits(1022, 'a');
    const std::string noRoomForBackslash(1023, 'a');
    const std::string withBackslash = std::string(1022, 'a') + "\\";
    const std::string tooLong(1024, 'a');
    const Case cases[] = {
        {"unset", nullptr, ""},
        {"empty", "", ""},
        {"UTF-8 becomes code page 932", "/srv/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0", "/srv/\x83Q\x81[\x83\x80"},
        {"1022 bytes", fits.c_str(), fits},
        {"1023 bytes without room for a backslash", noRoomForBackslash.c_str(), ""},
        {"1023 bytes ending in a backslash", withBackslash.c_str(), withBackslash},
        {"1024 bytes", tooLong.c_str(), ""},
    };
    for (const Case& c : cases) {
        // "stale" is seeded before each case, so an empty expectation proves ReadGameDirectory
        // cleared the global rather than leaving it untouched.
        strcpy(g_gameDir, "stale");
        if (c.value)
            setenv("QUILLCAST_GAME_DIR", c.value, 1);
        else
            unsetenv("QUILLCAST_GAME_DIR");
        ReadGameDirectory();
        EXPECT_EQ(std::string(g_gameDir), c.expected) << c.name;
    }
}

// Each line gets CR LF, and a second call appends rather than truncating. The backslash after the
// lead byte 0x95 is kept as written, not turned.
TEST_F(GameDirectoryTest, LogLinesEndInCrLfAndAccumulate) {
    AppendLogLine("C:\\Game\\a.stf");
    AppendLogLine("\x95\\.stf");
    EXPECT_EQ(Log(), "C:\\Game\\a.stf\r\n\x95\\.stf\r\n");
}

}  // namespace
