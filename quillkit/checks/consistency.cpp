#include "quillkit/checks/consistency.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "quillkit/checks/characters.h"

using namespace checks;

namespace {

// "Save", " save " and "Save." are one source for the second question.
std::u16string SourceKey(std::u16string_view source) {
    size_t start = 0, end = source.size();
    while (start < end && IsSpaceChar(source[start])) ++start;
    while (end > start && (IsSpaceChar(source[end - 1]) || EndMark(source.substr(end - 1, 1)) != Mark::None)) --end;
    std::u16string key(source.substr(start, end - start));
    for (char16_t& c : key) c = AsciiLower(c);
    return key;
}

// Four units a step: the hash of every text of a table must cost little.
uint64_t HashText(std::u16string_view text) {
    const uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    uint64_t hash = text.size() * kMultiplier;
    size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        hash = (hash ^ word) * kMultiplier;
        hash ^= hash >> 32;
    }
    for (; i < text.size(); ++i) hash = (hash ^ text[i]) * kMultiplier;
    return hash ^ (hash >> 29);
}

// The numbers 0..count-1 ordered by the top 32 bits of their hashes, equal
// ones in increasing order: three stable passes of a radix sort.
std::vector<uint32_t> OrderByHash(const std::vector<uint64_t>& hashes) {
    size_t count = hashes.size();
    std::vector<uint32_t> order(count), other(count);
    for (uint32_t n = 0; n < count; ++n) order[n] = n;
    for (int shift = 32; shift < 64; shift += 11) {
        const int bits = std::min(11, 64 - shift);
        std::vector<uint32_t> starts((size_t(1) << bits) + 1);
        auto digit = [&](uint32_t n) { return (hashes[n] >> shift) & ((uint64_t(1) << bits) - 1); };
        for (uint32_t n : order) ++starts[digit(n) + 1];
        for (size_t d = 1; d < starts.size(); ++d) starts[d] += starts[d - 1];
        for (uint32_t n : order) other[starts[digit(n)]++] = n;
        order.swap(other);
    }
    return order;
}

// The texts compared, and the hashes of both sides of each.
struct Compared {
    std::vector<size_t> positions;
    std::vector<uint64_t> sourceHashes, translationHashes;
};

// Groups the texts by one side and reports every member of a group whose
// members differ on the other side, naming a member that differs from it.
// The groups are runs of equal hashes once sorted: a million entries cost
// one radix sort, no allocation per entry.
void FindDisagreements(const std::vector<TranslatedText>& texts, const Compared& compared, bool bySource,
                       std::vector<Inconsistency>& found) {
    const std::vector<size_t>& positions = compared.positions;
    const std::vector<uint64_t>& keyHashes = bySource ? compared.sourceHashes : compared.translationHashes;
    const std::vector<uint64_t>& otherHashes = bySource ? compared.translationHashes : compared.sourceHashes;
    auto key = [&](size_t n) { return bySource ? texts[positions[n]].source : texts[positions[n]].translation; };
    auto other = [&](size_t n) { return bySource ? texts[positions[n]].translation : texts[positions[n]].source; };
    auto differ = [&](size_t n, size_t m) {
        if (otherHashes[n] == otherHashes[m] && other(n) == other(m)) return false;
        return bySource || SourceKey(other(n)) != SourceKey(other(m));
    };
    std::vector<uint32_t> sorted = OrderByHash(keyHashes);
    auto top = [&](size_t k) { return keyHashes[sorted[k]] >> 32; };
    const char* label = bySource ? "同じ原文に別の訳: " : "同じ訳の別の原文: ";
    std::vector<uint32_t> group;
    for (size_t run = 0; run < sorted.size();) {
        size_t end = run + 1;
        while (end < sorted.size() && top(end) == top(run)) ++end;
        // within a run of equal hashes: the members whose key is the first's, in order
        for (size_t start = run; end - start >= 2 && start < end;) {
            group.clear();
            uint32_t f = sorted[start];
            size_t next = end;
            for (size_t k = start; k < end; ++k) {
                uint32_t n = sorted[k];
                if (n == UINT32_MAX) continue;
                if (n == f || (keyHashes[n] == keyHashes[f] && key(n) == key(f))) {
                    group.push_back(n);
                    sorted[k] = UINT32_MAX;  // taken
                } else if (next == end) {
                    next = k;
                }
            }
            uint32_t differing = UINT32_MAX;
            for (uint32_t n : group)
                if (n != f && differ(n, f)) {
                    differing = n;
                    break;
                }
            if (differing != UINT32_MAX) {
                for (uint32_t n : group) {
                    Inconsistency problem{positions[n], label};
                    AppendQuoted(other(n == f || !differ(n, f) ? differing : f), problem.detail);
                    found.push_back(std::move(problem));
                }
            }
            start = next;
        }
        run = end;
    }
}

}  // namespace

std::vector<Inconsistency> FindInconsistent(const std::vector<TranslatedText>& texts) {
    Compared compared;
    compared.positions.reserve(texts.size());
    compared.sourceHashes.reserve(texts.size());
    compared.translationHashes.reserve(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const TranslatedText& text = texts[i];
        if (text.source.empty() || text.translation.empty() || text.source == text.translation) continue;
        compared.positions.push_back(i);
        compared.sourceHashes.push_back(HashText(text.source));
        compared.translationHashes.push_back(HashText(text.translation));
    }
    std::vector<Inconsistency> found;
    FindDisagreements(texts, compared, true, found);
    FindDisagreements(texts, compared, false, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Inconsistency& a, const Inconsistency& b) { return a.position < b.position; });
    return found;
}
