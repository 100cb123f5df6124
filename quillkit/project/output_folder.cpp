/*
 * These checks stop an output from overwriting an input. The output folder may be neither inside
 * an input folder nor around one, and no output file may be an input file or another output. Paths
 * are compared by the identity the platform reports (volume and file), not by their text.
 */
#include "quillkit/project/output_folder.h"

#include <map>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// The folder that holds a path that does not exist (yet), by its name.
std::string ParentByName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    while (slash != std::string::npos && slash > 0 && IsSeparator(path[slash - 1])) --slash;
    if (slash == std::string::npos) return ".";
    // A root keeps its separator, so that it names the root and not an empty or drive-relative
    // path.
    if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);  // "/", "C:\"
    return path.substr(0, slash);
}

bool SameKey(const PlatformFileKey& a, const PlatformFileKey& b) { return a.volume == b.volume && a.file == b.file; }

}  // namespace

std::string PathInFolder(const std::string& folder, const std::string& name) {
    return folder.empty() || IsSeparator(folder.back()) ? folder + name : folder + "/" + name;
}

bool IsWithinFolder(const std::string& inner, const std::string& folder) {
    PlatformFileKey outer, at, up;
    // A folder that cannot be identified, for example one that does not exist, contains nothing.
    if (!PlatformFileIdentity(folder.c_str(), &outer)) return false;
    std::string path = inner;
    // The depth limit bounds the walk even where the parents never reach a root.
    for (int depth = 0; depth < 1024; ++depth) {
        if (PlatformFileIdentity(path.c_str(), &at)) {
            if (SameKey(at, outer)) return true;
            // ".." as the system goes up from a folder that exists
            const std::string parent = PathInFolder(path, "..");
            // A ".." that cannot be identified, or that is the same file as the folder itself,
            // marks the root, and the walk ends there.
            if (!PlatformFileIdentity(parent.c_str(), &up) || SameKey(up, at)) return false;  // the root
            path = parent;
        } else {
            // A path that does not exist yet is cut back by name, until an existing folder can be
            // compared by identity.
            const std::string parent = ParentByName(path);
            // A path with no parent left, such as "." or "/", ends the walk.
            if (parent == path) return false;
            path = parent;
        }
    }
    return false;
}

bool RefuseOutputOverInputs(const std::vector<std::string>& inputFolders, const std::string& outputFolder,
                            const std::vector<std::string>& inputs, const std::vector<std::string>& outputs,
                            std::string& error) {
    for (const std::string& folder : inputFolders) {
        if (IsWithinFolder(outputFolder, folder)) {
            error = outputFolder + ": 入力のフォルダー " + folder + " の中には書けません";
            return true;
        }
        // The reverse check catches an output folder that encloses an input folder.
        if (IsWithinFolder(folder, outputFolder)) {
            error = outputFolder + ": 入力のフォルダー " + folder + " を含むフォルダーには書けません";
            return true;
        }
    }
    struct KeyLess {
        bool operator()(const PlatformFileKey& a, const PlatformFileKey& b) const {
            return a.volume != b.volume ? a.volume < b.volume : a.file < b.file;
        }
    };
    std::map<PlatformFileKey, const std::string*, KeyLess> seen;
    PlatformFileKey key;
    for (const std::string& input : inputs)
        if (PlatformFileIdentity(input.c_str(), &key)) seen.emplace(key, &input);
    for (const std::string& output : outputs) {
        if (!PlatformFileIdentity(output.c_str(), &key)) continue;
        auto found = seen.find(key);
        if (found == seen.end()) {
            seen.emplace(key, &output);  // two outputs of one file are refused too
            continue;
        }
        // The message names the input, or the earlier output, that this output would overwrite.
        error = output + ": " + *found->second + " と同じファイルには書けません";
        return true;
    }
    return false;
}
