/*
 * Implements the shared test helpers: files read and written whole, scoped scratch and current
 * directories, standard input fed from a pseudo-terminal, sorted directory listings, and byte
 * images of STF files. The scoped classes change process state in their constructors and undo it
 * in their destructors, so each object must outlive the code that relies on it. TemporaryFiles
 * combines ListTree with IsTemporaryFileName, and StfImage builds every number with PutU32.
 */
#include "testsupport/test_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/messages.h"
#include "platform/platform.h"
#include "platform/posix/cp932.h"

namespace testsupport {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path, const std::string& whenMissing) {
    std::ifstream file(path, std::ios::binary);
    // A file that cannot be opened yields whenMissing; an existing empty file yields an empty
    // string, which equals the default whenMissing.
    if (!file)
        return whenMissing;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // True only if the stream is still good after the write; trunc empties an existing file first.
    return static_cast<bool>(file);
}

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the six X characters in place, so pattern must be a writable buffer, and
    // afterwards it holds the created path.
    if (!mkdtemp(&pattern[0]))
        throw std::runtime_error("cannot make a scratch directory");
    root = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(root, ignored);
}

CurrentDirectory::CurrentDirectory(const std::string& path) {
    previous = fs::current_path().string();
    fs::current_path(path);
}

CurrentDirectory::~CurrentDirectory() {
    std::error_code ignored;
    // Restores the directory saved by the constructor; a failure is ignored rather than thrown.
    fs::current_path(previous, ignored);
}

StdinTerminalAnswers::StdinTerminalAnswers(const std::string& answer) {
    // Standard input is duplicated before it is replaced, so the destructor can put it back.
    saved = dup(STDIN_FILENO);
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no terminal to answer on");
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("no terminal to answer on");
    // The slave end becomes descriptor 0, and its own descriptor is then closed, leaving only the
    // copy.
    dup2(slave, STDIN_FILENO);
    close(slave);
    // Writing to the master puts the answer into the terminal's input queue before anything reads
    // stdin.
    if (write(master, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()))
        throw std::runtime_error("the answer was not typed");
    // Clears any end-of-file or error flag that an earlier read left on the stdin stream.
    clearerr(stdin);
}

StdinTerminalAnswers::~StdinTerminalAnswers() {
    dup2(saved, STDIN_FILENO);
    close(saved);
    close(master);
    clearerr(stdin);
}

std::vector<std::string> ListDirectory(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsTemporaryFileName(const std::string& name) {
    const std::string prefix = kReplacementPrefix, suffix = kReplacementSuffix;
    // A match needs the exact length prefix + 8 + suffix, so with the prefix and suffix in place
    // exactly eight characters lie between them.
    return name.size() == prefix.size() + 8 + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> TemporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    // Only the last path component is tested, but the whole relative path is returned.
    for (const std::string& path : ListTree(dir))
        if (IsTemporaryFileName(fs::path(path).filename().string()))
            found.push_back(path);
    return found;
}

std::vector<std::string> ListTree(const std::string& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir))
        names.push_back(fs::relative(entry.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

void PutU32(std::string& out, uint32_t value) {
    // Least significant byte first: 0x01020304 appends 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string StfImage(const std::vector<StfEntry>& entries) {
    // A fixed five-byte header, then two counts: the number of entries plus one, and the number of
    // entries.
    std::string out("\xCD\xAB\x00\x00\x01", 5);
    PutU32(out, static_cast<uint32_t>(entries.size()) + 1);
    PutU32(out, static_cast<uint32_t>(entries.size()));
    for (const StfEntry& entry : entries) {
        PutU32(out, entry.index);
        PutU32(out, 0xFFFFFFFFu);
        // The text length counts UTF-16 units, and each unit is written low byte first; for
        // example, u"ab" gives length 2 and the bytes 61 00 62 00.
        PutU32(out, static_cast<uint32_t>(entry.text.size()));
        for (char16_t unit : entry.text) {
            out += static_cast<char>(unit & 0xFF);
            out += static_cast<char>(unit >> 8);
        }
    }
    // A second pass writes each entry's index again, followed by its name length in bytes and the
    // raw name bytes.
    for (const StfEntry& entry : entries) {
        PutU32(out, entry.index);
        PutU32(out, static_cast<uint32_t>(entry.name.size()));
        out += entry.name;
    }
    return out;
}

std::string ErrorBoxLine(const std::string& textUtf8) {
    // The caption is converted from CP932 to UTF-8; the text must already be UTF-8.
    return Cp932ToUtf8(kCaptionError) + ": " + textUtf8 + "\n";
}

std::string NoticeBoxLine(const std::string& textUtf8) {
    return Cp932ToUtf8(kCaptionNotice) + ": " + textUtf8 + "\n";
}

}  // namespace testsupport
