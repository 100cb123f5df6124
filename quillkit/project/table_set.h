// The tables a command works on: one file, or every .stf file below a
// folder; and the tables of two such sets paired by name. One table is the
// case of a folder with one table, so that a command has one code path.
#pragma once

#include <string>
#include <vector>

struct ProjectTable {
    std::string name;  // below the folder, with '/' on every system; a lone file's own name
    std::string path;  // to open: the folder as given, then the name
};

struct TableSet {
    std::string root;  // as given on the command line
    bool folder = false;
    std::vector<ProjectTable> tables;  // in bytewise order of name
};

// Whether a file name is a table's: it ends in ".stf" in any case (a game
// made on Windows may ship "UI.STF").
bool IsTableFileName(const std::string& name);

// The tables of path: a file is a set of that one table (whatever its
// name); a folder holds every table file below it, in folders below it too.
// Symbolic links (and junctions) are not followed, so a walk cannot leave
// the folder nor come back to it. An empty folder is a set of none. False
// with error set (a path that is neither, or a folder that cannot be read).
bool ListTables(const std::string& path, TableSet& set, std::string& error);

// Whether name ends in extension (".po", lower case), in any case, with a
// name before it.
bool EndsInExtension(const std::string& name, const std::string& extension);
// As ListTables, for the files of another kind (the catalogs ".po" of a
// folder): those whose names end in one of extensions.
bool ListFilesOfKind(const std::string& path, const std::vector<std::string>& extensions, TableSet& set,
                     std::string& error);

// The tables of two sets side by side: for two files, the two; for two
// folders, the tables of the same name, and those of one side alone (the
// other null), in order of name.
struct TablePair {
    const ProjectTable* a = nullptr;
    const ProjectTable* b = nullptr;
    const std::string& Name() const { return b ? b->name : a->name; }
};
std::vector<TablePair> PairTableSets(const TableSet& a, const TableSet& b);

// Two sets that are to be paired must be both files or both folders: false
// with error set otherwise.
bool SameKindOfSets(const TableSet& a, const TableSet& b, std::string& error);

// The path of the table of that name below the folder root (as ListTables
// spells the paths it lists).
std::string TablePathIn(const std::string& root, const std::string& name);

// Whether a name read from a file (a row's table) is one that ListTables
// could give, so that writing it stays below the folder: relative, its parts
// between '/' neither empty nor "." nor "..", no '\\', ':' or control
// character, and a table file's name. False with error set.
bool CheckTableName(const std::string& name, std::string& error);
