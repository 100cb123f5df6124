// Suggestions for a text that has no translation yet: the translation made
// for the same text under another name, or for the most similar text.
//
// Similarity is measured twice:
// - over characters: 2 * L / (|a| + |b|), L the length of the longest common
//   subsequence of the two texts in UTF-16 code units, ASCII letters
//   compared without case: 1 for equal texts, 0 for texts without a common
//   character, 0.95 for one character changed in a sentence of twenty;
// - over tokens: L / max(|a|, |b|) in tokens, the share of the longer
//   text's tokens kept in order, so that a word replaced costs what a word
//   added or removed costs. A run of letters and digits (Latin, Greek,
//   Cyrillic, full-width Latin) is one token, any other character but a
//   space its own token, so Japanese is measured by its characters here too.
// A suggestion needs a character similarity of at least kMinSimilarity, the
// threshold msgmerge uses for its own fuzzy matches, so that every
// suggestion msgmerge would make stays possible. Among those, the highest
// score wins: the mean of the two similarities. Characters alone rank a
// sentence that kept most letters over one that kept most words ("Attack
// next end light.": "Attack no shield light." 0.80 against "Old next end
// light." 0.78); with the words (3/5 against 4/5) the second wins, 0.79 to
// 0.70. For Japanese the two measures nearly agree. The score is what a
// report shows; it can be below kMinSimilarity where the characters are
// close and the words are not ("Goodbye", "Bye": 0.6 and 0, so 0.3).
//
// Index: every text of the memory is cut into its distinct runs of three
// characters (a shorter text is its own run; a text shorter than fourteen
// characters into its pairs as well), and each run lists the texts it
// occurs in. A query counts, over its own runs, how many each text shares,
// and keeps the texts that share at least a quarter of its runs and whose
// length could reach the threshold. Each of those has a bound of its score:
// 2 * min / (|a| + |b|) for the characters, and for the tokens the query's
// tokens whose bit is set in the other text's 64-bit signature of tokens.
// They are measured by that bound, highest first, the tokens before the
// characters, and only while the bound can still beat the best so far. So a
// query costs the length of the lists of its runs and a few comparisons,
// not the size of the memory. Every text is folded and cut into tokens
// once, at Build.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

constexpr double kMinSimilarity = 0.6;

struct Similarity {
    double characters = 0;
    double tokens = 0;
    // The ranking score: the mean of the two.
    double Score() const { return (characters + tokens) / 2; }
};

// Both similarities as above; 1 for two empty texts.
Similarity MeasureSimilarity(std::u16string_view a, std::u16string_view b);

// The character similarity alone (the threshold's measure).
double TextSimilarity(std::u16string_view a, std::u16string_view b);

struct Suggestion {
    uint32_t origin = 0;  // the caller's number of the pair it comes from
    double score = 0;     // the ranking score; 1 for the same text
};

// What one query needs besides the index: one per thread that suggests,
// each on cache lines of its own (a query writes its vectors' ends often).
class alignas(64) SuggestionScratch {
    friend class SuggestionIndex;
    std::vector<uint32_t> hits;  // per pair
    bool clean = true;           // hits all zero
    std::vector<uint32_t> touched, tokens;
    std::vector<uint64_t> keys;
    std::vector<std::pair<uint32_t, uint32_t>> lists;  // of the run lists to walk: from, to
    std::vector<std::vector<std::pair<double, uint32_t>>> byBound;  // candidates: bound of the score, pair
    std::u16string folded;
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
    // added), else the highest score among the pairs whose character
    // similarity is at least kMinSimilarity (the one added first among
    // equals). False when there is none. With a scratch of its own, each
    // thread may suggest at once; without, one thread at a time.
    bool Suggest(std::u16string_view text, Suggestion& suggestion, SuggestionScratch& scratch) const;
    bool Suggest(std::u16string_view text, Suggestion& suggestion) const { return Suggest(text, suggestion, scratch_); }

    // Up to most suggestions for text, best first (the pair added first
    // among equals), each with a character similarity of at least
    // kMinSimilarity. A pair's translation is translationOf(its origin),
    // asked only for the pairs within reach: empty leaves the pair out, and
    // of pairs with the same translation only the best is offered. So the
    // translations may change after Build (a table being edited), and Add
    // may be given any translation that is not empty for a pair to ask
    // about later. The same text scores 1 whatever its case. False when
    // there is none.
    bool SuggestSeveral(std::u16string_view text, size_t most,
                        const std::function<std::u16string_view(uint32_t)>& translationOf,
                        std::vector<Suggestion>& suggestions, SuggestionScratch& scratch) const;

    // Suggest for every text, on up to threads threads (0: one per
    // processor); found[i] says whether suggestions[i] is one. The results
    // are those of Suggest, whatever the number of threads. False when
    // memory runs out.
    bool SuggestEach(const std::vector<std::u16string_view>& texts, std::vector<Suggestion>& suggestions,
                     std::vector<char>& found, unsigned threads = 0) const;

    size_t Count() const { return pairs_.size(); }

private:
    struct Pair {
        std::u16string_view source;
        uint32_t origin;
    };
    void TokensOf(std::u16string_view folded, std::vector<uint32_t>& tokens) const;
    void Gather(std::u16string_view text, SuggestionScratch& scratch) const;

    std::vector<Pair> pairs_;
    std::unordered_map<std::u16string_view, uint32_t> exact_;  // text -> its first pair
    // Run lists: the pairs of run keys_[k] are items_[from_[k] .. from_[k + 1]).
    std::vector<uint64_t> keys_;
    std::vector<uint32_t> from_;
    std::vector<uint32_t> items_;
    // Pair p folded is folded_[textFrom_[p] .. textFrom_[p + 1]), its tokens
    // tokens_[tokenFrom_[p] .. tokenFrom_[p + 1]).
    std::u16string folded_;
    std::vector<uint32_t> textFrom_, tokens_, tokenFrom_;
    std::vector<uint64_t> signatures_;  // per pair: a bit for each of its tokens
    std::unordered_map<std::u16string_view, uint32_t> words_;  // folded word -> its token
    mutable SuggestionScratch scratch_;
};
