#include "quillkit/checks/consistency.h"

#include <algorithm>
#include <cstdint>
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

uint64_t HashText(std::u16string_view text) {
    uint64_t hash = 0xCBF29CE484222325u ^ text.size();
    for (char16_t c : text) hash = (hash ^ c) * 0x100000001B3u;
    return hash ^ (hash >> 29);
}

// The texts compared, and the hashes of both sides of each.
struct Compared {
    std::vector<size_t> positions;
    std::vector<uint64_t> sourceHashes, translationHashes;
};

// Groups the texts by one side and reports every member of a group whose
// members differ on the other side, naming a member that differs from it.
// The groups are runs of equal hashes once sorted: a million entries cost
// one sort, no allocation per entry.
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
    struct Keyed {
        uint64_t hash;
        uint32_t n;
        bool operator<(const Keyed& o) const { return hash != o.hash ? hash < o.hash : n < o.n; }
    };
    std::vector<Keyed> sorted(positions.size());
    for (uint32_t n = 0; n < positions.size(); ++n) sorted[n] = {keyHashes[n], n};
    std::sort(sorted.begin(), sorted.end());
    const char* label = bySource ? "同じ原文に別の訳: " : "同じ訳の別の原文: ";
    std::vector<uint32_t> group;
    for (size_t run = 0; run < sorted.size();) {
        size_t end = run + 1;
        while (end < sorted.size() && sorted[end].hash == sorted[run].hash) ++end;
        // within a run of equal hashes: the members whose key is the first's, in order
        for (size_t start = run; end - start >= 2 && start < end;) {
            group.clear();
            uint32_t f = sorted[start].n;
            size_t next = end;
            for (size_t k = start; k < end; ++k) {
                uint32_t n = sorted[k].n;
                if (n == UINT32_MAX) continue;
                if (n == f || key(n) == key(f)) {
                    group.push_back(n);
                    sorted[k].n = UINT32_MAX;  // taken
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
