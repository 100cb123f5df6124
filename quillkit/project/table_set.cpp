/*
 * Turns a command-line path into a sorted list of tables, and pairs two such lists by name.
 * ListFilesOfKind first probes whether the path can be read as a folder. A path that cannot
 * becomes a set of one table. A folder is walked recursively by Walk, whose Collect callback keeps
 * each listed subfolder and each file with a wanted extension. The result is sorted bytewise by
 * name, which the merge in PairTableSets relies on. TablePathIn and CheckTableName keep names and
 * paths spelt the way the walk spells them.
 */
#include "quillkit/project/table_set.h"

#include <algorithm>

#include "platform/platform.h"

namespace {

// Walk fails past this depth; the top folder is depth 0, so at most 65 levels of folders are read.
const int kDeepestFolder = 64;

// Puts name after root with exactly one separator between them: Join("src", "a.stf") and
// Join("src/", "a.stf") both give "src/a.stf", and an empty root gives the name alone.
std::string Join(const std::string& root, const std::string& name) {
    const char last = root.empty() ? '/' : root.back();
    return last == '/' || last == '\\' ? root + name : root + "/" + name;
}

struct Listing {
    const std::vector<std::string>* extensions = nullptr;
    std::vector<std::string> files, folders;
};

// Callback of PlatformListDirectory. Every folder is kept for the walk, a file only when its name
// ends in one of listing.extensions (which must be set), and any other kind of entry is ignored.
void Collect(void* context, const char* name, PlatformEntryKind kind) {
    Listing& listing = *static_cast<Listing*>(context);
    if (kind == kEntryDirectory) {
        listing.folders.push_back(name);
        return;
    }
    if (kind != kEntryFile) return;
    for (const std::string& extension : *listing.extensions)
        if (EndsInExtension(name, extension)) {
            listing.files.push_back(name);
            return;
        }
}

// The tables below folder (relative names under prefix); false with the
// folder that could not be read in error.
bool Walk(const std::string& root, const std::string& prefix, int depth, const std::vector<std::string>& extensions,
          std::vector<ProjectTable>& tables, std::string& error) {
    // prefix is empty or ends in '/', so the folder read is either the root itself or the root
    // joined with the prefix less that '/': prefix "ui/" under "src" reads "src/ui".
    const std::string folder = prefix.empty() ? root : Join(root, prefix.substr(0, prefix.size() - 1));
    // Links are not followed, so only a mount inside its own tree could go round; stop there.
    if (depth > kDeepestFolder) {
        error = folder + ": フォルダーの入れ子が深すぎます (" + std::to_string(kDeepestFolder) + " 段まで)";
        return false;
    }
    Listing listing;
    listing.extensions = &extensions;
    if (!PlatformListDirectory(folder.c_str(), Collect, &listing)) {
        error = folder + ": フォルダーを読めません";
        return false;
    }
    // This folder's tables go in before those of its subfolders, and the caller sorts afterwards.
    // On a failed subfolder the walk stops at once, leaving the tables found so far in the vector.
    for (const std::string& file : listing.files) {
        std::string name = prefix + file;
        tables.push_back({name, Join(root, name)});
    }
    for (const std::string& sub : listing.folders)
        if (!Walk(root, prefix + sub + "/", depth + 1, extensions, tables, error)) return false;
    return true;
}

}  // namespace

// The extension is compared as given, so it must be lower case; only the name's tail is folded,
// and only its ASCII letters. "UI.STF" ends in ".stf", but ".stf" alone does not, since a name
// must come before the extension.
bool EndsInExtension(const std::string& name, const std::string& extension) {
    if (name.size() <= extension.size()) return false;
    std::string end = name.substr(name.size() - extension.size());
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return end == extension;
}

bool IsTableFileName(const std::string& name) { return EndsInExtension(name, ".stf"); }

bool ListTables(const std::string& path, TableSet& set, std::string& error) {
    return ListFilesOfKind(path, {".stf"}, set, error);
}

bool ListFilesOfKind(const std::string& path, const std::vector<std::string>& extensions, TableSet& set,
                     std::string& error) {
    // The listing with a no-op callback only tells whether path can be read as a folder; its null
    // extensions are never looked at.
    set = TableSet();
    set.root = path;
    Listing none;
    if (!PlatformListDirectory(path.c_str(), [](void*, const char*, PlatformEntryKind) {}, &none)) {
        // A file, or nothing there: a set of one table, whose loading says
        // what is wrong with it as for any table.
        size_t slash = path.find_last_of("/\\");
        set.tables.push_back({slash == std::string::npos ? path : path.substr(slash + 1), path});
        return true;
    }
    set.folder = true;
    // the folder's own separator is not doubled ("src/" and "ui/a.stf"), but a root keeps its own ("/", "C:\\")
    std::string root = path;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\') && root[root.size() - 2] != ':' &&
           root[root.size() - 2] != '/' && root[root.size() - 2] != '\\')
        root.pop_back();
    // Walk joins with a separator again, so "src/" and "src" both list the path "src/ui/a.stf".
    if (!Walk(root, "", 0, extensions, set.tables, error)) return false;
    // Bytewise order of name is what PairTableSets merges on; Walk's own order is folder by
    // folder.
    std::sort(set.tables.begin(), set.tables.end(),
              [](const ProjectTable& x, const ProjectTable& y) { return x.name < y.name; });
    return true;
}

bool SameKindOfSets(const TableSet& a, const TableSet& b, std::string& error) {
    // The message leads with the side that is a file and names the folder it was to be paired
    // with.
    if (a.folder == b.folder) return true;
    error = (a.folder ? b.root : a.root) + ": フォルダー " + (a.folder ? a.root : b.root) +
            " と組にするのはフォルダーです (ファイル同士かフォルダー同士を指定してください)";
    return false;
}

std::vector<TablePair> PairTableSets(const TableSet& a, const TableSet& b) {
    std::vector<TablePair> pairs;
    // Two lone files are paired whatever their names; each such set holds the single table
    // ListFilesOfKind put there.
    if (!a.folder && !b.folder) {
        pairs.push_back({&a.tables[0], &b.tables[0]});
        return pairs;
    }
    // A merge of two lists sorted by name: a smaller name goes alone with the other side null, and
    // equal names go together. For a = {a.stf, c.stf} and b = {b.stf, c.stf} the result is (a.stf,
    // null), (null, b.stf), (c.stf, c.stf). The pairs point into the sets, which must outlive
    // them.
    size_t i = 0, j = 0;
    while (i < a.tables.size() || j < b.tables.size()) {
        TablePair pair;
        if (j == b.tables.size() || (i < a.tables.size() && a.tables[i].name < b.tables[j].name)) {
            pair.a = &a.tables[i++];
        } else if (i == a.tables.size() || b.tables[j].name < a.tables[i].name) {
            pair.b = &b.tables[j++];
        } else {
            pair.a = &a.tables[i++];
            pair.b = &b.tables[j++];
        }
        pairs.push_back(pair);
    }
    return pairs;
}

std::string TablePathIn(const std::string& root, const std::string& name) {
    // Trims trailing separators just as ListFilesOfKind trims its root, so the path is the one a
    // listing gave for the same name.
    std::string folder = root;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\') && folder[folder.size() - 2] != ':' &&
           folder[folder.size() - 2] != '/' && folder[folder.size() - 2] != '\\')
        folder.pop_back();
    return Join(folder, name);
}

bool CheckTableName(const std::string& name, std::string& error) {
    // IsTableFileName needs a name longer than ".stf", so name[0] exists when it is read.
    bool ok = IsTableFileName(name) && name[0] != '/';
    // Splits at each '/' up to and past the end. A trailing '/' or a "//" therefore yields an
    // empty part and is refused, as is "." or ".." anywhere: "ui/../menu.stf" fails.
    for (size_t start = 0; ok && start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        ok = !part.empty() && part != "." && part != "..";
        start = end + 1;
    }
    // Bytes of 0x80 and above pass, so UTF-8 names are kept; only ASCII control characters, DEL,
    // '\\' and ':' are refused.
    for (char c : name) ok = ok && c != '\\' && c != ':' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (!ok)
        error = "テーブルの名前 \"" + name +
                "\" はフォルダーの下の相対名 (ui/menu.stf のように / で区切り、.. も : もない .stf の名前) ではありません";
    return ok;
}
