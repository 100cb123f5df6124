// Fixtures shared by the converter's tests: scratch directories, file bytes,
// STF images and the message lines the POSIX back end writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh directory under the temporary directory, removed with its content.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return root; }
    std::string operator/(const std::string& name) const { return root + "/" + name; }

private:
    std::string root;
};

// Makes a directory current for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();

private:
    std::string previous;
};

void WriteBytes(const std::string& path, const std::string& bytes);
// The file's bytes; "<missing>" when it cannot be read.
std::string ReadBytes(const std::string& path);
bool Exists(const std::string& path);
void MakeDirectory(const std::string& path);

struct StfEntry {
    uint32_t index;
    std::string name;      // bytes as stored
    std::u16string text;   // UTF-16 as stored
};
// The bytes of an STF file holding the entries in the given order.
std::string StfImage(const std::vector<StfEntry>& entries);

// What a message box shows on standard error: caption, ": ", text, line feed,
// from the Shift-JIS bytes of the text.
std::string ErrorLine(const std::string& sjisText);
std::string NoticeLine(const std::string& sjisText);

// The command-line message with the given path in its %s.
std::string BadArgumentText(const std::string& path);
