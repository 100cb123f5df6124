// What the command files share: output, diagnostics, the command line, and
// loading and writing tables.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/formats/format.h"
#include "quillkit/matching.h"
#include "stf/unicode_table.h"

// Standard output through one large buffer.
class Output {
public:
    std::string text;
    void MaybeFlush();
    void Flush();
    // Everything written; false after a write error (a full disk, a closed pipe).
    bool Finish();

private:
    bool failed_ = false;
};

// "quillkit: message" on standard error.
void Error(const std::string& message);
// The message, a hint to --help; 2.
int UsageError(const std::string& command, const std::string& message);
// Finishes standard output: 0, or 2 with a message when it could not be written.
int FinishOutput(Output& out, int status = 0);

// "verb NAME: 45%" on standard error, when it is a terminal and the work has
// taken more than a second; cleared when done.
class Progress {
public:
    Progress();
    ~Progress() { Clear(); }
    void Update(const char* what, size_t done, size_t total);
    void Clear();

private:
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
};

// --- command lines ---

struct OptionSpec {
    const char* name;    // "--format"
    const char* alias;   // "-o" or null
    bool takesValue;
};

struct CommandLine {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    bool Has(const char* name) const { return values.count(name) || flags.count(name); }
    const std::string* Value(const char* name) const {
        auto found = values.find(name);
        return found == values.end() ? nullptr : &found->second;
    }
};

// Parses the arguments after the command name; false with a message.
bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs, CommandLine& line,
                      std::string& message);

// --- files ---

bool LoadTable(const std::string& path, UnicodeTable& table);
bool WriteEntries(size_t count, const std::function<UnicodeEntry(size_t)>& entryAt, const std::string& path);
bool WriteTable(const UnicodeTable& table, const std::string& path);
bool ReadWholeFile(const std::string& path, std::string& data);
bool WriteTextFile(const std::string& path, const std::string& text);

// Reads the units of a file into table (emptied first), each unit's text
// chosen by textOf; false with the error reported against path. A file
// without a unit (an empty file, a pipe nobody writes to, a header alone)
// is refused unless allowEmpty: it would replace a table with nothing.
bool ReadUnitsIntoTable(const UnitFormat& format, const std::string& path, std::string_view data,
                        const std::function<std::u16string_view(const Unit&)>& textOf, bool allowEmpty,
                        UnicodeTable& table);

// Refuses (with a message, true) an output that is the same file as an
// input or as another output, however the two paths are spelt.
bool RefuseSameFiles(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs);

// Texts that the format cannot carry (U+0000, a lone surrogate, ...):
// reported with the entries named; true when there are any.
bool RefuseUncarriedTexts(const std::string& path, const UnicodeTable& table, const UnitFormat& format);

bool Pair(const UnicodeTable& a, const UnicodeTable& b, TablePairing& pairing);

// --- TSV pieces of the reports ---

void AppendField(std::string_view utf8, std::string& out);
void AppendIndex(const UnicodeEntry* entry, std::string& out);
void AppendText(const UnicodeEntry* entry, std::string& out);
