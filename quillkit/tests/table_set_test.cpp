// The tables of a folder and the pairing of two sets of tables: what is
// listed, in which order and under which name, and what is refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quillkit/project/table_set.h"
#include "testsupport/test_support.h"

namespace {

// Each test works under the scratch folder whose path `dir` holds. Fields are set up in
// declaration order, so `scratch` must stay above `dir`, which reads its path.
class TableSetTest : public ::testing::Test {
protected:
    testsupport::ScratchDir scratch{"tableset"};
    std::string dir = scratch.path();

    // Creates the files (a name ending in '/' is a folder), folders on the way included.
    void Make(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            // The loop stops at each '/' in the name, so "a/b/c.stf" makes "a" and then "a/b".
            // mkdir's failure on a folder that already exists is ignored, which lets many names
            // share folders.
            for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
                mkdir((dir + "/" + name.substr(0, slash)).c_str(), 0777);
            // A name ending in '/' was already made as a folder by its last slash, so only other
            // names get a one-byte file.
            if (name.back() != '/') testsupport::WriteBytes(dir + "/" + name, "x");
        }
    }

    // Gives the names in the set's own order, so one comparison checks both naming and ordering.
    static std::vector<std::string> Names(const TableSet& set) {
        std::vector<std::string> names;
        for (const ProjectTable& table : set.tables) names.push_back(table.name);
        return names;
    }
};

TEST_F(TableSetTest, AFolderListsItsTablesBelowItInBytewiseOrder) {
    // None of notes.txt, "stf", ".stf", a.stf.bak, x.stf.review or the empty folder shows up in
    // the listing. Z.STF does, so the ".stf" ending is matched without regard to case.
    Make({"src/ui/b.stf", "src/ui/a.stf", "src/Z.STF", "src/a.stf", "src/ui/deep/x.stf", "src/notes.txt",
          "src/stf", "src/.stf", "src/a.stf.bak", "src/empty/", "src/ui/x.stf.review"});
    TableSet set;
    std::string error;
    ASSERT_TRUE(ListTables(dir + "/src", set, error)) << error;
    EXPECT_TRUE(set.folder);
    // "Z" before "a", a folder's tables where its name sorts: bytes, as on every system
    EXPECT_EQ((std::vector<std::string>{"Z.STF", "a.stf", "ui/a.stf", "ui/b.stf", "ui/deep/x.stf"}), Names(set));
    // Index 4 is ui/deep/x.stf in the sorted list. Its path joins the folder given to the name
    // shown.
    EXPECT_EQ(dir + "/src/ui/deep/x.stf", set.tables[4].path);
    // the folder's own final separator is not doubled
    ASSERT_TRUE(ListTables(dir + "/src/", set, error));
    // The same set is filled again. Index 2 is ui/a.stf, and its path must have a single slash
    // after "src".
    EXPECT_EQ(dir + "/src/ui/a.stf", set.tables[2].path);
}

TEST_F(TableSetTest, AnEmptyFolderIsASetOfNoTable) {
    Make({"empty/", "only/notes.txt", "only/sub/"});
    // A bare folder, and one holding only a non-table file and an empty subfolder, both list as a
    // folder with no tables.
    for (const char* name : {"/empty", "/only"}) {
        TableSet set;
        std::string error;
        ASSERT_TRUE(ListTables(dir + name, set, error)) << error;
        EXPECT_TRUE(set.folder);
        EXPECT_TRUE(set.tables.empty()) << name;
    }
}

TEST_F(TableSetTest, AFileIsASetOfOneTableWhateverItsName) {
    Make({"one.dat"});
    // missing.stf does not exist, yet it is still taken as one table. A path that is not a folder
    // becomes a single table whatever its ending.
    for (const std::string& path : {dir + "/one.dat", dir + "/missing.stf"}) {
        TableSet set;
        std::string error;
        ASSERT_TRUE(ListTables(path, set, error));
        EXPECT_FALSE(set.folder);
        ASSERT_EQ(1u, set.tables.size());
        EXPECT_EQ(path, set.tables[0].path);
    }
}

TEST_F(TableSetTest, LinksAreNotFollowedSoALoopEnds) {
    Make({"src/a.stf", "src/sub/b.stf", "other/c.stf"});
    // "up" leads back to src, so following it would never end. "away" and "linked.stf" lead out of
    // src, and none of the three links is listed.
    ASSERT_EQ(0, symlink("..", (dir + "/src/sub/up").c_str()));
    ASSERT_EQ(0, symlink((dir + "/other").c_str(), (dir + "/src/away").c_str()));
    ASSERT_EQ(0, symlink((dir + "/other/c.stf").c_str(), (dir + "/src/linked.stf").c_str()));
    TableSet set;
    std::string error;
    ASSERT_TRUE(ListTables(dir + "/src", set, error)) << error;
    EXPECT_EQ((std::vector<std::string>{"a.stf", "sub/b.stf"}), Names(set));
    // the folder named itself may be a link: the user chose it
    ASSERT_EQ(0, symlink((dir + "/src").c_str(), (dir + "/named").c_str()));
    ASSERT_TRUE(ListTables(dir + "/named", set, error)) << error;
    EXPECT_EQ(2u, set.tables.size());
}

TEST_F(TableSetTest, AFolderThatCannotBeReadIsAnErrorNamingIt) {
    Make({"src/locked/a.stf"});
    // Without 0755 here, the child could not reach src after dropping to an id other than the
    // owner's.
    chmod(dir.c_str(), 0755);  // (mkdtemp's 0700 would keep the child below out of it all)
    chmod((dir + "/src/locked").c_str(), 0);
    // Root reads every folder: the listing runs in a child without root's rights.
    pid_t child = fork();
    if (child == 0) {
        // Exit code 3 tells that dropping root failed, 1 that the listing gave the wrong result.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        TableSet set;
        std::string error;
        bool listed = ListTables(dir + "/src", set, error);
        // The child passes only when the listing fails and the error names the locked folder.
        _exit(!listed && error.find("src/locked") != std::string::npos ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    waitpid(child, &status, 0);
    // The folder's rights are restored before the expectation, so it is readable again whatever
    // the child reported.
    chmod((dir + "/src/locked").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(TableSetTest, PairingByNameTellsTablesOnOneSideOnly) {
    Make({"old/a.stf", "old/gone.stf", "old/ui/b.stf", "new/a.stf", "new/ui/b.stf", "new/ui/c.stf", "new/z.stf"});
    TableSet before, after;
    std::string error;
    ASSERT_TRUE(ListTables(dir + "/old", before, error));
    ASSERT_TRUE(ListTables(dir + "/new", after, error));
    ASSERT_TRUE(SameKindOfSets(before, after, error));
    std::vector<std::string> seen;
    for (const TablePair& pair : PairTableSets(before, after))
        seen.push_back(std::string(pair.a ? "a" : "-") + (pair.b ? "b " : "- ") + pair.Name());
    // The names of both sides are merged in bytewise order: gone.stf appears only in old, ui/c.stf
    // and z.stf only in new.
    EXPECT_EQ((std::vector<std::string>{"ab a.stf", "a- gone.stf", "ab ui/b.stf", "-b ui/c.stf", "-b z.stf"}), seen);
    // one side empty: every table of the other alone
    Make({"none/"});
    TableSet none;
    ASSERT_TRUE(ListTables(dir + "/none", none, error));
    std::vector<TablePair> pairs = PairTableSets(none, after);
    ASSERT_EQ(4u, pairs.size());
    for (const TablePair& pair : pairs) EXPECT_TRUE(!pair.a && pair.b);
}

TEST_F(TableSetTest, TwoFilesPairWhateverTheirNamesAndAFileWithAFolderIsRefused) {
    Make({"x.stf", "y.stf", "folder/x.stf"});
    TableSet x, y, folder;
    std::string error;
    ASSERT_TRUE(ListTables(dir + "/x.stf", x, error));
    ASSERT_TRUE(ListTables(dir + "/y.stf", y, error));
    ASSERT_TRUE(ListTables(dir + "/folder", folder, error));
    ASSERT_TRUE(SameKindOfSets(x, y, error));
    std::vector<TablePair> pairs = PairTableSets(x, y);
    ASSERT_EQ(1u, pairs.size());
    // The pair points into each set's tables, so the sets must outlive the pairs.
    EXPECT_EQ(&x.tables[0], pairs[0].a);
    EXPECT_EQ(&y.tables[0], pairs[0].b);
    for (bool folderFirst : {false, true}) {
        // The error is cleared so that the search below checks only this call's message.
        error.clear();
        EXPECT_FALSE(folderFirst ? SameKindOfSets(folder, x, error) : SameKindOfSets(x, folder, error));
        EXPECT_NE(std::string::npos, error.find(dir + "/x.stf")) << error;
    }
}

}  // namespace
