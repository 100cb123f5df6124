#include "quillkit/suggestions.h"

#include <algorithm>
#include <new>

namespace {

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The distinct bigram keys of a text, sorted.
void BigramsOf(std::u16string_view text, std::vector<uint32_t>& keys) {
    keys.clear();
    if (text.size() == 1) keys.push_back(Fold(text[0]));
    for (size_t i = 0; i + 1 < text.size(); ++i)
        keys.push_back(static_cast<uint32_t>(Fold(text[i])) << 16 | Fold(text[i + 1]));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

// The longest common subsequence of a fixed text with others, a machine word
// of the text's positions at a time (the bit-vector method of Allison and
// Dix, as refined by Hyyro): |a| * |b| / 64 steps instead of |a| * |b|.
class CommonSubsequence {
public:
    explicit CommonSubsequence(std::u16string_view a) : length_(a.size()), words_((a.size() + 63) / 64) {
        for (size_t i = 0; i < a.size(); ++i) chars_.push_back(Fold(a[i]));
        std::sort(chars_.begin(), chars_.end());
        chars_.erase(std::unique(chars_.begin(), chars_.end()), chars_.end());
        masks_.assign(chars_.size() * words_, 0);
        for (size_t i = 0; i < a.size(); ++i) {
            size_t c = std::lower_bound(chars_.begin(), chars_.end(), Fold(a[i])) - chars_.begin();
            masks_[c * words_ + i / 64] |= uint64_t{1} << (i % 64);
        }
        v_.resize(words_);
    }

    size_t With(std::u16string_view b) {
        std::fill(v_.begin(), v_.end(), ~uint64_t{0});
        for (char16_t raw : b) {
            char16_t c = Fold(raw);
            auto at = std::lower_bound(chars_.begin(), chars_.end(), c);
            if (at == chars_.end() || *at != c) continue;  // matches nothing: V stays
            const uint64_t* match = &masks_[(at - chars_.begin()) * words_];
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
        for (size_t k = 0; k < words_; ++k) {
            uint64_t v = v_[k];
            if (k + 1 == words_ && length_ % 64) v &= (uint64_t{1} << (length_ % 64)) - 1;
            ones += static_cast<size_t>(__builtin_popcountll(v));
        }
        return length_ - ones;
    }

private:
    size_t length_, words_;
    std::vector<char16_t> chars_;  // the distinct characters of a
    std::vector<uint64_t> masks_;  // per character: where it stands in a
    std::vector<uint64_t> v_;
};

double Ratio(size_t common, size_t a, size_t b) { return a + b == 0 ? 1.0 : 2.0 * common / (a + b); }

}  // namespace

double TextSimilarity(std::u16string_view a, std::u16string_view b) {
    if (a.empty() || b.empty()) return a.size() == b.size() ? 1.0 : 0.0;
    return Ratio(CommonSubsequence(a).With(b), a.size(), b.size());
}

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

bool SuggestionIndex::Build() {
    try {
        // (key, pair) for every distinct bigram of every text, sorted by key.
        std::vector<uint64_t> all;
        std::vector<uint32_t> keys;
        for (uint32_t p = 0; p < pairs_.size(); ++p) {
            BigramsOf(pairs_[p].source, keys);
            for (uint32_t key : keys) all.push_back(static_cast<uint64_t>(key) << 32 | p);
        }
        std::sort(all.begin(), all.end());
        keys_.clear();
        from_.clear();
        items_.resize(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            uint32_t key = static_cast<uint32_t>(all[i] >> 32);
            if (keys_.empty() || keys_.back() != key) {
                keys_.push_back(key);
                from_.push_back(static_cast<uint32_t>(i));
            }
            items_[i] = static_cast<uint32_t>(all[i]);
        }
        from_.push_back(static_cast<uint32_t>(all.size()));
        hits_.assign(pairs_.size(), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool SuggestionIndex::Suggest(std::u16string_view text, Suggestion& suggestion) const {
    auto same = exact_.find(text);
    if (same != exact_.end()) {
        suggestion = {pairs_[same->second].origin, 1.0};
        return true;
    }
    if (text.empty()) return false;
    std::vector<uint32_t> keys;
    BigramsOf(text, keys);
    std::vector<uint32_t> touched;
    for (uint32_t key : keys) {
        auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (at == keys_.end() || *at != key) continue;
        size_t k = at - keys_.begin();
        for (uint32_t i = from_[k]; i < from_[k + 1]; ++i) {
            uint32_t p = items_[i];
            if (hits_[p]++ == 0) touched.push_back(p);
        }
    }
    // Candidates: a quarter of the pairs shared, and a length that leaves
    // the threshold within reach (2 * min / (|a| + |b|) bounds the ratio).
    const size_t least = std::max<size_t>(1, keys.size() / 4);
    std::vector<std::pair<uint32_t, uint32_t>> candidates;  // (hits, pair)
    for (uint32_t p : touched) {
        size_t other = pairs_[p].source.size();
        if (hits_[p] >= least && Ratio(std::min(other, text.size()), other, text.size()) >= kMinSimilarity)
            candidates.push_back({hits_[p], p});
        hits_[p] = 0;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& x, const auto& y) { return x.first != y.first ? x.first > y.first : x.second < y.second; });
    CommonSubsequence common(text);
    double best = 0;
    uint32_t bestPair = 0;
    for (const auto& candidate : candidates) {
        std::u16string_view other = pairs_[candidate.second].source;
        double bound = Ratio(std::min(other.size(), text.size()), other.size(), text.size());
        if (bound < kMinSimilarity || bound < best) continue;
        double score = Ratio(common.With(other), other.size(), text.size());
        if (score > best || (score == best && candidate.second < bestPair)) {
            best = score;
            bestPair = candidate.second;
        }
    }
    if (best < kMinSimilarity) return false;
    suggestion = {pairs_[bestPair].origin, best};
    return true;
}
