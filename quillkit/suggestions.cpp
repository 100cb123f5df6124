#include "quillkit/suggestions.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>

namespace {

const size_t kRun = 3;
const size_t kShort = 14;
// Queries handed to a thread at a time.
const size_t kChunk = 16;
// A query whose run lists hold more than a kDense-th of the memory's pairs
// counts densely.
const size_t kDense = 4;
const size_t kBuckets = 256;
// Token numbers: a character token is its code unit; a word of two or more
// characters gets a number from kFirstWord on, one the memory never saw from
// kUnseenWord on (it matches nothing there).
const uint32_t kFirstWord = 0x10000;
const uint32_t kUnseenWord = 0x80000000;

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

void FoldInto(std::u16string_view text, std::u16string& folded) {
    folded.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) folded[i] = Fold(text[i]);
}

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0xA0 || c == 0x3000; }

// Letters and digits of the scripts that write words: ASCII, Latin,
// Greek, Cyrillic and their full-width forms.
bool IsWordCharacter(char16_t c) {
    if (c < 0x80) return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (c >= 0xC0 && c <= 0x24F) return c != 0xD7 && c != 0xF7;
    if (c >= 0x370 && c <= 0x4FF) return true;
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

// Calls each(token) for the tokens of a text, in order.
template <typename Each>
void ForEachToken(std::u16string_view text, Each each) {
    for (size_t i = 0; i < text.size();) {
        if (IsSpace(text[i])) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (IsWordCharacter(text[i]))
            while (end < text.size() && IsWordCharacter(text[end])) ++end;
        each(text.substr(i, end - i));
        i = end;
    }
}

// The distinct keys of a folded text, sorted: its runs of three characters
// (a text of one or two characters is its own key, marked as such by the
// top bit), and for a short text its pairs too (marked by the next bit).
void KeysOf(std::u16string_view text, std::vector<uint64_t>& keys) {
    keys.clear();
    if (text.size() < kRun) {
        uint64_t key = uint64_t{1} << 63 | text.size();
        for (char16_t c : text) key = key << 16 | c;
        keys.push_back(key | uint64_t{1} << 63);
    }
    // Short texts share few runs of three even when close ("扉を開ける",
    // "扉を閉める": none), so they are also cut into pairs. A text within
    // reach of the threshold of one that short is shorter than kShort.
    if (text.size() < kShort)
        for (size_t i = 0; i + 2 <= text.size(); ++i)
            keys.push_back(uint64_t{1} << 62 | static_cast<uint64_t>(text[i]) << 16 | text[i + 1]);
    for (size_t i = 0; i + kRun <= text.size(); ++i)
        keys.push_back(static_cast<uint64_t>(text[i]) << 32 | static_cast<uint64_t>(text[i + 1]) << 16 | text[i + 2]);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// The longest common subsequence of a fixed sequence with others, a machine
// word of its positions at a time (the bit-vector method of Allison and Dix,
// as refined by Hyyro): |a| * |b| / 64 steps instead of |a| * |b|. The
// sequences are folded characters or token numbers.
template <typename T>
class CommonSubsequence {
public:
    explicit CommonSubsequence(const T* a, size_t size)
        : length_(size), words_((size + 63) / 64), distinct_(a, a + size) {
        std::sort(distinct_.begin(), distinct_.end());
        distinct_.erase(std::unique(distinct_.begin(), distinct_.end()), distinct_.end());
        masks_.assign(distinct_.size() * words_, 0);
        std::fill(std::begin(ascii_), std::end(ascii_), -1);
        for (size_t c = 0; c < distinct_.size() && distinct_[c] < 128; ++c)
            ascii_[distinct_[c]] = static_cast<int32_t>(c);
        for (size_t i = 0; i < size; ++i)
            masks_[Slot(a[i]) * words_ + i / 64] |= uint64_t{1} << (i % 64);
        v_.resize(words_);
    }

    size_t With(const T* b, size_t size) {
        if (words_ == 1) {  // the common case, a text of up to 64: one word
            uint64_t v = ~uint64_t{0};
            for (size_t j = 0; j < size; ++j) {
                size_t slot = Slot(b[j]);
                if (slot == kNone) continue;
                uint64_t u = v & masks_[slot];
                v = (v + u) | (v - u);
            }
            return length_ - static_cast<size_t>(__builtin_popcountll(v & Last()));
        }
        std::fill(v_.begin(), v_.end(), ~uint64_t{0});
        for (size_t j = 0; j < size; ++j) {
            size_t slot = Slot(b[j]);
            if (slot == kNone) continue;  // matches nothing: V stays
            const uint64_t* match = &masks_[slot * words_];
            uint64_t carry = 0;
            for (size_t k = 0; k < words_; ++k) {
                uint64_t v = v_[k], u = v & match[k];
                uint64_t sum = v + u;
                uint64_t carried = sum + carry;
                carry = (sum < v) || (carried < sum);
                v_[k] = carried | (v & ~u);
            }
        }
        size_t ones = 0;
        for (size_t k = 0; k < words_; ++k)
            ones += static_cast<size_t>(__builtin_popcountll(k + 1 == words_ ? v_[k] & Last() : v_[k]));
        return length_ - ones;
    }

private:
    static const size_t kNone = ~size_t{0};

    size_t Slot(T c) const {
        if (c < 128) return ascii_[c] < 0 ? kNone : static_cast<size_t>(ascii_[c]);
        auto at = std::lower_bound(distinct_.begin(), distinct_.end(), c);
        return at == distinct_.end() || *at != c ? kNone : static_cast<size_t>(at - distinct_.begin());
    }
    uint64_t Last() const { return length_ % 64 ? (uint64_t{1} << (length_ % 64)) - 1 : ~uint64_t{0}; }

    size_t length_, words_;
    std::vector<T> distinct_;      // the distinct elements of a, sorted
    std::vector<uint64_t> masks_;  // per element: where it stands in a
    std::vector<uint64_t> v_;
    int32_t ascii_[128];  // the slot of each element below 128, or -1
};

// Appends the token numbers of a folded text, numbering its new words.
void NumberTokens(std::u16string_view folded, std::unordered_map<std::u16string_view, uint32_t>& words,
                  std::vector<uint32_t>& tokens) {
    ForEachToken(folded, [&](std::u16string_view token) {
        tokens.push_back(token.size() == 1
                             ? token[0]
                             : words.emplace(token, kFirstWord + static_cast<uint32_t>(words.size())).first->second);
    });
}

// A token's bit in the signature of a text's tokens.
int SignatureBit(uint32_t token) { return static_cast<int>((token * uint64_t{0x9E3779B97F4A7C15}) >> 58); }

double Ratio(size_t common, size_t a, size_t b) { return a + b == 0 ? 1.0 : 2.0 * common / (a + b); }
// The share of the longer sequence kept: a token replaced costs what one
// added or removed costs.
double Kept(size_t common, size_t a, size_t b) { return a + b == 0 ? 1.0 : static_cast<double>(common) / std::max(a, b); }

}  // namespace

Similarity MeasureSimilarity(std::u16string_view a, std::u16string_view b) {
    std::u16string foldedA, foldedB;
    FoldInto(a, foldedA);
    FoldInto(b, foldedB);
    std::unordered_map<std::u16string_view, uint32_t> words;
    std::vector<uint32_t> tokensA, tokensB;
    NumberTokens(foldedA, words, tokensA);
    NumberTokens(foldedB, words, tokensB);
    Similarity similarity;
    similarity.characters =
        Ratio(CommonSubsequence<char16_t>(foldedA.data(), a.size()).With(foldedB.data(), b.size()), a.size(), b.size());
    similarity.tokens = Kept(CommonSubsequence<uint32_t>(tokensA.data(), tokensA.size()).With(tokensB.data(), tokensB.size()),
                             tokensA.size(), tokensB.size());
    return similarity;
}

double TextSimilarity(std::u16string_view a, std::u16string_view b) { return MeasureSimilarity(a, b).characters; }

bool SuggestionIndex::Add(std::u16string_view source, std::u16string_view translation, uint32_t origin) {
    if (translation.empty()) return true;
    try {
        exact_.emplace(source, static_cast<uint32_t>(pairs_.size()));
        pairs_.push_back({source, origin});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// A token number for each token of a folded text; a word the memory has not
// seen gets a number of its own.
void SuggestionIndex::TokensOf(std::u16string_view folded, std::vector<uint32_t>& tokens) const {
    tokens.clear();
    uint32_t unseen = kUnseenWord;
    ForEachToken(folded, [&](std::u16string_view token) {
        if (token.size() == 1) return tokens.push_back(token[0]);
        auto known = words_.find(token);
        tokens.push_back(known != words_.end() ? known->second : unseen++);
    });
}

bool SuggestionIndex::Build() {
    try {
        // Every text folded once, here, rather than at every comparison.
        size_t total = 0;
        for (const Pair& pair : pairs_) total += pair.source.size();
        folded_.clear();
        folded_.reserve(total);  // the words' views point into it
        textFrom_.assign(1, 0);
        tokens_.clear();
        tokenFrom_.assign(1, 0);
        signatures_.clear();
        words_.clear();
        for (const Pair& pair : pairs_) {
            for (char16_t c : pair.source) folded_ += Fold(c);
            textFrom_.push_back(static_cast<uint32_t>(folded_.size()));
            std::u16string_view folded(folded_.data() + textFrom_[textFrom_.size() - 2], pair.source.size());
            NumberTokens(folded, words_, tokens_);
            uint64_t signature = 0;
            for (size_t t = tokenFrom_.back(); t < tokens_.size(); ++t) signature |= uint64_t{1} << SignatureBit(tokens_[t]);
            signatures_.push_back(signature);
            tokenFrom_.push_back(static_cast<uint32_t>(tokens_.size()));
        }
        // The run lists by counting: each key numbered as first seen, the
        // numbers of every text noted, then each list filled in pair order.
        std::unordered_map<uint64_t, uint32_t> numbers;
        std::vector<uint32_t> noted, sizes, notedFrom(1, 0);
        std::vector<uint64_t> keys;
        for (uint32_t p = 0; p < pairs_.size(); ++p) {
            KeysOf(std::u16string_view(folded_.data() + textFrom_[p], textFrom_[p + 1] - textFrom_[p]), keys);
            for (uint64_t key : keys) {
                auto number = numbers.emplace(key, static_cast<uint32_t>(numbers.size())).first->second;
                if (number == sizes.size()) sizes.push_back(0);
                ++sizes[number];
                noted.push_back(number);
            }
            notedFrom.push_back(static_cast<uint32_t>(noted.size()));
        }
        keys_.assign(numbers.size(), 0);
        for (const auto& [key, number] : numbers) keys_[number] = key;
        std::vector<uint32_t> order(keys_.size());  // the numbers by key
        for (uint32_t n = 0; n < order.size(); ++n) order[n] = n;
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return keys_[x] < keys_[y]; });
        std::vector<uint32_t> next(keys_.size());  // per number: where its next pair goes
        from_.assign(1, 0);
        for (uint32_t n : order) {
            next[n] = from_.back();
            from_.push_back(from_.back() + sizes[n]);
        }
        std::sort(keys_.begin(), keys_.end());
        items_.resize(noted.size());
        for (uint32_t p = 0; p < pairs_.size(); ++p)
            for (uint32_t i = notedFrom[p]; i < notedFrom[p + 1]; ++i) items_[next[noted[i]]++] = p;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool SuggestionIndex::Suggest(std::u16string_view text, Suggestion& suggestion, SuggestionScratch& scratch) const {
    auto same = exact_.find(text);
    if (same != exact_.end()) {
        suggestion = {pairs_[same->second].origin, 1.0};
        return true;
    }
    if (text.empty()) return false;
    Gather(text, scratch);
    const std::u16string_view folded = scratch.folded;
    const std::vector<uint32_t>& tokens = scratch.tokens;
    // Highest bound first; each candidate measured only while its bound
    // can still beat the best so far (or equal it, added earlier), the
    // tokens, fewer, before the characters; no further once no bucket can.
    CommonSubsequence<char16_t> characters(folded.data(), folded.size());
    CommonSubsequence<uint32_t> words(tokens.data(), tokens.size());
    bool found = false;
    double best = 0;
    uint32_t bestPair = 0;
    auto beats = [&](double score, uint32_t p) {
        return !found || score > best || (score == best && p < bestPair);
    };
    for (size_t b = kBuckets; b-- > 0 && !(found && b + 1 < best * kBuckets);) {
        for (const auto& [bound, p] : scratch.byBound[b]) {
            if (!beats(bound, p)) continue;
            size_t length = textFrom_[p + 1] - textFrom_[p], count = tokenFrom_[p + 1] - tokenFrom_[p];
            double characterBound = Ratio(std::min(length, text.size()), length, text.size());
            Similarity similarity;
            similarity.tokens = Kept(words.With(tokens_.data() + tokenFrom_[p], count), count, tokens.size());
            if (!beats(Similarity{characterBound, similarity.tokens}.Score(), p)) continue;
            similarity.characters = Ratio(characters.With(folded_.data() + textFrom_[p], length), length, text.size());
            if (similarity.characters < kMinSimilarity || !beats(similarity.Score(), p)) continue;
            found = true;
            best = similarity.Score();
            bestPair = p;
        }
    }
    if (!found) return false;
    suggestion = {pairs_[bestPair].origin, best};
    return true;
}

bool SuggestionIndex::SuggestSeveral(std::u16string_view text, size_t most,
                                     const std::function<std::u16string_view(uint32_t)>& translationOf,
                                     std::vector<Suggestion>& suggestions, SuggestionScratch& scratch) const {
    suggestions.clear();
    if (text.empty() || most == 0) return false;
    Gather(text, scratch);
    const std::u16string_view folded = scratch.folded;
    const std::vector<uint32_t>& tokens = scratch.tokens;
    CommonSubsequence<char16_t> characters(folded.data(), folded.size());
    CommonSubsequence<uint32_t> words(tokens.data(), tokens.size());
    // The best so far, highest first (the pair added first among equals),
    // each with its pair and translation.
    struct Found {
        double score;
        uint32_t pair;
        std::u16string_view translation;
    };
    std::vector<Found> best;
    auto ahead = [](double score, uint32_t p, const Found& f) { return score > f.score || (score == f.score && p < f.pair); };
    // Whether a pair of this score could still take a place.
    auto beats = [&](double score, uint32_t p) { return best.size() < most || ahead(score, p, best.back()); };
    for (size_t b = kBuckets; b-- > 0 && !(best.size() == most && b + 1 < best.back().score * kBuckets);) {
        for (const auto& [bound, p] : scratch.byBound[b]) {
            if (!beats(bound, p)) continue;
            std::u16string_view translation = translationOf(pairs_[p].origin);
            if (translation.empty()) continue;
            size_t length = textFrom_[p + 1] - textFrom_[p], count = tokenFrom_[p + 1] - tokenFrom_[p];
            double characterBound = Ratio(std::min(length, text.size()), length, text.size());
            Similarity similarity;
            similarity.tokens = Kept(words.With(tokens_.data() + tokenFrom_[p], count), count, tokens.size());
            if (!beats(Similarity{characterBound, similarity.tokens}.Score(), p)) continue;
            similarity.characters = Ratio(characters.With(folded_.data() + textFrom_[p], length), length, text.size());
            const double score = similarity.Score();
            if (similarity.characters < kMinSimilarity || !beats(score, p)) continue;
            // One place per translation: the same words offered twice tell nothing more.
            auto twin = std::find_if(best.begin(), best.end(), [&](const Found& f) { return f.translation == translation; });
            if (twin != best.end()) {
                if (!ahead(score, p, *twin)) continue;
                best.erase(twin);
            }
            Found found{score, p, translation};
            best.insert(std::find_if(best.begin(), best.end(), [&](const Found& f) { return ahead(score, p, f); }), found);
            if (best.size() > most) best.pop_back();
        }
    }
    for (const Found& f : best) suggestions.push_back({pairs_[f.pair].origin, f.score});
    return !suggestions.empty();
}

// The candidates of a query into scratch.byBound, with the query folded and
// cut into tokens there: the pairs that share enough of its runs and whose
// length leaves the threshold within reach, by the bound of their score.
void SuggestionIndex::Gather(std::u16string_view text, SuggestionScratch& scratch) const {
    std::vector<uint32_t>& hits = scratch.hits;
    std::vector<uint32_t>& touched = scratch.touched;
    // The counts are left at zero by every query that ends; one that ran
    // out of memory may have left some.
    if (hits.size() != pairs_.size() || !scratch.clean) hits.assign(pairs_.size(), 0);
    scratch.clean = false;
    FoldInto(text, scratch.folded);
    const std::u16string_view folded = scratch.folded;
    std::vector<uint64_t>& keys = scratch.keys;
    KeysOf(folded, keys);
    // The query's tokens, and which of them each bit of a signature holds:
    // a token of the query can only be kept where the other text has its
    // bit, so the query's tokens of the common bits bound the tokens kept.
    std::vector<uint32_t>& tokens = scratch.tokens;
    TokensOf(folded, tokens);
    uint32_t perBit[64] = {};
    uint64_t querySignature = 0;
    for (uint32_t token : tokens) {
        ++perBit[SignatureBit(token)];
        querySignature |= uint64_t{1} << SignatureBit(token);
    }
    // Candidates: a quarter of the keys shared, and a length that leaves
    // the threshold within reach (2 * min / (|a| + |b|) bounds the ratio);
    // sorted by the bound of their score, from the lengths and the
    // signatures (a bucket per 1/kBuckets of it: a power of two, so that
    // comparing with bucket edges is exact).
    const size_t least = std::max<size_t>(1, keys.size() / 4);
    auto& byBound = scratch.byBound;
    byBound.resize(kBuckets);
    for (auto& bucket : byBound) bucket.clear();
    auto consider = [&](uint32_t p) {
        size_t length = textFrom_[p + 1] - textFrom_[p];
        double characterBound = Ratio(std::min(length, text.size()), length, text.size());
        if (hits[p] >= least && characterBound >= kMinSimilarity) {
            size_t count = tokenFrom_[p + 1] - tokenFrom_[p], tokensBound = 0;
            for (uint64_t common = signatures_[p] & querySignature; common; common &= common - 1)
                tokensBound += perBit[__builtin_ctzll(common)];
            double bound = Similarity{characterBound, Kept(std::min(tokensBound, count), count, tokens.size())}.Score();
            byBound[std::min(kBuckets - 1, static_cast<size_t>(bound * kBuckets))].push_back({bound, p});
        }
        hits[p] = 0;
    };
    auto& lists = scratch.lists;
    lists.clear();
    size_t postings = 0;
    for (uint64_t key : keys) {
        auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (at == keys_.end() || *at != key) continue;
        size_t k = at - keys_.begin();
        lists.push_back({from_[k], from_[k + 1]});
        postings += from_[k + 1] - from_[k];
    }
    // Lists that cover much of the memory are counted without noting which
    // pairs they touch, and every count read after: no branch per item.
    if (postings >= pairs_.size() / kDense) {
        for (const auto& list : lists)
            for (uint32_t i = list.first; i < list.second; ++i) ++hits[items_[i]];
        // Those with enough noted without a branch per pair, then considered.
        touched.resize(pairs_.size());
        size_t enough = 0;
        for (uint32_t p = 0; p < pairs_.size(); ++p) {
            touched[enough] = p;
            enough += hits[p] >= least;
        }
        for (size_t i = 0; i < enough; ++i) consider(touched[i]);
        std::fill(hits.begin(), hits.end(), 0);
    } else {
        touched.clear();
        for (const auto& list : lists)
            for (uint32_t i = list.first; i < list.second; ++i)
                if (hits[items_[i]]++ == 0) touched.push_back(items_[i]);
        for (uint32_t p : touched) consider(p);
    }
    scratch.clean = true;
}

bool SuggestionIndex::SuggestEach(const std::vector<std::u16string_view>& texts, std::vector<Suggestion>& suggestions,
                                  std::vector<char>& found, unsigned threads) const {
    try {
        suggestions.assign(texts.size(), Suggestion());
        found.assign(texts.size(), 0);
        if (threads == 0) threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
        threads = static_cast<unsigned>(std::min<size_t>(threads, (texts.size() + kChunk - 1) / kChunk));
        // Each query stands alone and writes only its own place: the results
        // do not depend on which thread takes which.
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&](SuggestionScratch* scratch) {
            try {
                for (size_t from; (from = next.fetch_add(kChunk)) < texts.size();)
                    for (size_t i = from; i < std::min(from + kChunk, texts.size()); ++i)
                        found[i] = Suggest(texts[i], suggestions[i], *scratch);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        };
        std::vector<SuggestionScratch> scratches(std::max(1u, threads));
        std::vector<std::thread> running;
        running.reserve(scratches.size());
        for (size_t t = 1; t < scratches.size(); ++t) {
            try {
                running.emplace_back(work, &scratches[t]);
            } catch (const std::system_error&) {
                break;  // no more threads to be had: the others share the work
            }
        }
        work(&scratches[0]);
        for (std::thread& thread : running) thread.join();
        return !failed;
    } catch (const std::bad_alloc&) {
        return false;
    }
}
