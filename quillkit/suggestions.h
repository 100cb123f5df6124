// Suggestions for a text that has no translation yet: the translation made
// for the same text under another name, or for the most similar text.
//
// Similarity: 2 * L / (|a| + |b|), where L is the length of the longest
// common subsequence of the two texts in UTF-16 code units, ASCII letters
// compared without case. It is 1 for equal texts and 0 for texts without a
// common character; one character changed in a sentence of twenty gives
// 0.95. The measure works alike for Japanese (where every character
// carries meaning) and for English (where a changed word changes a few
// characters). A suggestion needs at least kMinSimilarity, the threshold
// gettext's msgmerge uses for its own fuzzy matches, so that every
// suggestion msgmerge would make is offered here too.
//
// Index: every text of the memory is cut into its distinct runs of three
// characters (a shorter text is its own run; a text shorter than fourteen
// characters into its pairs as well), and each run lists the texts
// it occurs in. A query counts, over its own runs, how many each text
// shares, and measures only the texts that share at least a quarter of its
// runs and whose length could reach the threshold, most shared first. So a
// query costs the length of the lists of its runs, not the size of the
// memory.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr double kMinSimilarity = 0.6;

// 2 * L / (|a| + |b|) as above; 1 for two empty texts.
double TextSimilarity(std::u16string_view a, std::u16string_view b);

struct Suggestion {
    uint32_t origin = 0;  // the caller's number of the pair it comes from
    double score = 0;     // 1 for the same text
};

// The memory of translations the suggestions come from. The texts are
// views: they must outlive the index.
class SuggestionIndex {
public:
    // Adds one text and its translation; origin is the caller's number for
    // it. A pair without translation is left out. Build before Suggest.
    // False when memory runs out (the index is then unusable).
    bool Add(std::u16string_view source, std::u16string_view translation, uint32_t origin);
    bool Build();

    // The best suggestion for text: a pair with the same text (the first one
    // added), else the most similar with at least kMinSimilarity (the one
    // added first among equals). False when there is none.
    bool Suggest(std::u16string_view text, Suggestion& suggestion) const;

    size_t Count() const { return pairs_.size(); }

private:
    struct Pair {
        std::u16string_view source;
        uint32_t origin;
    };
    std::vector<Pair> pairs_;
    std::unordered_map<std::u16string_view, uint32_t> exact_;  // text -> its first pair
    // Run lists: the pairs of run keys_[k] are items_[from_[k] .. from_[k + 1]).
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> from_;
    std::vector<uint32_t> items_;
    mutable std::vector<uint32_t> hits_;  // per pair, while a query runs (so Suggest is for one thread)
};
