// Files written as one set: all put in place, none when the set is
// dropped, and what was and was not replaced when putting them in place
// fails midway.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "quillkit/project/file_set.h"
#include "stf/unicode_table.h"
#include "testsupport/test_support.h"

namespace {

using testsupport::ReadBytes;
using testsupport::WriteBytes;

class FileSetTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"fileset"};
    std::string dir = scratch.path();
    std::vector<std::string> targets = {dir + "/a.stf", dir + "/ui/deep/b.stf", dir + "/c.stf"};

    void SetUp() override {
        WriteBytes(targets[0], "old a");
        WriteBytes(targets[2], "old c");
    }

    // Adds every target with its new content; false when one could not be added.
    bool AddAll(FileSetWriter& set) {
        for (const std::string& target : targets) {
            std::string error;
            ReplacingFile* file = set.Add(target, error);
            if (!file) return false;
            const std::string content = "new " + target.substr(target.size() - 5);
            if (file->WriteString(content.c_str()) != static_cast<int>(content.size())) return false;
        }
        return true;
    }
};

TEST_F(FileSetTest, EveryFileIsPutInPlaceTheMissingFoldersMade) {
    FileSetWriter set;
    ASSERT_TRUE(AddAll(set));
    // nothing is in place before the set is
    EXPECT_EQ("old a", ReadBytes(targets[0]));
    EXPECT_FALSE(testsupport::TemporaryFiles(dir).empty());
    std::vector<std::string> replaced, notReplaced;
    ASSERT_TRUE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(targets, replaced);
    EXPECT_TRUE(notReplaced.empty());
    EXPECT_EQ("new a.stf", ReadBytes(targets[0]));
    EXPECT_EQ("new b.stf", ReadBytes(targets[1]));
    EXPECT_EQ("new c.stf", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
}

TEST_F(FileSetTest, ASetDroppedOrThatCannotStartLeavesEveryTargetAsItWas) {
    {
        FileSetWriter set;
        ASSERT_TRUE(AddAll(set));
    }
    EXPECT_EQ("old a", ReadBytes(targets[0]));
    EXPECT_EQ("old c", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    // a folder in the way that is a file: that file is refused, naming it
    WriteBytes(dir + "/plain", "a file");
    FileSetWriter set;
    std::string error;
    EXPECT_NE(nullptr, set.Add(targets[0], error));
    EXPECT_EQ(nullptr, set.Add(dir + "/plain/x.stf", error));
    EXPECT_NE(std::string::npos, error.find(dir + "/plain/x.stf")) << error;
}

TEST_F(FileSetTest, AFailureWhilePuttingInPlaceTellsWhatWasReplacedAndWhatNot) {
    FileSetWriter set;
    ASSERT_TRUE(AddAll(set));
    // the second file's temporary file goes (as a full or pulled disk would have it)
    std::vector<std::string> temporaries = testsupport::TemporaryFiles(dir);
    std::string second;
    for (const std::string& name : temporaries)
        if (name.rfind("ui/deep/", 0) == 0) second = dir + "/" + name;
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(0, unlink(second.c_str()));
    std::vector<std::string> replaced, notReplaced;
    EXPECT_FALSE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(std::vector<std::string>{targets[0]}, replaced);
    EXPECT_EQ((std::vector<std::string>{targets[1], targets[2]}), notReplaced);
    EXPECT_EQ("new a.stf", ReadBytes(targets[0]));
    EXPECT_EQ("old c", ReadBytes(targets[2]));
    EXPECT_TRUE(testsupport::TemporaryFiles(dir).empty());
    EXPECT_EQ("置き換え済み: " + targets[0] + " / 元のまま: " + targets[1] + ", " + targets[2],
              DescribeUnfinishedSet(replaced, notReplaced));
}

TEST_F(FileSetTest, TablesWrittenIntoASetReadBackAsWrittenAlone) {
    UnicodeTable table;
    ASSERT_TRUE(table.Append(7, "name", u"テキスト"));
    ASSERT_TRUE(table.Append(2, std::string("nul\0in", 6), u""));
    auto entryAt = [&](size_t i) { return table.Entry(i); };
    ASSERT_EQ(0, WriteUnicodeEntries(table.Count(), entryAt, (dir + "/alone.stf").c_str()));
    FileSetWriter set;
    std::string error;
    ReplacingFile* file = set.Add(dir + "/sub/set.stf", error);
    ASSERT_NE(nullptr, file) << error;
    ASSERT_EQ(0, WriteUnicodeEntriesInto(table.Count(), entryAt, *file));
    std::vector<std::string> replaced, notReplaced;
    ASSERT_TRUE(set.CommitAll(replaced, notReplaced));
    EXPECT_EQ(ReadBytes(dir + "/alone.stf"), ReadBytes(dir + "/sub/set.stf"));
    UnicodeTable back;
    ASSERT_EQ(0, LoadUnicodeTable((dir + "/sub/set.stf").c_str(), back));
    ASSERT_EQ(2u, back.Count());
}

}  // namespace
