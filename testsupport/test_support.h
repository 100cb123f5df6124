// Helpers the test suites share: whole files as bytes, scratch directories,
// the current directory, STF images and the stderr line of a message box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The file's bytes; whenMissing when it cannot be opened.
std::string ReadBytes(const std::string& path, const std::string& whenMissing = std::string());
// Replaces the file's content; whether every byte was written.
bool WriteBytes(const std::string& path, const std::string& bytes);

// A fresh directory under the temporary directory, removed with its content.
class ScratchDir {
public:
    explicit ScratchDir(const std::string& prefix = "quillcast-test");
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
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string previous;
};

// Standard input from a terminal on which the user has typed answer, so
// that a save dialog asks and takes it; the input as it was afterwards.
class StdinTerminalAnswers {
public:
    explicit StdinTerminalAnswers(const std::string& answer);
    ~StdinTerminalAnswers();
    StdinTerminalAnswers(const StdinTerminalAnswers&) = delete;
    StdinTerminalAnswers& operator=(const StdinTerminalAnswers&) = delete;

private:
    int saved;
    int master;
};

// Names directly in the directory, sorted.
std::vector<std::string> ListDirectory(const std::string& dir);
// Paths below the directory, relative to it, sorted.
std::vector<std::string> ListTree(const std::string& dir);
// Whether a file name is that of a replacement's temporary file.
bool IsTemporaryFileName(const std::string& name);
// The temporary files of replacements below the directory, relative to it.
std::vector<std::string> TemporaryFiles(const std::string& dir);

// One STF entry as it stands in a file.
struct StfEntry {
    uint32_t index;
    std::string name;      // bytes as stored
    std::u16string text;   // UTF-16 as stored
};
void PutU32(std::string& out, uint32_t value);
// The bytes of an STF file holding the entries in the given order.
std::string StfImage(const std::vector<StfEntry>& entries);

// What a message box leaves on stderr: caption, ": ", text, line feed.
std::string ErrorBoxLine(const std::string& textUtf8);
std::string NoticeBoxLine(const std::string& textUtf8);

}  // namespace testsupport
