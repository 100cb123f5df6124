// Small files for the reliability tests: a private directory per test, whole
// files read and written, and STF images built byte by byte.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/memory.h"
#include "tests/reliability/fault_platform.h"

namespace reliability {

namespace fs = std::filesystem;

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// One STF entry as it stands in a file: the text in UTF-16 code units.
struct StfEntry {
    uint32_t index;
    std::string name;
    std::u16string text;
};

inline void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The bytes of an STF file holding the entries in the given order.
inline std::string StfImage(const std::vector<StfEntry>& entries) {
    std::string out("\xCD\xAB\x00\x00\x01", 5);
    PutU32(out, static_cast<uint32_t>(entries.size()) + 1);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const StfEntry& e : entries) {
        PutU32(out, e.index);
        PutU32(out, 0xFFFFFFFFu);
        PutU32(out, static_cast<uint32_t>(e.text.size()));
        for (char16_t unit : e.text) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
    }
    for (const StfEntry& e : entries) {
        PutU32(out, e.index);
        PutU32(out, static_cast<uint32_t>(e.name.size()));
        out += e.name;
    }
    return out;
}

// A test in a directory of its own, removed afterwards; the seams are reset
// on both sides.
class DirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        faults::Reset();
        MemFailAt(0);
        std::string pattern = (fs::path(::testing::TempDir()) / "reliability_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
        dir = pattern;
    }
    void TearDown() override {
        MemFailAt(0);
        faults::Reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string PathOf(const std::string& name) const { return (dir / name).string(); }

    // Names of everything in the directory, sorted.
    std::vector<std::string> Listing() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

}  // namespace reliability
