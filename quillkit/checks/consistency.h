// The check across a whole table: one source text translated two ways, or
// two source texts translated the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TranslatedText {
    std::u16string_view source, translation;
};

struct Inconsistency {
    size_t position;     // into the texts given
    std::string detail;  // UTF-8: the other text
};

// The entries that disagree with another, in order of position. Entries
// whose translation is empty or the source itself are not compared (they
// are not translated yet); sources that differ only in case, surrounding
// space or their final mark ("Save", "save.") count as one source. Every
// entry of a disagreeing group is reported, each naming one other text.
std::vector<Inconsistency> FindInconsistent(const std::vector<TranslatedText>& texts);
