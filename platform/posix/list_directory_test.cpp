// The listing of a directory: every name once, without "." and "..", each
// of its kind, and a link told as a link whatever it names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/platform.h"
#include "testsupport/test_support.h"

namespace {

std::map<std::string, PlatformEntryKind> List(const std::string& path, int& result) {
    std::map<std::string, PlatformEntryKind> seen;
    result = PlatformListDirectory(
        path.c_str(),
        [](void* context, const char* name, PlatformEntryKind kind) {
            auto& names = *static_cast<std::map<std::string, PlatformEntryKind>*>(context);
            EXPECT_EQ(0u, names.count(name)) << name;
            names[name] = kind;
        },
        &seen);
    return seen;
}

TEST(ListDirectoryTest, EveryNameOnceWithItsKindLinksNotFollowed) {
    testsupport::ScratchDir scratch("listdir");
    const std::string dir = scratch.path();
    ASSERT_TRUE(testsupport::WriteBytes(dir + "/file.stf", "x"));
    ASSERT_EQ(0, mkdir((dir + "/sub").c_str(), 0777));
    ASSERT_EQ(0, symlink("sub", (dir + "/to-folder").c_str()));
    ASSERT_EQ(0, symlink("file.stf", (dir + "/to-file.stf").c_str()));
    ASSERT_EQ(0, symlink("nowhere", (dir + "/dangling").c_str()));
    ASSERT_EQ(0, mkfifo((dir + "/pipe").c_str(), 0600));
    int result = 0;
    std::map<std::string, PlatformEntryKind> expected = {{"file.stf", kEntryFile}, {"sub", kEntryDirectory},
                                                         {"to-folder", kEntryLink}, {"to-file.stf", kEntryLink},
                                                         {"dangling", kEntryLink}, {"pipe", kEntryOther}};
    EXPECT_EQ(expected, List(dir, result));
    EXPECT_EQ(1, result);
    // an empty directory, and one named with its final separator
    EXPECT_TRUE(List(dir + "/sub/", result).empty());
    EXPECT_EQ(1, result);
    // a file, nothing at all, and a link to a folder named itself (followed: the caller chose it)
    for (const char* name : {"/file.stf", "/missing"}) {
        EXPECT_TRUE(List(dir + name, result).empty());
        EXPECT_EQ(0, result) << name;
    }
    List(dir + "/to-folder", result);
    EXPECT_EQ(1, result);
}

}  // namespace
