#include "quillkit/checks/consistency.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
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

// Eight units a step in two independent lanes: the hash of every text of a
// table must cost little.
uint64_t HashText(std::u16string_view text) {
    const uint64_t kMultiplier = 0x9E3779B97F4A7C15u;
    uint64_t first = text.size() * kMultiplier, second = ~first;
    auto mix = [&](uint64_t& lane, uint64_t word) {
        lane = (lane ^ word) * kMultiplier;
        lane ^= lane >> 32;
    };
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t words[2];
        std::memcpy(words, text.data() + i, sizeof words);
        mix(first, words[0]);
        mix(second, words[1]);
    }
    for (; i < text.size(); ++i) mix(first, text[i]);
    uint64_t hash = (first ^ (second << 29 | second >> 35)) * kMultiplier;
    return hash ^ (hash >> 29);
}

// The numbers 0..count-1 ordered by the top 32 bits of their hashes, equal
// ones in increasing order: three stable passes of a radix sort.
MemVector<uint32_t> OrderByHash(const MemVector<uint64_t>& hashes) {
    size_t count = hashes.size();
    MemVector<uint32_t> order(count), other(count);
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

// Groups the texts by one side and reports every member of a group whose
// members differ on the other side, naming a member that differs from it.
// The groups are runs of equal hashes once sorted: a million entries cost
// one radix sort, no allocation per entry.
void FindDisagreements(const std::function<TranslatedText(size_t)>& textAt, const ComparedTexts& compared,
                       bool bySource, std::vector<Inconsistency>& found) {
    const MemVector<uint32_t>& positions = compared.positions;
    const MemVector<uint64_t>& keyHashes = bySource ? compared.sourceHashes : compared.translationHashes;
    const MemVector<uint64_t>& otherHashes = bySource ? compared.translationHashes : compared.sourceHashes;
    auto key = [&](size_t n) {
        TranslatedText text = textAt(positions[n]);
        return bySource ? text.source : text.translation;
    };
    auto other = [&](size_t n) {
        TranslatedText text = textAt(positions[n]);
        return bySource ? text.translation : text.source;
    };
    auto differ = [&](size_t n, size_t m) {
        if (otherHashes[n] == otherHashes[m] && other(n) == other(m)) return false;
        return bySource || SourceKey(other(n)) != SourceKey(other(m));
    };
    MemVector<uint32_t> sorted = OrderByHash(keyHashes);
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

void ComparedTexts::Reserve(size_t count) {
    positions.reserve(count);
    sourceHashes.reserve(count);
    translationHashes.reserve(count);
}

void ComparedTexts::Add(size_t position, const TranslatedText& text) {
    if (text.source.empty() || text.translation.empty()) return;
    // the texts themselves compared only where their hashes agree
    const uint64_t source = HashText(text.source), translation = HashText(text.translation);
    if (source == translation && text.source == text.translation) return;
    positions.push_back(static_cast<uint32_t>(position));
    sourceHashes.push_back(source);
    translationHashes.push_back(translation);
}

void ComparedTexts::Append(const ComparedTexts& more) {
    positions.insert(positions.end(), more.positions.begin(), more.positions.end());
    sourceHashes.insert(sourceHashes.end(), more.sourceHashes.begin(), more.sourceHashes.end());
    translationHashes.insert(translationHashes.end(), more.translationHashes.begin(), more.translationHashes.end());
}

std::vector<Inconsistency> FindInconsistent(const ComparedTexts& compared,
                                            const std::function<TranslatedText(size_t)>& textAt, bool sideBySide) {
    std::vector<Inconsistency> found, byTranslation;
    auto translations = [&] { FindDisagreements(textAt, compared, false, byTranslation); };
    std::thread other;
    if (sideBySide) {
        try {
            other = std::thread(translations);
        } catch (const std::system_error&) {
            // no thread to be had: the translations' side is looked at below, on this one
        }
    }
    // The thread is joined whatever happens here, then a failure goes on.
    std::exception_ptr failure;
    try {
        FindDisagreements(textAt, compared, true, found);
    } catch (...) {
        failure = std::current_exception();
    }
    if (other.joinable()) other.join(); else if (!failure) translations();
    if (failure) std::rethrow_exception(failure);
    found.insert(found.end(), std::make_move_iterator(byTranslation.begin()),
                 std::make_move_iterator(byTranslation.end()));
    std::stable_sort(found.begin(), found.end(),
                     [](const Inconsistency& a, const Inconsistency& b) { return a.position < b.position; });
    return found;
}

std::vector<Inconsistency> FindInconsistent(const std::vector<TranslatedText>& texts) {
    ComparedTexts compared;
    for (size_t i = 0; i < texts.size(); ++i) compared.Add(i, texts[i]);
    return FindInconsistent(compared, [&](size_t i) { return texts[i]; }, false);
}
