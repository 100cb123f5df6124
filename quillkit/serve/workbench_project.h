// What `quillkit serve SRC/ TR/` works on: every table of the two folders,
// paired by relative name as the other commands pair them (table_set.h; one
// table is a folder of one). Each table gets a Workbench of its own when it
// is first opened, and keeps it, with its journal, versions and saving, for
// the rest of the run; the others are read only to be counted and searched,
// so that a project of hundreds of tables holds in memory the ones in use.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quillkit/checks/statistics.h"
#include "quillkit/serve/workbench.h"

struct ServedTable {
    enum Kind {
        kPaired,    // in SRC and TR
        kNew,       // in SRC only: TR's table is made on the first save (WorkbenchFiles::create)
        kNoSource,  // in TR only
    };
    std::string name;     // relative, with '/'; the only way a request names the table
    Kind kind = kPaired;
    WorkbenchFiles files;
    std::mutex lock;      // every call of its Workbench
    std::mutex saving;    // one save at a time, and no review mark while one writes
    std::mutex opening;   // the first open loads it once
    std::atomic<Workbench*> bench{nullptr};  // once open
    std::unique_ptr<Workbench> owned;
    // As `stats` counts them: at start, and whenever asked while it is open.
    TableStatistics figures;
    size_t entries = 0;   // rows of the table (TR's, or the one to be made)
};

class WorkbenchProject {
public:
    // The tables of source and translation (paths as given: two files or two
    // folders; a translation not there yet is a table or folder to be made;
    // source empty: the translation alone), old beside them (may be empty;
    // a table OLD lacks is compared with nothing). False with *message, and
    // *usage when the command line is at fault (a file with a folder).
    bool List(const std::string& source, const std::string& translation, const std::string& old,
              const ProjectFile& project, std::string* message, bool* usage);
    // A project of one Workbench already loaded (not owned), named name.
    void AddLoaded(const std::string& name, Workbench& bench);

    // Loads every table to count it. A table whose journal holds edits
    // stays open, so that they are told and kept; the others are let go.
    // With openAll, every table stays open (the one-table form). False with
    // *message naming the first that cannot be loaded.
    bool CountAll(bool openAll, std::string* message);

    bool Folders() const { return folders; }
    size_t Count() const { return tables.size(); }
    ServedTable& At(size_t k) { return *tables[k]; }
    // The position of the table of that relative name, or -1: only listed names.
    long Find(const std::string& name) const;
    // Table k's Workbench, loaded when first asked for; null with *message.
    Workbench* Open(size_t k, std::string* message);

    // {"folders", "source", "translation", "tables": [{"name", "kind",
    // "open", "entries", "unsaved", "figures": {...}}], "total": {...}};
    // the figures of the open tables as they are now.
    std::string ProjectJson();
    // The entries of every table whose source or translation holds query
    // (without regard to case, as the page's filter), in order of table and
    // entry, most of them: {"hits": [{"table", "entry", "index", "name",
    // "source", "text"}], "more": whether there were others}.
    std::string SearchJson(const std::u16string& query, size_t most);

private:
    bool folders = false;
    std::string sourceRoot, translationRoot;
    std::vector<std::unique_ptr<ServedTable>> tables;
};

// The figures the project view shows, as JSON: {"work", "translated",
// "fuzzy", "untranslated", "same_as_source"} each {"entries", "words"}.
std::string ProgressJson(const TableStatistics& s);
