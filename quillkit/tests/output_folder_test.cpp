// Where a folder of tables may be written: what lies within what, however
// spelt, and an output that is a file read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quillkit/project/output_folder.h"
#include "testsupport/test_support.h"

namespace {

// Builds in, in/sub and other in a scratch folder, with link as a symbolic link to in, then checks
// IsWithinFolder over spellings with trailing slashes, "..", links and parts that do not exist
// yet.
TEST(OutputFolderTest, WhatLiesWithinAFolder) {
    testsupport::ScratchDir scratch{"outfolder"};
    const std::string dir = scratch.path();
    for (const char* folder : {"/in", "/in/sub", "/other"}) mkdir((dir + folder).c_str(), 0777);
    ASSERT_EQ(0, symlink((dir + "/in").c_str(), (dir + "/link").c_str()));
    struct Case {
        const char* inner;
        const char* folder;
        bool within;
    };
    // ".." steps are resolved before comparing: in/sub/../../other/x ends in other, and
    // other/../in/new ends in in.
    const Case cases[] = {
        {"/in", "/in", true},
        {"/in/", "/in", true},
        {"/in/sub", "/in", true},
        {"/in/sub/not/yet/there", "/in", true},  // the nearest folder that exists counts
        {"/in/sub/../../other/x", "/in", false},
        {"/other/../in/new", "/in", true},
        {"/link/new", "/in", true},              // a link seen through
        {"/in", "/link", true},
        {"/other", "/in", false},
        {"/in", "/in/sub", false},               // a folder above is no folder within
        {"/in", "/missing", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.within, IsWithinFolder(dir + c.inner, dir + c.folder)) << c.inner << " in " << c.folder;
    // a relative path goes up through the current folder
    testsupport::CurrentDirectory here(dir + "/in/sub");
    // With the current folder at in/sub, "out" stands for in/sub/out and "." for in/sub, both
    // within in; ".." is in itself.
    EXPECT_TRUE(IsWithinFolder("out", dir + "/in"));
    EXPECT_TRUE(IsWithinFolder(".", dir + "/in"));
    EXPECT_TRUE(IsWithinFolder(dir + "/in", ".."));
    // ../../other seen from in/sub is the scratch folder's other, which lies outside in/sub.
    EXPECT_FALSE(IsWithinFolder("../../other", "."));
}

// RefuseOutputOverInputs returns true when it refuses, and its message then starts with the output
// path, a colon and the input it would overwrite. A symbolic link to b.stf and a hard link to
// a.stf placed in out are both refused as the inputs they reach, while a missing input and outputs
// that are new files pass.
TEST(OutputFolderTest, AnOutputThatIsAFileReadIsRefused) {
    testsupport::ScratchDir scratch{"outfolder"};
    const std::string dir = scratch.path();
    for (const char* folder : {"/in", "/out"}) mkdir((dir + folder).c_str(), 0777);
    testsupport::WriteBytes(dir + "/in/a.stf", "a");
    testsupport::WriteBytes(dir + "/in/b.stf", "b");
    ASSERT_EQ(0, symlink((dir + "/in/b.stf").c_str(), (dir + "/out/b.stf").c_str()));
    ASSERT_EQ(0, link((dir + "/in/a.stf").c_str(), (dir + "/out/hard.stf").c_str()));
    const std::vector<std::string> inputs = {dir + "/in/a.stf", dir + "/in/b.stf", dir + "/in/missing.stf.review"};
    struct Case {
        std::vector<std::string> outputs;
        std::string refused;  // the message's start, or empty
    };
    const Case cases[] = {
        {{dir + "/out/a.stf", dir + "/out/a.stf.review", dir + "/out/missing.stf.review"}, ""},
        {{dir + "/out/a.stf", dir + "/out/b.stf"}, dir + "/out/b.stf: " + dir + "/in/b.stf "},
        {{dir + "/out/hard.stf"}, dir + "/out/hard.stf: " + dir + "/in/a.stf "},
        {{dir + "/out/x.stf", dir + "/in/../in/a.stf"}, dir + "/in/../in/a.stf: " + dir + "/in/a.stf "},
    };
    for (const Case& c : cases) {
        std::string error;
        // Only the start of the error is compared, so any text after the input path is free; an
        // empty refused string expects the call to return false.
        EXPECT_EQ(!c.refused.empty(), RefuseOutputOverInputs({dir + "/in"}, dir + "/out", inputs, c.outputs, error));
        EXPECT_EQ(c.refused, error.substr(0, c.refused.size())) << error;
    }
    std::string error;
    // Refusals for whole folders: an output folder inside an input folder, and one that contains
    // it, each recognised by a fragment of its message.
    EXPECT_TRUE(RefuseOutputOverInputs({dir + "/in"}, dir + "/in/out", inputs, {}, error));
    EXPECT_NE(std::string::npos, error.find("の中には書けません")) << error;
    EXPECT_TRUE(RefuseOutputOverInputs({dir + "/in"}, dir, inputs, {}, error));
    EXPECT_NE(std::string::npos, error.find("を含むフォルダーには書けません")) << error;
}

}  // namespace
