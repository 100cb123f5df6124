// What `quillkit serve` offers beside an entry's own text: the suggestions
// `merge` makes (the table's own translations of the same or a similar
// source, and each --tm memory's), and the concordance, a search of the
// sources, the translations and the memories for a phrase.
//
// The index holds every source of the table, translated or not, and every
// memory unit; a table entry's translation is read when a query reaches it.
// So an entry translated in the session is offered at once, and an entry not
// translated yet costs a query nothing but its place in the run lists. The
// index is built once (Prepare) and stands until the tables are read again
// (Forget): the sources do not change meanwhile.
//
// Threads are the caller's: Prepare needs only that no one reads the tables
// again meanwhile; the JSON calls read the translations, under the
// workbench's lock, and SuggestionsJson one at a time and not beside Prepare
// (it uses the index and its scratch space); ConcordanceJson reads only the
// workbench and the memories.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillkit/suggestions.h"
#include "quillkit/translation_memory.h"

class Workbench;

// The memories read once for a run, shared by the suggestions of every table.
using SharedMemories = std::shared_ptr<const std::vector<TranslationMemory>>;

class WorkbenchSuggestions {
public:
    // How many a query offers, and the concordance's bound of hits.
    static constexpr size_t kMostSuggestions = 3;
    static constexpr size_t kMostConcordanceHits = 500;

    void UseMemories(std::vector<TranslationMemory> memories) {
        memories_ = std::make_shared<const std::vector<TranslationMemory>>(std::move(memories));
    }
    void UseMemories(SharedMemories memories) {
        if (memories) memories_ = std::move(memories);
    }
    const std::vector<TranslationMemory>& Memories() const { return *memories_; }

    // Builds the index over the workbench's sources and the memories, unless
    // it stands; false when memory runs out (tried again at the next ask).
    bool Prepare(const Workbench& bench);
    // The workbench read its tables again: the index goes, built anew when asked.
    void Forget();

    // {"entry": N, "source": its source or null, "suggestions": [...]}, best
    // first, each {"score", "translation", "source"} and where it comes from:
    // {"entry", "index", "name"} of the table, or {"memory" (the file as
    // given), "tuid"}. The entry's own text is never among them. Prepared first.
    std::string SuggestionsJson(const Workbench& bench, size_t entry) const;

    // {"phrase", "hits": [...], "more": whether more were found than limit}:
    // the entries, then the memory units, whose source or translation holds
    // phrase (ASCII letters without case), in order, each with where the
    // phrase stands in them as [from, length] in UTF-16 code units:
    // {"entry", "index", "name", "source" (or null), "translation",
    // "inSource", "inTranslation"} or {"memory", "tuid", ...}. A text that is
    // no translation (empty, merge's filler) is not searched as one.
    std::string ConcordanceJson(const Workbench& bench, std::u16string_view phrase, size_t limit) const;

private:
    SharedMemories memories_ = std::make_shared<const std::vector<TranslationMemory>>();
    // Origins below entries_ are table entries; the others memory units.
    struct UnitAt {
        uint32_t memory, unit;
    };
    std::vector<UnitAt> units_;
    size_t entries_ = 0;
    SuggestionIndex index_;
    bool built_ = false;
    mutable SuggestionScratch scratch_;
};
