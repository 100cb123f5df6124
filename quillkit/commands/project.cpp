/*
 * Finds and parses the project file for the commands that use it. A --config path is read as
 * given; otherwise each candidate place is tried in order and the first project file that exists
 * is used. ProjectFileBeside turns a table set into such a place.
 */
#include "quillkit/commands/project.h"

#include "platform/platform.h"
#include "quillkit/checks.h"
#include "quillkit/commands/support.h"

namespace {

// Keeps everything up to the last slash or backslash, so "tables/a.stf" gives tables/NAME. A bare
// file name gives NAME itself, resolved in the working directory.
std::string BesideFile(const std::string& path, const char* name) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? name : path.substr(0, slash + 1) + name;
}

}  // namespace

bool LoadProjectFile(const std::string* explicitPath, const std::vector<std::string>& tables, ProjectFile& project) {
    project.sections.clear();
    std::string path;
    if (explicitPath) {
        path = *explicitPath;
    } else {
        for (const std::string& table : tables) {
            std::string candidate = BesideFile(table, kProjectFileName);
            if (PlatformPathExists(candidate.c_str())) {
                path = candidate;
                break;
            }
        }
        // Finding no file is not an error: the project simply has no sections.
        if (path.empty()) return true;
    }
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    int line = 0;
    std::string message;
    auto isKind = [](std::string_view kind) { return FindCheckKind(kind) != nullptr; };
    if (ParseProjectFile(text, isKind, project, line, message)) return true;
    Error(path + ":" + std::to_string(line) + ": " + message);
    return false;
}

std::string ProjectFileBeside(const TableSet& set) {
    if (!set.folder) return set.root;
    // A folder root is given a trailing slash, so BesideFile looks inside the folder rather than
    // beside it: "data" becomes "data/". An empty root is returned unchanged.
    const char last = set.root.empty() ? '/' : set.root.back();
    return last == '/' || last == '\\' ? set.root : set.root + "/";
}
