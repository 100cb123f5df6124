#include "quillkit/suggestions.h"

#include <algorithm>
#include <new>

namespace {

const size_t kRun = 3;
const size_t kShort = 14;

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// The distinct keys of a text, sorted: its runs of three characters (a text
// of one or two characters is its own key, marked as such by the top bit),
// and for a short text its pairs too (marked by the next bit).
void KeysOf(std::u16string_view text, std::vector<uint64_t>& keys) {
    keys.clear();
    if (text.size() < kRun) {
        uint64_t key = uint64_t{1} << 63 | text.size();
        for (char16_t c : text) key = key << 16 | Fold(c);
        keys.push_back(key | uint64_t{1} << 63);
    }
    // Short texts share few runs of three even when close ("扉を開ける",
    // "扉を閉める": none), so they are also cut into pairs. A text within
    // reach of the threshold of one that short is shorter than kShort.
    if (text.size() < kShort)
        for (size_t i = 0; i + 2 <= text.size(); ++i)
            keys.push_back(uint64_t{1} << 62 | static_cast<uint64_t>(Fold(text[i])) << 16 | Fold(text[i + 1]));
    for (size_t i = 0; i + kRun <= text.size(); ++i)
        keys.push_back(static_cast<uint64_t>(Fold(text[i])) << 32 | static_cast<uint64_t>(Fold(text[i + 1])) << 16 |
                       Fold(text[i + 2]));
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
        std::fill(std::begin(ascii_), std::end(ascii_), -1);
        for (size_t c = 0; c < chars_.size() && chars_[c] < 128; ++c) ascii_[chars_[c]] = static_cast<int32_t>(c);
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
            size_t slot;
            if (c < 128) {
                if (ascii_[c] < 0) continue;  // matches nothing: V stays
                slot = static_cast<size_t>(ascii_[c]);
            } else {
                auto at = std::lower_bound(chars_.begin(), chars_.end(), c);
                if (at == chars_.end() || *at != c) continue;
                slot = static_cast<size_t>(at - chars_.begin());
            }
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
    int32_t ascii_[128];  // the slot of each ASCII character, or -1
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
        // (key, pair) for every distinct key of every text, sorted by key.
        std::vector<std::pair<uint64_t, uint32_t>> all;
        std::vector<uint64_t> keys;
        for (uint32_t p = 0; p < pairs_.size(); ++p) {
            KeysOf(pairs_[p].source, keys);
            for (uint64_t key : keys) all.push_back({key, p});
        }
        std::sort(all.begin(), all.end());
        keys_.clear();
        from_.clear();
        items_.resize(all.size());
        for (size_t i = 0; i < all.size(); ++i) {
            if (keys_.empty() || keys_.back() != all[i].first) {
                keys_.push_back(all[i].first);
                from_.push_back(static_cast<uint32_t>(i));
            }
            items_[i] = all[i].second;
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
    std::vector<uint64_t> keys;
    KeysOf(text, keys);
    std::vector<uint32_t> touched;
    for (uint64_t key : keys) {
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
