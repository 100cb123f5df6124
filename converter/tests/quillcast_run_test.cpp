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

// status holds the exit code, or -1000 when the child did not exit normally, a value no exit code
// can take.
struct Outcome {
    int status;
    std::string errors;   // standard error
    std::string output;   // standard output
};

class QuillcastRun : public ::testing::Test {
protected:
    ScratchDir scratch;
    // These are built from scratch, so they must stay declared after it. bin holds the copied
    // program, and the tests expect Log.txt and relative section outputs to appear there.
    std::string bin = scratch / "bin";      // where the program lives
    std::string work = scratch / "work";    // where it is started from
    std::string game = scratch / "game";

    // The built program is copied into bin so the directory beside it is a fresh one the test
    // owns, separate from work, where it is started.
    void SetUp() override {
        MakeDirectory(bin);
        MakeDirectory(work);
        MakeDirectory(game);
        std::filesystem::copy_file(QUILLCAST_PATH, bin + "/quillcast");
    }

    // Forks a child that changes to work, sets or clears QUILLCAST_GAME_DIR, redirects the
    // standard streams and execs the copy in bin. The parent waits, then returns the status with
    // the captured standard error and output. Exit codes 120 (chdir failed) and 121 (execv
    // returned) tell a failed launch apart from the program's own statuses.
    Outcome Start(const std::vector<std::string>& arguments, std::optional<std::string> gameDir) {
        std::string errorsPath = scratch / "stderr.txt";
        std::string outputPath = scratch / "stdout.txt";
        pid_t child = fork();
        if (child == 0) {
            if (chdir(work.c_str()) != 0)
                _exit(120);
            if (gameDir)
                setenv("QUILLCAST_GAME_DIR", gameDir->c_str(), 1);
            else
                unsetenv("QUILLCAST_GAME_DIR");
            // Standard input comes from /dev/null, so any question the program might ask has
            // nobody to answer it; the overwrite-refusal test relies on this.
            int in = open("/dev/null", O_RDONLY);
            int err = open(errorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::string program = bin + "/quillcast";
            // execv takes non-const pointers. The strings stay alive until execv replaces the
            // process, so pointing into them is enough.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(121);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1000, ReadBytes(errorsPath), ReadBytes(outputPath)};
    }

    // A path of this machine as the converter writes it: '\' between directories.
    static std::string Windowsish(std::string path) {
        // Turns each '/' into '\\': "/srv/game" becomes "\\srv\\game", the form the tests expect
        // paths to take in Log.txt.
        for (char& c : path)
            if (c == '/')
                c = '\\';
        return path;
    }
};

// A header row, a TSV format directive, a section whose path starts with %GAME% and two rows. The
// first test expects "<br>" in a value to become CR LF in the STF.
const std::string kRequest =
    "index\tname\tvalue\r\n"
    ">format -tsv\r\n"
    ">file %GAME%\\string\\ja\\ui.stf\r\n"
    "1\ttitle\tHello<br>World\r\n"
    "2\tquit\tBye\r\n";

// With the game directory set, the section lands under game, and the log in bin records the output
// path with backslashes.
TEST_F(QuillcastRun, TextRowsBecomeAnStfFileInTheGameDirectory) {
    WriteBytes(work + "/names.txt", kRequest);
    Outcome run = Start({"names.txt"}, game);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(game + "/string/ja/ui.stf"),
              StfImage({{1, "title", u"Hello\r\nWorld"}, {2, "quit", u"Bye"}}));
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), Windowsish(game) + "\\string\\ja\\ui.stf\r\n");
}

// The STF holds entry 2 before entry 1, yet the text expects rows in index order, with CR LF
// written back as "<br>". The log left from an earlier run must be gone, because no STF is written
// this time.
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

// Status 253 means at least one file failed. The missing name is reported as a bad argument, the
// empty b.txt gives the no-data message, and the final message lists both failed paths. The empty
// argument adds no error line. a.txt, given twice, is converted and logged twice.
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

// The argument is resolved against work, where the program is started, while section paths are
// resolved against bin. With no game directory, "%GAME%/" and what precedes it are dropped and the
// drop is logged between the two outputs.
TEST_F(QuillcastRun, ArgumentsResolveWhereStartedAndSectionsBesideTheProgram) {
    WriteBytes(work + "/names.txt", "h\n>file out/x.txt\n1\ta\tx\n>file %GAME%/data/y.txt\n2\tb\ty\n");
    // An empty names.txt beside the program would fail the run if the argument were looked up in
    // bin instead of work.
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
    // Both the input and the .stf written beside it keep the same UTF-8 name bytes the test
    // created.
    Outcome run = Start({name + ".txt"}, std::nullopt);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, NoticeLine(kMsgFinished));
    EXPECT_EQ(ReadBytes(work + "/" + name + ".stf"), StfImage({{1, "\x96\xBC", u"x"}}));
}

// The existing ui.txt is kept byte for byte. With nobody on standard input to confirm an
// overwrite, the file fails with status 253.
TEST_F(QuillcastRun, ExportOverAnExistingTextFileIsRefusedWithoutAnyoneToAsk) {
    WriteBytes(work + "/ui.stf", StfImage({{1, "a", u"x"}}));
    WriteBytes(work + "/ui.txt", "keep me");
    Outcome run = Start({"ui.stf"}, std::nullopt);
    EXPECT_EQ(run.status, 253);
    EXPECT_EQ(run.errors, ErrorLine(kMsgConvertFailed) + ErrorLine(work + "/ui.stf\n" + kMsgFilesFailed));
    EXPECT_EQ(ReadBytes(work + "/ui.txt"), "keep me");
}

// What code page 932 cannot name is refused, never traded for a name it can:
// é is not e, and nothing of cafe.txt, game or the starting directory moves.
TEST_F(QuillcastRun, NamesThatCodePage932CannotHoldAreRefused) {
    const std::string cafe = "caf\xC3\xA9.txt";
    WriteBytes(work + "/cafe.txt", "h\n1\ta\tx\n");
    WriteBytes(work + "/" + cafe, "h\n1\ta\tx\n");
    WriteBytes(work + "/x\xF0\x9F\x98\x80.txt", "h\n1\ta\tx\n");
    WriteBytes(work + "/latin\xE9.txt", "h\n1\ta\tx\n");
    // Each name is refused with a message that shows question marks where the name could not be
    // held. cafe.txt, an existing file with a name that can be held, is never converted in its
    // place.
    Outcome run = Start({cafe, "x\xF0\x9F\x98\x80.txt", "latin\xE9.txt"}, std::nullopt);
    EXPECT_EQ(run.status, 253);
    char message[1024];
    std::string expected;
    for (const char* shown : {"caf?.txt", "x??.txt", "latin?.txt"}) {
        snprintf(message, sizeof message, kMsgPathNotShiftJis, (work + "/" + shown).c_str());
        expected += ErrorLine(message);
    }
    EXPECT_EQ(run.errors, expected + ErrorLine(work + "/caf?.txt\n" + work + "/x??.txt\n" + work + "/latin?.txt\n" +
                                               kMsgFilesFailed));
    EXPECT_FALSE(Exists(work + "/cafe.stf"));
    EXPECT_FALSE(Exists(work + "/caf\xC3\xA9.stf"));
}

// The refusal message names the section path as written, %GAME% included, not the directory. The
// test then checks that nothing was created in either game directory or in bin.
TEST_F(QuillcastRun, AGameDirectoryThatCannotBeNamedIsNeverAnother) {
    const std::string gameAccented = scratch / "gam\xC3\xA9";
    MakeDirectory(gameAccented);
    WriteBytes(work + "/names.txt", kRequest);
    Outcome run = Start({"names.txt"}, gameAccented);
    EXPECT_EQ(run.status, 253);
    char message[1024];
    // The message is formatted with the unresolved path, so the directory's own bytes never appear
    // in it.
    snprintf(message, sizeof message, kMsgPathNotShiftJis, "%GAME%\\string\\ja\\ui.stf");
    EXPECT_EQ(run.errors, ErrorLine(message) + ErrorLine(work + "/names.txt\n" + kMsgFilesFailed));
    EXPECT_EQ(testsupport::ListTree(game), std::vector<std::string>{});
    EXPECT_EQ(testsupport::ListTree(gameAccented), std::vector<std::string>{});
    EXPECT_FALSE(Exists(bin + "/string"));
}

TEST_F(QuillcastRun, AProgramDirectoryThatCannotBeNamedKeepsNoLogAnywhere) {
    const std::string accented = scratch / "b\xC3\xAFn";
    MakeDirectory(accented);
    std::filesystem::copy_file(QUILLCAST_PATH, accented + "/quillcast");
    // Reassigning bin makes Start run the copy in the accented directory.
    bin = accented;
    WriteBytes(work + "/Log.txt", "the log of another directory\r\n");
    WriteBytes(work + "/names.txt", "h\n1\ta\tx\n>file rel.stf\n2\tb\ty\n");
    WriteBytes(work + "/abs.txt", "h\n3\tc\tz\n");
    Outcome run = Start({"abs.txt", "names.txt"}, std::nullopt);
    // An absolute output is written; a relative one has no directory to be in.
    EXPECT_EQ(ReadBytes(work + "/abs.stf"), StfImage({{3, "c", u"z"}}));
    EXPECT_EQ(run.status, 253);
    // The relative section fails, with its path and a cannot-create message, while abs.txt's
    // output, named from the argument, is still written. No log appears in the program directory,
    // and work's existing Log.txt is left untouched.
    EXPECT_EQ(run.errors, ErrorLine("rel.stf") + ErrorLine(kMsgCannotCreateOutput) +
                              ErrorLine(work + "/names.txt\n" + kMsgFilesFailed));
    EXPECT_EQ(ReadBytes(work + "/Log.txt"), "the log of another directory\r\n");
    EXPECT_EQ(testsupport::ListDirectory(accented), std::vector<std::string>{"quillcast"});
    EXPECT_FALSE(Exists(work + "/rel.stf"));
}

// Help goes to standard output with status 0. --version wins even after a file name, and no log
// shows that nothing was converted. An unknown option ends with status 2 before a.txt is touched.
// "--" ends the options, so "-x.txt" is taken as a file.
TEST_F(QuillcastRun, HelpVersionAndUnknownOptions) {
    Outcome help = Start({"--help"}, std::nullopt);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    EXPECT_EQ(help.output.rfind("Usage: quillcast [--utf8] FILE...\n", 0), 0u) << help.output;
    Outcome version = Start({"a.txt", "--version"}, std::nullopt);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("quillcast ", 0), 0u) << version.output;
    EXPECT_FALSE(Exists(bin + "/Log.txt")) << "nothing was started";

    WriteBytes(work + "/a.txt", "h\n1\ta\tx\n");
    Outcome unknown = Start({"a.txt", "--utf-8"}, std::nullopt);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.errors.rfind("quillcast: unknown option --utf-8\nUsage:", 0), 0u) << unknown.errors;
    EXPECT_FALSE(Exists(work + "/a.stf")) << "a mistyped option converts nothing";

    // After "--" a name that starts with a dash is a file.
    WriteBytes(work + "/-x.txt", "h\n1\ta\tx\n");
    Outcome dashed = Start({"--", "-x.txt"}, std::nullopt);
    EXPECT_EQ(dashed.status, 0) << dashed.errors;
    EXPECT_EQ(ReadBytes(work + "/-x.stf"), StfImage({{1, "a", u"x"}}));
}

// Status 252 marks losses without any failure. ui.stf loses entries 2, 3 and 4, so the message
// counts 3, while fine.stf, which loses nothing, is not listed.
TEST_F(QuillcastRun, LossesAreListedCountedAndLoggedWithTheirOwnStatus) {
    WriteBytes(work + "/ui.stf", StfImage({{1, "ok", u"Hello"},
                                           {2, "accent", u"caf\u00E9"},
                                           {3, "cr", u"hi\rX>file ../elsewhere/owned.txt"},
                                           {4, "ta\tb", u"x"},
                                           {5, "\x96\xBC", u"\u65E5\u672C"}}));
    WriteBytes(work + "/fine.stf", StfImage({{1, "a", u"x"}}));
    Outcome run = Start({"ui.stf", "fine.stf"}, std::nullopt);
    EXPECT_EQ(run.status, 252);
    char line[1024];
    snprintf(line, sizeof line, kMsgLossyFile, (work + "/ui.stf").c_str(), 3);
    EXPECT_EQ(run.errors, ErrorLine(std::string(line) + "\n" + kMsgFilesWithLosses));
    // Written as before: the bytes of the code page's conversion, the lone
    // CR folded so that no row or directive of the text's own can start.
    EXPECT_EQ(ReadBytes(work + "/ui.txt"), "index\tname\tvalue\r\n1\tok\tHello\r\n2\taccent\tcafe\r\n"
                                           "3\tcr\thi<br>X>file ../elsewhere/owned.txt\r\n4\tta\tb\tx\r\n"
                                           "5\t\x96\xBC\t\x93\xFA\x96\x7B\r\n");
    std::string log;
    const std::string txt = Windowsish(work) + "\\ui.txt";
    for (const char* entry : {"2", "3", "4"}) {
        // Maps each lost entry number to its name as the log spells it, with entry 4's tab written
        // as "\\x09".
        const char* name = *entry == '2' ? "accent" : *entry == '3' ? "cr" : "ta\\x09b";
        snprintf(line, sizeof line, kMsgLogEntryLost, txt.c_str(), atoi(entry), name);
        log += std::string(line) + "\r\n";
    }
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), log);

    // The rows come back as one table, with the losses reported, and nothing
    // is ever written elsewhere.
    std::remove((work + "/ui.stf").c_str());
    // Reading ui.txt back counts its tab as a column break, so entry 4 returns with name "ta" and
    // value "b\tx". No "elsewhere" directory may appear, which shows the text inside the value was
    // never run as a directive.
    Outcome back = Start({"ui.txt"}, std::nullopt);
    EXPECT_EQ(back.status, 0) << back.errors;
    EXPECT_EQ(ReadBytes(work + "/ui.stf"), StfImage({{1, "ok", u"Hello"},
                                                     {2, "accent", u"cafe"},
                                                     {3, "cr", u"hi\r\nX>file ../elsewhere/owned.txt"},
                                                     {4, "ta", u"b\tx"},
                                                     {5, "\x96\xBC", u"\u65E5\u672C"}}));
    EXPECT_FALSE(Exists(scratch / "elsewhere"));
}

// One section refused for its name, another written with one loss: the
// file is listed as failed and then among the losses, with its one entry
// named in the log.
TEST_F(QuillcastRun, AFileThatFailedAndLostIsListedUnderBoth) {
    // u.txt starts with the UTF-8 byte order mark. Its first section loses one accented name and
    // is still written, and its second section's name is refused.
    WriteBytes(work + "/u.txt", "\xEF\xBB\xBFh\n>file ok.stf\n1\tcaf\xC3\xA9\tx\n2\tb\ty\n"
                                ">file caf\xC3\xA9.stf\n3\tc\tz\n");
    WriteBytes(work + "/fine.txt", "h\n1\ta\tx\n");
    Outcome run = Start({"u.txt", "fine.txt"}, std::nullopt);
    // A failure outranks a loss, so the status is 253. The error text lists the failed file, a
    // blank line, then the same file among the losses.
    EXPECT_EQ(run.status, 253);
    char refused[1024], lossy[1024], logged[1024];
    snprintf(refused, sizeof refused, kMsgPathNotShiftJis, "caf?.stf");
    snprintf(lossy, sizeof lossy, kMsgLossyFile, (work + "/u.txt").c_str(), 1);
    EXPECT_EQ(run.errors, ErrorLine(refused) + ErrorLine(work + "/u.txt\n" + kMsgFilesFailed + "\n\n" + lossy +
                                                         "\n" + kMsgFilesWithLosses));
    // The accented name is stored as "cafe", and the log records this single loss after the
    // section's path.
    EXPECT_EQ(ReadBytes(bin + "/ok.stf"), StfImage({{1, "cafe", u"x"}, {2, "b", u"y"}}));
    snprintf(logged, sizeof logged, kMsgLogEntryLost, "ok.stf", 1, "cafe");
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"),
              "ok.stf\r\n" + std::string(logged) + "\r\n" + Windowsish(work) + "\\fine.stf\r\n");
}

TEST_F(QuillcastRun, Utf8RowsKeepEveryCharacterBothWays) {
    const std::vector<StfEntry> table = {{1, "accent", u"caf\u00E9 \u2014 \u20AC \U0001F600"},
                                         {2, "\x96\xBC", u"\u65E5\u672C<b>\r\n\u301C"}};
    WriteBytes(work + "/ui.stf", StfImage(table));
    // With --utf8 the text starts with the byte order mark and keeps every character. CR LF in a
    // value is written as "<br>" while the "<b>" already in the text stays as it is.
    Outcome run = Start({"--utf8", "ui.stf"}, std::nullopt);
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(ReadBytes(work + "/ui.txt"),
              "\xEF\xBB\xBFindex\tname\tvalue\r\n"
              "1\taccent\tcaf\xC3\xA9 \xE2\x80\x94 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"
              "2\t\xE5\x90\x8D\t\xE6\x97\xA5\xE6\x9C\xAC<b><br>\xE3\x80\x9C\r\n");
    std::remove((work + "/ui.stf").c_str());
    Outcome back = Start({"ui.txt"}, std::nullopt);
    EXPECT_EQ(back.status, 0) << back.errors;
    // Reading the text back gives a table equal to the original, so nothing was lost either way.
    EXPECT_EQ(ReadBytes(work + "/ui.stf"), StfImage(table));

    // A UTF-8 row file names its sections in UTF-8; one that code page 932
    // cannot name is refused, and the others are written.
    WriteBytes(work + "/sections.txt", "\xEF\xBB\xBFh\n>file \xE5\x90\x8D.stf\n1\ta\t\xC3\xA9\n"
                                       ">file caf\xC3\xA9.stf\n2\tb\ty\n");
    Outcome sections = Start({"sections.txt"}, std::nullopt);
    EXPECT_EQ(sections.status, 253);
    // The section name that code page 932 can hold is written beside the program. The other is
    // refused, which makes the run's status 253.
    EXPECT_EQ(ReadBytes(bin + "/\xE5\x90\x8D.stf"), StfImage({{1, "a", u"\u00E9"}}));
    EXPECT_FALSE(Exists(bin + "/cafe.stf"));
}

// Two sections naming one file, in one input or in two, spelt alike or not:
// the first one's rows stay, and each later one fails, is listed and logged.
TEST_F(QuillcastRun, ASectionNamingAFileThisRunWroteFailsAndTheFirstRowsStay) {
    // out2.txt, ./out2.txt and sub/../out2.txt all reach one file, and each .txt section name is
    // written as .stf. Only the first section's rows may land there.
    WriteBytes(work + "/one.txt", "h\n>file out2.txt\n1\ta\tfirst\n>file other.txt\n2\tb\tx\n"
                                  ">file out2.txt\n3\tc\tagain\n");
    WriteBytes(work + "/two.txt", "h\n>file ./out2.txt\n4\td\tsecond\n");
    WriteBytes(work + "/three.txt", "h\n>file sub/../out2.txt\n5\te\tthird\n>file fine.txt\n6\tf\ty\n");
    // sub must exist for "sub/../out2.txt" to lead back to bin.
    MakeDirectory(bin + "/sub");
    Outcome run = Start({"one.txt", "two.txt", "three.txt"}, std::nullopt);
    EXPECT_EQ(run.status, 253);
    char again[1024], second[1024], third[1024];
    snprintf(again, sizeof again, kMsgOutputAlreadyWritten, "out2.stf");
    // Each refusal shows the path as its section spelt it, with slashes turned to backslashes, not
    // the file it reached.
    snprintf(second, sizeof second, kMsgOutputAlreadyWritten, ".\\out2.stf");
    snprintf(third, sizeof third, kMsgOutputAlreadyWritten, "sub\\..\\out2.stf");
    EXPECT_EQ(run.errors, ErrorLine(again) + ErrorLine(second) + ErrorLine(third) +
                              ErrorLine(work + "/one.txt\n" + work + "/two.txt\n" + work + "/three.txt\n" +
                                        kMsgFilesFailed));
    EXPECT_EQ(ReadBytes(bin + "/out2.stf"), StfImage({{1, "a", u"first"}}));
    EXPECT_EQ(ReadBytes(bin + "/other.stf"), StfImage({{2, "b", u"x"}}));
    EXPECT_EQ(ReadBytes(bin + "/fine.stf"), StfImage({{6, "f", u"y"}}));
    // The log interleaves written outputs and refusals in the order the sections were met, and the
    // refused sections write nothing.
    EXPECT_EQ(ReadBytes(bin + "/Log.txt"), "out2.stf\r\nother.stf\r\n" + std::string(again) + "\r\n" + second +
                                               "\r\n" + third + "\r\nfine.stf\r\n");
}

}  // namespace
