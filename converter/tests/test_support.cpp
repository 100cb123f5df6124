#include "converter/tests/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/messages.h"
#include "platform/posix/cp932.h"

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillcast-test-XXXXXX").string();
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a scratch directory");
    root = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

CurrentDirectory::CurrentDirectory(const std::string& path) {
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous, ignored);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return "<missing>";
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

void MakeDirectory(const std::string& path) {
    std::filesystem::create_directories(path);
}

namespace {
void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace

std::string StfImage(const std::vector<StfEntry>& entries) {
    std::string out("\xCD\xAB\x00\x00\x01", 5);
    PutU32(out, static_cast<uint32_t>(entries.size()) + 1);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const StfEntry& entry : entries) {
        PutU32(out, entry.index);
        PutU32(out, 0xFFFFFFFFu);
        PutU32(out, static_cast<uint32_t>(entry.text.size()));
        for (char16_t unit : entry.text) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
    }
    for (const StfEntry& entry : entries) {
        PutU32(out, entry.index);
        PutU32(out, static_cast<uint32_t>(entry.name.size()));
        out += entry.name;
    }
    return out;
}

std::string ErrorLine(const std::string& sjisText) {
    return Cp932ToUtf8(kCaptionError) + ": " + Cp932ToUtf8(sjisText.c_str()) + "\n";
}

std::string NoticeLine(const std::string& sjisText) {
    return Cp932ToUtf8(kCaptionNotice) + ": " + Cp932ToUtf8(sjisText.c_str()) + "\n";
}

std::string BadArgumentText(const std::string& path) {
    char text[4096];
    snprintf(text, sizeof text, kMsgBadCommandLine, path.c_str());
    return text;
}
