// The check across a whole table: one source text translated two ways, or
// two source texts translated the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
