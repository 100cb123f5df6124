// The check across a whole table: one source text translated two ways, or
// two source texts translated the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/memory.h"

struct TranslatedText {
    std::u16string_view source, translation;
};

struct Inconsistency {
    size_t position;     // into the texts given
    std::string detail;  // UTF-8: the other text
};

// The entries compared, in order of position, with the hashes of their
// texts: made entry by entry (by pieces of a table on threads of their own,
// then appended in order) before the groups are looked for.
struct ComparedTexts {
    MemVector<uint32_t> positions;
    MemVector<uint64_t> sourceHashes, translationHashes;
    void Reserve(size_t count);
    // Leaves out an entry whose translation is empty or the source itself
    // (not translated yet).
    void Add(size_t position, const TranslatedText& text);
    void Append(const ComparedTexts& more);
};

// The entries that disagree with their group, in order of position: of the
// entries of one source text, those whose translation is not the one most
// of them have (or all of them, when none is had by more than any other);
// likewise of the entries of one translation, those whose source is not the
// one most of them translate. Sources that differ only in case, surrounding
// space or their final mark ("Save", "save.") count as one source. An entry
// is reported once for each of its two groups, naming the text most of the
// group has (or another one) and the size of the group. The result for an
// entry depends on its two groups alone. textAt gives an entry's texts by
// position (asked for the members of a group only); sideBySide looks at
// both sides at once on two threads, with the same result.
std::vector<Inconsistency> FindInconsistent(const ComparedTexts& compared,
                                            const std::function<TranslatedText(size_t)>& textAt, bool sideBySide);
std::vector<Inconsistency> FindInconsistent(const std::vector<TranslatedText>& texts);

// The same check kept up to date while entries change one at a time (the
// workbench): for each group (the entries of one source, the entries of one
// translation) the members of each variant of the other side, in order of
// position, so that a change costs the groups it touches and the entries
// whose details change there, not the size of a group or of the table.
// What it reports is what FindInconsistent reports for the same texts.
class InconsistencyIndex {
public:
    // textAt gives an entry's texts as they are now (asked for members only).
    void Reset(std::function<TranslatedText(size_t)> textAt);
    // Entry position takes part with text (left out as ComparedTexts::Add
    // leaves it out); then Report once all are in.
    void Add(size_t position, const TranslatedText& text);
    void Report();
    // Entry position's texts went from before to now (textAt gives now
    // already): appends the entries whose details changed, in order of
    // position, position among them when its own did.
    void Change(size_t position, const TranslatedText& before, const TranslatedText& now,
                std::vector<size_t>& changed);
    // An entry's details as FindInconsistent gives them, its source's group first.
    std::vector<std::string> Details(size_t position) const;

private:
    struct Variant {
        uint64_t hash;
        std::vector<uint32_t> members;  // in order of position
    };
    struct Group {
        uint32_t size = 0;
        std::vector<Variant> variants;
    };
    // What the details of a group's members depend on, besides each one's variant.
    struct Summary {
        uint32_t size = 0, variants = 0, most = 0;
        bool tie = false;
        size_t majority = 0, first = 0;      // variants: the one most have, f's
        uint32_t quoteA = 0, quoteB = 0;     // the members quoted
        bool operator==(const Summary& o) const {
            return size == o.size && variants == o.variants && most == o.most && tie == o.tie &&
                   quoteA == o.quoteA && quoteB == o.quoteB;
        }
    };
    using Groups = std::unordered_multimap<uint64_t, Group>;

    // Groups of one entry, most of a table's, kept flat (by open addressing):
    // the top of the key's hash and the entry. The others are in groups.
    struct Single {
        uint32_t hash;
        uint32_t position;  // UINT32_MAX: free
    };

    std::function<TranslatedText(size_t)> textAt;
    Groups groups[2];  // [0] by source, [1] by translation
    std::vector<Single> singles[2];
    size_t singleCount[2] = {0, 0};
    // per entry reported: the hash of its detail, which is made again when
    // asked for (a detail may quote a long text)
    std::unordered_map<uint32_t, size_t> details[2];
    size_t moving = SIZE_MAX;  // while it changes: this entry's texts are movingText
    TranslatedText movingText;

    TranslatedText TextOf(size_t position) const;
    const Group* Find(int side, const TranslatedText& text) const;
    Groups::iterator FindAt(int side, const TranslatedText& text);
    size_t VariantOf(int side, const Group& group, const TranslatedText& text) const;
    size_t FindSingle(int side, uint64_t hash, std::u16string_view key) const;
    void PutSingle(int side, uint64_t hash, uint32_t position);
    void DropSingle(int side, size_t slot);
    void Insert(int side, uint32_t position, const TranslatedText& text);
    void Erase(int side, uint32_t position, const TranslatedText& text);
    Summary Summarize(const Group& group) const;
    std::string Detail(int side, const Group& group, const Summary& summary, size_t variant) const;
    void Set(int side, uint32_t position, const std::string& detail, std::vector<size_t>& changed);
};
