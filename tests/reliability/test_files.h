// Small files for the reliability tests: a private directory per test, whole
// files read and written, and STF images built byte by byte.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/memory.h"
#include "tests/reliability/fault_platform.h"
#include "testsupport/test_support.h"

namespace reliability {

namespace fs = std::filesystem;

using testsupport::PutU32;
using testsupport::StfEntry;
using testsupport::StfImage;

inline std::string ReadAll(const std::string& path) {
    return testsupport::ReadBytes(path);
}

inline void WriteAll(const std::string& path, const std::string& content) {
    testsupport::WriteBytes(path, content);
}

// A test in a directory of its own, removed afterwards; the seams are reset
// on both sides.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        faults::Reset();
        MemFailAt(0);
        scratch = std::make_unique<testsupport::ScratchDir>("reliability");
        dir = scratch->path();
    }
    void TearDown() override {
        MemFailAt(0);
        faults::Reset();
        scratch.reset();
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // Names of everything in the directory, sorted.
    std::vector<std::string> Listing() const { return testsupport::ListDirectory(dir.string()); }

    std::unique_ptr<testsupport::ScratchDir> scratch;
    fs::path dir;
};

}  // namespace reliability
