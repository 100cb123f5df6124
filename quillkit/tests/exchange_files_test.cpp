// The files of an exchange format that stand for a set of tables: the name
// each gets, the names that would be one file, and a folder's files of a kind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "quillkit/project/exchange_files.h"
#include "quillkit/project/table_set.h"
#include "testsupport/test_support.h"

namespace {

TEST(ExchangeFilesTest, ANameTakesTheExtensionOfItsLastPartOnly) {
    struct Case {
        const char* name;
        const char* extension;
        const char* expected;
    };
    const Case cases[] = {
        {"a.stf", ".po", "a.po"},
        {"ui/menu.STF", ".po", "ui/menu.po"},
        {"ui/deep/Items.stf", ".xlf", "ui/deep/Items.xlf"},
        {"v1.2/menu.po", ".stf", "v1.2/menu.stf"},     // a dot in a folder's name is no extension
        {"v1.2/menu", ".stf", "v1.2/menu.stf"},
        {"ui/.hidden", ".stf", "ui/.hidden.stf"},      // nor one that starts the name
        {"a.b.stf", ".pot", "a.b.pot"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, WithExtension(c.name, c.extension)) << c.name;
}

TEST(ExchangeFilesTest, NamesThatDifferInCaseAloneClash) {
    size_t first = 9, second = 9;
    EXPECT_FALSE(FindCaseClash({"a.po", "b.po", "ui/a.po", "a.pot"}, first, second));
    EXPECT_FALSE(FindCaseClash({}, first, second));
    // told in the order given, wherever they sort
    ASSERT_TRUE(FindCaseClash({"x.po", "ui/menu.po", "b.po", "UI/Menu.PO"}, first, second));
    EXPECT_EQ(1u, first);
    EXPECT_EQ(3u, second);
    ASSERT_TRUE(FindCaseClash({"UI/Menu.PO", "b.po", "ui/menu.po"}, first, second));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(2u, second);
    ASSERT_TRUE(FindCaseClash({"a.po", "a.po"}, first, second));
    EXPECT_EQ(0u, first);
    EXPECT_EQ(1u, second);
}

TEST(ExchangeFilesTest, AFolderListsItsFilesOfAKindInAnyCase) {
    testsupport::ScratchDir scratch("exchangefiles");
    const std::string dir = scratch.path();
    for (const char* folder : {"/po", "/po/ui", "/po/ui/deep"}) mkdir((dir + folder).c_str(), 0777);
    for (const char* name : {"/po/a.po", "/po/B.PO", "/po/a.pot", "/po/a.stf", "/po/.po", "/po/ui/menu.po",
                             "/po/ui/deep/x.xlf", "/po/ui/deep/y.xliff", "/po/ui/menu.po.bak"})
        testsupport::WriteBytes(dir + name, "x");
    TableSet set;
    std::string error;
    ASSERT_TRUE(ListFilesOfKind(dir + "/po", {".po"}, set, error)) << error;
    std::vector<std::string> names;
    for (const ProjectTable& file : set.tables) names.push_back(file.name);
    EXPECT_EQ((std::vector<std::string>{"B.PO", "a.po", "ui/menu.po"}), names);
    ASSERT_TRUE(ListFilesOfKind(dir + "/po/", {".xlf", ".xliff"}, set, error)) << error;
    ASSERT_EQ(2u, set.tables.size());
    EXPECT_EQ(dir + "/po/ui/deep/y.xliff", set.tables[1].path);
    // a lone file is taken whatever its name, as a lone table is
    ASSERT_TRUE(ListFilesOfKind(dir + "/po/a.pot", {".po"}, set, error));
    EXPECT_FALSE(set.folder);
    ASSERT_EQ(1u, set.tables.size());
    EXPECT_EQ("a.pot", set.tables[0].name);
}

}  // namespace
