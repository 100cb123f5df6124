// Runs the built quillcast command the way a user does: copied into a
// directory of its own, started from another one, with or without a game
// directory in the environment.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/messages.h"
#include "converter/tests/test_support.h"

namespace {

struct Outcome {
    int status;
    std::string errors;   // standard error
};

class QuillcastRun : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string bin = scratch / "bin";      // where the program lives
    std::string work = scratch / "work";    // where it is started from
    std::string game = scratch / "game";

    void SetUp() override {
        MakeDirectory(bin);
        MakeDirectory(work);
        MakeDirectory(game);
        std::filesystem::copy_file(QUILLCAST_PATH, bin + "/quillcast");
    }

    Outcome Start(const std::vector<std::string>& arguments, std::optional<std::string> gameDir) {
        std::string errorsPath = scratch / "stderr.txt";
        pid_t child = fork();
        if (child == 0) {
            if (chdir(work.c_str()) != 0)
                _exit(120);
            if (gameDir)
                setenv("QUILLCAST_GAME_DIR", gameDir->c_str(), 1);
            else
                unsetenv("QUILLCAST_GAME_DIR");
            int in = open("/dev/null", O_RDONLY);
            int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(err, 2);
            std::string program = bin + "/quillcast";
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, ReadBytes(errorsPath)};
    }

    // A path of this machine as the converter writes it: '\' between directories.
    static std::string Windowsish(std::string path) {
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
};

const std::string kRequest =
    "index\tname\tvalue\r\n"
    ">format -tsv\r\n"
    ">file %GAME%\\string\\ja\\ui.stf\r\n"
    "1\ttitle\tHello<br>World\r\n"
    "2\tquit\tBye\r\n";

TEST_F(QuillcastRun, TextRowsBecomeAnStfFileInTheGameDirectory) {
    WriteBytes(work + "/names.txt", kRequest);
    Outcome run = Start({"names.txt"}, game);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(game + "/string/ja/ui.stf"),
              StfImage({{1, "title", u"Hello\r\nWorld"}, {2, "quit", u"Bye"}}));
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), Windowsish(game) + "\\string\\ja\\ui.stf\r\n");
}

TEST_F(QuillcastRun, StfFileBecomesRowsBesideIt) {
    MakeDirectory(game + "/string/ja");
    WriteBytes(game + "/string/ja/ui.stf", StfImage({{2, "quit", u"Bye"}, {1, "title", u"Hello\r\nWorld"}}));
    WriteBytes(bin + "/Log.txt", "left from the run before\r\n");
    Outcome run = Start({game + "/string/ja/ui.stf"}, game);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(game + "/string/ja/ui.txt"),
              "index\tname\tvalue\r\n1\ttitle\tHello<br>World\r\n2\tquit\tBye\r\n");
    EXPECT_FALSE(Exists(bin + "/Log.txt"));  // a new log every run, and no STF was written
}

TEST_F(QuillcastRun, WithoutArgumentsSaysSoAndEndsWith255) {
    Outcome run = Start({}, std::nullopt);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.errors, ErrorLine(BadArgumentText("")));
}

TEST_F(QuillcastRun, BatchGoesOnPastAFailedFileAndListsIt) {
    WriteBytes(work + "/a.txt", "h\n1\ta\tx\n");
    WriteBytes(work + "/b.txt", "");
    WriteBytes(work + "/c.txt", "h\n3\tc\tz\n");
    Outcome run = Start({"a.txt", "missing.txt", "b.txt", "", "c.txt", "a.txt"}, std::nullopt);
    EXPECT_EQ(run.status, 253);
    // A name typed wrong is no file dropped: it is reported and fails.
    EXPECT_EQ(run.errors, ErrorLine(BadArgumentText(work + "/missing.txt")) + ErrorLine(kMsgNoData) +
                              ErrorLine(work + "/missing.txt\n" + work + "/b.txt\n" + kMsgFilesFailed));
    EXPECT_EQ(ReadBytes(work + "/a.stf"), StfImage({{1, "a", u"x"}}));
    EXPECT_EQ(ReadBytes(work + "/c.stf"), StfImage({{3, "c", u"z"}}));
    const std::string a = Windowsish(work) + "\\a.stf\r\n";
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), a + Windowsish(work) + "\\c.stf\r\n" + a);
}

TEST_F(QuillcastRun, ArgumentsResolveWhereStartedAndSectionsBesideTheProgram) {
    WriteBytes(work + "/names.txt", "h\n>file out/x.txt\n1\ta\tx\n>file %GAME%/data/y.txt\n2\tb\ty\n");
    WriteBytes(bin + "/names.txt", "");  // would fail if the argument were taken here
    char dropped[1024];
    snprintf(dropped, sizeof dropped, kMsgKeywordUnresolved, "%GAME%");

    Outcome run = Start({"names.txt"}, std::nullopt);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(bin + "/out/x.stf"), StfImage({{1, "a", u"x"}}));
    EXPECT_EQ(ReadBytes(bin + "/data/y.stf"), StfImage({{2, "b", u"y"}}));
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), "out\\x.stf\r\n" + std::string(dropped) + "\r\ndata\\y.stf\r\n");
}

TEST_F(QuillcastRun, JapaneseFileNamesPassThroughCodePage932) {
    const std::string name = "\xE5\x90\x8D\xE5\x89\x8D\xE8\xA1\xA8";  // 名前表 in UTF-8
    WriteBytes(work + "/" + name + ".txt", "h\n1\t\x96\xBC\tx\n");
    Outcome run = Start({name + ".txt"}, std::nullopt);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(work + "/" + name + ".stf"), StfImage({{1, "\x96\xBC", u"x"}}));
}

TEST_F(QuillcastRun, ExportOverAnExistingTextFileIsRefusedWithoutAnyoneToAsk) {
    WriteBytes(work + "/ui.stf", StfImage({{1, "a", u"x"}}));
    WriteBytes(work + "/ui.txt", "keep me");
    Outcome run = Start({"ui.stf"}, std::nullopt);
    EXPECT_EQ(run.status, 253);
    EXPECT_EQ(run.errors, ErrorLine(kMsgConvertFailed) + ErrorLine(work + "/ui.stf\n" + kMsgFilesFailed));
    EXPECT_EQ(ReadBytes(work + "/ui.txt"), "keep me");
}

}  // namespace
