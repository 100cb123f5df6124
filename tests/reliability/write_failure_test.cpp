// Every writer of the tools over a file that already exists, with the device
// failing under it: full after a number of bytes, failing with an I/O error,
// failing only when the file is closed, a real device that is always full,
// and a real file system too small for the new file. Each time the writer
// must report the failure as documented, and the old file must stay as it
// was, byte for byte, with no temporary file left beside it.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <set>

#include "common/globals.h"
#include "common/messages.h"
#include "converter/convert_file.h"
#include "converter/game_directory.h"
#include "platform/posix/cp932.h"
#include "stf/program_profile.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"
#include "tests/reliability/test_files.h"

namespace reliability {
namespace {

std::string Error(const char* sjis) {
    return Cp932ToUtf8(kCaptionError) + ": " + Cp932ToUtf8(sjis);
}
std::string Notice(const char* sjis) {
    return Cp932ToUtf8(kCaptionNotice) + ": " + Cp932ToUtf8(sjis);
}

const int kEntries = 3000;  // some 300 KiB of STF: several flushes of the 64 KiB buffer

// A table large enough that its file is written in several pieces.
std::vector<StfEntry> BigTable() {
    std::vector<StfEntry> entries;
    for (int i = 0; i < kEntries; ++i)
        entries.push_back({static_cast<uint32_t>(kEntries - i), "name" + std::to_string(i),
                           u"\u65E5\u672C\u8A9E text of entry\r\nline two " + std::u16string(i % 40, u'x')});
    return entries;
}

std::string BigRowText() {
    std::string text = "index\tname\tvalue\r\n";
    for (int i = 0; i < kEntries; ++i)
        text += std::to_string(i) + "\tname" + std::to_string(i) + "\tvalue " + std::string(i % 50, 'v') +
                "<br>\x93\xFA\x96\x7B\r\n";
    return text;
}

// One writer: how to run it over `target`, what it returns and shows when
// the writing fails, and what it shows when all went well.
struct Writer {
    const char* name;
    const char* target;  // in the test's directory
    std::function<int(const std::string& dir)> run;
    std::set<int> failures;
    std::vector<std::string> failureMessages;
    std::vector<std::string> successMessages;
};

class WriteFailure : public DirectoryTest {
protected:
    void SetUp() override {
        DirectoryTest::SetUp();
        previousDirectory = fs::current_path();
        fs::current_path(dir);  // the converter's log lands here
        WriteAll(PathOf("big.stf"), StfImage(BigTable()));
        WriteAll(PathOf("input.txt"), BigRowText());
        ASSERT_EQ(0, LoadStfTable(PathOf("big.stf").c_str()));
        ASSERT_EQ(0, BuildRowList(rows));
    }
    void TearDown() override {
        fs::current_path(previousDirectory);
        SetProgramProfile(kEditorProfile);
        g_fieldDelimiter = '\t';
        g_stfTable.names.Clear();
        g_stfTable.texts.Clear();
        DirectoryTest::TearDown();
    }

    std::vector<Writer> Writers() {
        const std::string outputFailed = Error(kMsgOutputFailed);
        return {
            {"WriteStfFile", "out.stf",
             [this](const std::string& d) { return WriteStfFile(rows, (d + "/out.stf").c_str()); },
             {-4}, {outputFailed}, {}},
            {"converter's WriteStfFile", "out.stf",
             [this](const std::string& d) {
                 SetProgramProfile(kConverterProfile);
                 return WriteStfFile(rows, (d + "/out.stf").c_str());
             },
             {-4, -7}, {outputFailed}, {}},
            {"SaveRowList as STF", "out.stf",
             [this](const std::string& d) {
                 faults::AnswerSaveDialog(d + "/out.stf");  // the user picks the same file again
                 return SaveRowList(Stf, (d + "/out.stf").c_str(), rows, true);
             },
             {kSaveWriteFailed}, {outputFailed}, {Notice(kMsgSaved)}},
            {"SaveRowList as text", "out.txt",
             [this](const std::string& d) {
                 faults::AnswerSaveDialog(d + "/out.txt");
                 return SaveRowList(Text, (d + "/out.txt").c_str(), rows, true);
             },
             {kSaveWriteFailed}, {outputFailed}, {Notice(kMsgSaved)}},
            {"ExportTableAsText", "big.txt",
             [](const std::string& d) {
                 faults::AnswerSaveDialog(d + "/big.txt");
                 return ExportTableAsText((d + "/big.stf").c_str());
             },
             {-3}, {}, {}},
            {"ConvertFile of rows", "input.stf",
             [](const std::string& d) {
                 SetProgramProfile(kConverterProfile);
                 return ConvertFile((d + "/input.txt").c_str());
             },
             {-4}, {outputFailed}, {}},
            {"ConvertFile of an STF file", "big.txt",
             [](const std::string& d) {
                 SetProgramProfile(kConverterProfile);
                 faults::AnswerSaveDialog(d + "/big.txt");
                 return ConvertFile((d + "/big.stf").c_str());
             },
             {-4}, {Error(kMsgConvertFailed)}, {}},
        };
    }

    // Runs the writer over an old target; the result, with the messages in
    // `shown`. Faults armed by the caller stay armed for the run.
    int RunOver(const Writer& writer, const std::string& old, const std::string& directory) {
        const std::string target = directory + "/" + writer.target;
        WriteAll(target, old);
        fs::remove(directory + "/Log.txt");
        int result = writer.run(directory);
        SetProgramProfile(kEditorProfile);
        return result;
    }

    void ExpectFailedAndOldKept(const Writer& writer, int result, const std::string& old,
                                const std::string& directory) {
        if (writer.failures.empty())
            EXPECT_EQ(0, result);  // the save procedure reports by message only
        else
            EXPECT_TRUE(writer.failures.count(result)) << "result " << result;
        EXPECT_EQ(writer.failureMessages, faults::Messages());
        EXPECT_EQ(old, ReadAll(directory + "/" + writer.target));
        EXPECT_EQ(std::vector<std::string>{}, testsupport::TemporaryFiles(directory));
    }

    RowList rows;
    fs::path previousDirectory;
};

TEST_F(WriteFailure, AFullOrFailingDeviceAnywhereKeepsTheOldFile) {
    const std::string old = "the old file, which must survive";
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        // What the writer puts there when nothing fails.
        faults::Reset();
        ASSERT_EQ(0, RunOver(writer, old, dir.string()));
        EXPECT_EQ(writer.successMessages, faults::Messages());
        const std::string whole = ReadAll(PathOf(writer.target));
        const long size = static_cast<long>(whole.size());
        ASSERT_GT(size, 3 * 65536) << "too small to fail in the middle";

        // The device takes this many bytes and then no more: nothing, the
        // first bytes, around each 64 KiB flush, all but the last byte.
        std::vector<long> budgets = {0, 1, 13, 4096, 65535, 65536, 65537, 131073, size / 2, size - 1};
        for (int error : {ENOSPC, EIO}) {
            for (long budget : budgets) {
                SCOPED_TRACE("error " + std::to_string(error) + " after " + std::to_string(budget) + " bytes");
                faults::Reset();
                faults::FailWritesAfter(budget, error);
                int result = RunOver(writer, old, dir.string());
                ExpectFailedAndOldKept(writer, result, old, dir.string());
            }
        }
        {
            SCOPED_TRACE("error when closed");
            faults::Reset();
            faults::FailOnClose(true);
            int result = RunOver(writer, old, dir.string());
            ExpectFailedAndOldKept(writer, result, old, dir.string());
        }
        // And once the device works again, the same call replaces the file.
        faults::Reset();
        ASSERT_EQ(0, RunOver(writer, old, dir.string()));
        EXPECT_EQ(whole, ReadAll(PathOf(writer.target)));
    }
}

TEST_F(WriteFailure, ARealFullDeviceKeepsTheOldFile) {
    // The bytes of the file being written go to the device that is always
    // full: they are taken into the buffer and fail when they are flushed.
    ASSERT_TRUE(fs::exists("/dev/full"));
    const std::string old = "the old file, which must survive";
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        faults::Reset();
        faults::WriteToFullDevice(true);
        int result = RunOver(writer, old, dir.string());
        ExpectFailedAndOldKept(writer, result, old, dir.string());
    }
}

// A real file system with room for the inputs and the old file but not for
// a new file beside them: the write runs into ENOSPC from the kernel.
TEST_F(WriteFailure, AFileSystemThatRunsFullKeepsTheOldFile) {
    const std::string mountPoint = PathOf("tiny");
    const std::string old(64 * 1024, 'o');
    const uintmax_t inputs = fs::file_size(PathOf("big.stf")) + fs::file_size(PathOf("input.txt"));
    for (const Writer& writer : Writers()) {
        SCOPED_TRACE(writer.name);
        faults::Reset();
        ASSERT_EQ(0, RunOver(writer, old, dir.string()));
        const uintmax_t whole = fs::file_size(PathOf(writer.target));

        fs::create_directory(mountPoint);
        const std::string size = "size=" + std::to_string((inputs + old.size() + whole / 2) / 1024 + 64) + "k";
        if (mount("quill-tiny", mountPoint.c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a small file system here (" << strerror(errno)
                         << "); the injected faults cover the same paths";
        struct Unmount {
            std::string path;
            ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
        } unmount{mountPoint};
        // The inputs lie on it too, as in a game directory.
        fs::copy_file(PathOf("big.stf"), mountPoint + "/big.stf");
        fs::copy_file(PathOf("input.txt"), mountPoint + "/input.txt");
        faults::Reset();
        int result = RunOver(writer, old, mountPoint);
        ExpectFailedAndOldKept(writer, result, old, mountPoint);
    }
}

}  // namespace
}  // namespace reliability
