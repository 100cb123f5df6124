/*
 * Serves a project of many tables at once. List pairs the source, translation and old folders (or
 * single files) into ServedTable records, CountAll loads every table on worker threads for its
 * figures and keeps only some of them open, and Open loads the rest lazily, one at a time.
 * ProjectJson and SearchJson read an open table's Workbench under that table's lock, so unsaved
 * edits count. SearchJson reads a closed table from disk for that one search only. Every answer is
 * a JSON string built by hand.
 */
#include "quillkit/serve/workbench_project.h"

#include <algorithm>
#include <map>

#include "platform/platform.h"
#include "quillkit/commands/support.h"
#include "quillkit/matching.h"
#include "quillkit/project/table_set.h"
#include "quillkit/serve/page_text.h"
#include "quillkit/text_forms.h"

namespace {

// A slash goes in only when root does not already end in one. An empty root counts as ending in
// one: "" and "a.txt" give "a.txt", while "tr" and "a.txt" give "tr/a.txt".
std::string JoinName(const std::string& root, const std::string& name) {
    const char last = root.empty() ? '/' : root.back();
    return last == '/' || last == '\\' ? root + name : root + "/" + name;
}

// Letters as the search compares them: capitals of Latin (fullwidth too),
// Greek and Cyrillic as their small letters.
char16_t Folded(char16_t c) {
    // Each of these capital ranges lies 0x20 below its small letters ('A' 0x41 becomes 0x61);
    // Latin-1 skips 0xD7. Folding is per UTF-16 code unit, so any letter outside these ranges is
    // compared as it stands.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

// Folds the query once, and each text into the reused buffer hay. In changes hay, so each worker
// builds its own Needle. An empty query is found in every text, so every entry is a hit.
class Needle {
public:
    explicit Needle(const std::u16string& query) : folded(query) {
        for (char16_t& c : folded) c = Folded(c);
    }
    bool In(std::u16string_view text) {
        if (text.size() < folded.size()) return false;
        hay.assign(text);
        for (char16_t& c : hay) c = Folded(c);
        return hay.find(folded) != std::u16string::npos;
    }

private:
    std::u16string folded, hay;
};

// Texts are copied out of the table, so the JSON can be built after the worker let go of the lock
// or dropped its tables read from disk.
struct Hit {
    size_t entry;
    uint32_t index;
    std::string name;
    bool hasSource;
    std::u16string source, text;
};

// Writes "key":{"entries":N,"words":M} with no separator; the caller adds the commas.
void AppendFigures(std::string& out, const char* key, const EntryCounts& c) {
    out += '"';
    out += key;
    out += "\":{\"entries\":" + std::to_string(c.entries) + ",\"words\":" + std::to_string(c.words) + '}';
}

}  // namespace

// The five groups of TableStatistics, always in this order and under these keys.
std::string ProgressJson(const TableStatistics& s) {
    std::string out = "{";
    AppendFigures(out, "work", s.work);
    out += ',';
    AppendFigures(out, "translated", s.translated);
    out += ',';
    AppendFigures(out, "fuzzy", s.fuzzy);
    out += ',';
    AppendFigures(out, "untranslated", s.untranslated);
    out += ',';
    AppendFigures(out, "same_as_source", s.sameAsSource);
    return out + '}';
}

// Clears and refills tables on each call. *usage is set only when the sets differ in kind (a
// folder against a file); a fault in reading a set leaves it false.
bool WorkbenchProject::List(const std::string& source, const std::string& translation, const std::string& old,
                            const ProjectFile& project, std::string* message, bool* usage) {
    *usage = false;
    tables.clear();
    sourceRoot = source;
    translationRoot = translation;
    TableSet sources, translations, olds;
    std::string error;
    if (!source.empty() && !ListTables(source, sources, error)) {
        *message = error;
        return false;
    }
    // A translation not begun yet: a folder to be made beside a folder of sources.
    if (sources.folder && !PlatformPathExists(translation.c_str())) {
        // An empty set rooted at the translation path: no pair then has a translation, so each
        // table becomes kNew and its first save creates it.
        translations.root = translation;
        translations.folder = true;
    } else if (!ListTables(translation, translations, error)) {
        *message = error;
        return false;
    }
    if (!old.empty() && !ListTables(old, olds, error)) {
        *message = error;
        return false;
    }
    if ((!source.empty() && !SameKindOfSets(sources, translations, error)) ||
        (!old.empty() && !SameKindOfSets(translations, olds, error))) {
        *message = error;
        *usage = true;
        return false;
    }
    // The project counts as folders by the translation side, which is a folder in the case just
    // above too.
    folders = translations.folder;
    std::map<std::string, std::string> oldPaths;
    for (const ProjectTable& t : olds.tables) oldPaths[t.name] = t.path;
    auto add = [&](const std::string& name, const ProjectTable* s, const ProjectTable* t) {
        std::unique_ptr<ServedTable> table(new ServedTable);
        table->name = name;
        table->files.project = project;
        table->files.table = t ? t->path : JoinName(translations.root, name);
        if (s) table->files.source = s->path;
        // With single files, the one OLD table goes to the table whatever its name; with folders,
        // OLD is matched by name, and a table without a match gets none.
        if (!folders && !old.empty()) {
            table->files.old = olds.tables[0].path;
        } else {
            auto found = oldPaths.find(name);
            if (found != oldPaths.end()) table->files.old = found->second;
        }
        // Two files, the translation not there yet: a table to be made as well.
        if (!s) table->kind = ServedTable::kNoSource;
        else if (!t || !PlatformPathExists(t->path.c_str())) table->kind = ServedTable::kNew;
        // Only kNew asks Workbench::Load to build the table from its source.
        table->files.create = table->kind == ServedTable::kNew;
        tables.push_back(std::move(table));
    };
    if (source.empty()) {
        for (const ProjectTable& t : translations.tables) add(t.name, nullptr, &t);
    } else {
        // A pair without a translation gets a path under the translation root, from JoinName.
        for (const TablePair& pair : PairTableSets(sources, translations)) add(pair.Name(), pair.a, pair.b);
    }
    return true;
}

// Takes a Workbench loaded by the caller. owned stays empty, so the caller keeps bench alive for
// as long as the project serves it.
void WorkbenchProject::AddLoaded(const std::string& name, Workbench& bench) {
    std::unique_ptr<ServedTable> table(new ServedTable);
    table->name = name;
    table->files = bench.Files();
    if (table->files.source.empty()) table->kind = ServedTable::kNoSource;
    else if (bench.Created()) table->kind = ServedTable::kNew;
    table->bench = &bench;
    table->figures = bench.Progress();
    table->entries = bench.Count();
    tables.push_back(std::move(table));
}

// Each worker writes only faults[k] and tables[k], so no lock is needed. Benches not kept are
// destroyed when their worker ends, leaving only the figures and the count. The first fault in
// table order is reported after every table ran.
bool WorkbenchProject::CountAll(bool openAll, std::string* message) {
    std::vector<std::string> faults(tables.size());
    RunOnWorkers(tables.size(), [&](size_t k) {
        ServedTable& t = *tables[k];
        std::unique_ptr<Workbench> bench(new Workbench);
        // A failed load leaves the table's figures and count as they were, with its fault in
        // faults[k].
        if (bench->Load(t.files, &faults[k]) != 0) return;
        t.figures = bench->Progress();
        t.entries = bench->Count();
        // What an earlier server left unsaved is kept, and told, from the start.
        if (openAll || bench->Restored() > 0 || !bench->Conflicts().empty()) {
            t.owned = std::move(bench);
            t.bench = t.owned.get();
        }
    });
    for (const std::string& fault : faults) {
        if (fault.empty()) continue;
        *message = fault;
        return false;
    }
    return true;
}

// A linear search by name; the first match wins, and -1 means there is none.
long WorkbenchProject::Find(const std::string& name) const {
    for (size_t k = 0; k < tables.size(); ++k)
        if (tables[k]->name == name) return static_cast<long>(k);
    return -1;
}

Workbench* WorkbenchProject::Open(size_t k, std::string* message) {
    ServedTable& t = *tables[k];
    // The load of the atomic pointer answers the common case without a lock. The second check,
    // under opening, makes two threads that open the same table at once load it only once.
    if (Workbench* bench = t.bench.load()) return bench;
    std::lock_guard<std::mutex> once(t.opening);
    if (Workbench* bench = t.bench.load()) return bench;
    std::unique_ptr<Workbench> bench(new Workbench);
    // A failed load leaves the table closed, so a later Open tries again.
    if (bench->Load(t.files, message) != 0) return nullptr;
    t.owned = std::move(bench);
    t.bench = t.owned.get();
    return t.bench;
}

std::string WorkbenchProject::ProjectJson() {
    std::string out = "{\"folders\":";
    out += folders ? "true" : "false";
    out += ",\"source\":";
    AppendJsonUtf8(out, sourceRoot);
    out += ",\"translation\":";
    AppendJsonUtf8(out, translationRoot);
    out += ",\"tables\":[";
    TableStatistics total;
    size_t unsavedTotal = 0;
    for (size_t k = 0; k < tables.size(); ++k) {
        ServedTable& t = *tables[k];
        size_t unsaved = 0, entries;
        TableStatistics figures;
        ServedTable::Kind kind = t.kind;
        // The pointer is read before the lock. A closed table reports the figures and count that
        // CountAll or AddLoaded stored.
        Workbench* bench = t.bench.load();
        {
            std::lock_guard<std::mutex> hold(t.lock);
            if (bench) {
                t.figures = bench->Progress();
                t.entries = bench->Count();
                unsaved = bench->UnsavedCount();
                // written by its first save: a table of both folders from now on
                if (kind == ServedTable::kNew && !bench->Created()) kind = ServedTable::kPaired;
            }
            figures = t.figures;
            entries = t.entries;
        }
        total.Add(figures);
        unsavedTotal += unsaved;
        if (k) out += ',';
        out += "{\"name\":";
        AppendJsonUtf8(out, t.name);
        out += ",\"kind\":";
        out += kind == ServedTable::kPaired ? "\"paired\"" : kind == ServedTable::kNew ? "\"new\"" : "\"no-source\"";
        out += ",\"open\":";
        out += bench ? "true" : "false";
        out += ",\"entries\":" + std::to_string(entries) + ",\"unsaved\":" + std::to_string(unsaved);
        out += ",\"figures\":" + ProgressJson(figures) + '}';
    }
    out += "],\"unsaved\":" + std::to_string(unsavedTotal);
    return out + ",\"total\":" + ProgressJson(total) + '}';
}

// most caps the hits both per table and overall. A worker that finds a hit beyond most stops its
// table and sets cut. The merge then walks the tables in order. With most = 2 and table A holding
// 3 hits, A keeps 2 and is cut; B's hits are all dropped at the first check, and more is true.
std::string WorkbenchProject::SearchJson(const std::u16string& query, size_t most) {
    std::vector<std::vector<Hit>> found(tables.size());
    std::vector<char> cut(tables.size(), 0), unread(tables.size(), 0);
    RunOnWorkers(tables.size(), [&](size_t k) {
        ServedTable& t = *tables[k];
        Needle needle(query);
        std::vector<Hit>& hits = found[k];
        // Each entry: its position in the table, and its source where it has one.
        auto look = [&](size_t entry, uint32_t index, std::string_view name, const std::u16string_view* source,
                        std::u16string_view text) {
            // Returning false stops the scan of this table. A match in the source or in the text
            // alone is enough.
            if (!(source && needle.In(*source)) && !needle.In(text)) return true;
            if (hits.size() == most) {
                cut[k] = 1;
                return false;
            }
            hits.push_back({entry, index, NameToUtf8(name), source != nullptr,
                            source ? std::u16string(*source) : std::u16string(), std::u16string(text)});
            return true;
        };
        if (Workbench* bench = t.bench.load()) {
            // The lock is held for the whole scan, so the table's edits wait until it is done.
            std::lock_guard<std::mutex> hold(t.lock);
            for (size_t i = 0; i < bench->Count(); ++i) {
                std::u16string_view source = bench->SourceText(i);
                if (!look(i, bench->Index(i), bench->Name(i), bench->HasSource(i) ? &source : nullptr, bench->Text(i)))
                    break;
            }
            return;
        }
        // A table not open is read as it is on disk, for this search only.
        UnicodeTable source, translation;
        // A kNew table has no file yet; it is searched as its source, with each text being the
        // source itself.
        const bool hasSource = !t.files.source.empty(), hasTable = t.kind != ServedTable::kNew;
        if ((hasSource && LoadUnicodeTable(t.files.source.c_str(), source) != 0) ||
            (hasTable && LoadUnicodeTable(t.files.table.c_str(), translation) != 0)) {
            unread[k] = 1;
            return;
        }
        if (!hasTable) {
            // To be made from its source, filled with it.
            for (size_t i = 0; i < source.Count(); ++i) {
                std::u16string_view text = source.Text(i);
                if (!look(i, source.Index(i), source.Name(i), &text, text)) break;
            }
            return;
        }
        TablePairing pairing;
        // When the tables cannot be paired, this table gives no hits and is not listed as unread.
        if (hasSource && !PairTables(translation, source, pairing)) return;
        for (size_t i = 0; i < translation.Count(); ++i) {
            // inB gives translation entry i's position in the source, or -1 for none.
            const int32_t s = hasSource ? pairing.inB[i] : -1;
            std::u16string_view sourceText = s >= 0 ? source.Text(static_cast<size_t>(s)) : std::u16string_view();
            if (!look(i, translation.Index(i), translation.Name(i), s >= 0 ? &sourceText : nullptr,
                      translation.Text(i)))
                break;
        }
    });
    std::string out = "{\"hits\":[";
    size_t listed = 0;
    bool more = false;
    for (size_t k = 0; k < tables.size(); ++k) {
        // A cut table sets more even when the overall cap is never reached.
        more = more || cut[k];
        for (const Hit& hit : found[k]) {
            // The overall cap: hits beyond most in later tables are dropped and set more.
            if (listed == most) {
                more = true;
                break;
            }
            if (listed++) out += ',';
            out += "{\"table\":";
            AppendJsonUtf8(out, tables[k]->name);
            out += ",\"entry\":" + std::to_string(hit.entry) + ",\"index\":" + std::to_string(hit.index) +
                   ",\"name\":";
            AppendJsonUtf8(out, hit.name);
            out += ",\"source\":";
            if (hit.hasSource)
                AppendJsonString(out, hit.source);
            else
                out += "null";
            out += ",\"text\":";
            AppendJsonString(out, hit.text);
            out += '}';
        }
    }
    out += "],\"more\":";
    out += more ? "true" : "false";
    // Tables that could not be read for it (changed or gone since the start).
    out += ",\"unread\":[";
    bool first = true;
    // Listed in table order, by name, whatever hits the other tables gave.
    for (size_t k = 0; k < tables.size(); ++k) {
        if (!unread[k]) continue;
        if (!first) out += ',';
        first = false;
        AppendJsonUtf8(out, tables[k]->name);
    }
    return out + "]}";
}
