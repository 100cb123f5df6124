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

// "Save", " save " and "Save." are one source for the second question: the
// text without the space around it and its final marks, in any case.
std::u16string_view SourceCore(std::u16string_view source) {
    size_t start = 0, end = source.size();
    while (start < end && IsSpaceChar(source[start])) ++start;
    while (end > start && (IsSpaceChar(source[end - 1]) || EndMark(source.substr(end - 1, 1)) != Mark::None)) --end;
    return source.substr(start, end - start);
}

bool SameSource(std::u16string_view a, std::u16string_view b) {
    a = SourceCore(a);
    b = SourceCore(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

uint64_t SourceHash(std::u16string_view source) {
    uint64_t hash = 1469598103934665603u;
    for (char16_t c : SourceCore(source)) hash = (hash ^ AsciiLower(c)) * 1099511628211u;
    return hash;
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

// What an entry that disagrees with its group is told: the text quoted, the
// group's size, and how many share the text most have (or, tied, how many
// variants there are).
std::string DetailText(bool bySource, std::u16string_view quoted, size_t size, size_t count, bool tie) {
    const char* whose = bySource ? " (同じ原文の " : " (同じ訳の ";
    const char* what = bySource ? "訳" : "原文";
    std::string detail = bySource ? "同じ原文に別の訳: " : "同じ訳の別の原文: ";
    AppendQuoted(quoted, detail);
    if (!tie)
        detail += whose + std::to_string(size) + " 件中 " + std::to_string(count) + " 件がこの" + what + ")";
    else
        detail += whose + std::to_string(size) + " 件に " + std::to_string(count) + " 通りの" + what + "、多数の" + what +
                  "なし)";
    return detail;
}

// Groups the texts by one side; where the members of a group differ on the
// other side, reports the members whose other text is not the one most of
// them share, or every member when no text is shared by more than any other.
// The groups are runs of equal hashes once sorted: a million entries cost
// one radix sort, no allocation per entry; a group is looked at closer only
// when its members differ.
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
    auto same = [&](size_t n, size_t m) {
        if (otherHashes[n] == otherHashes[m] && other(n) == other(m)) return true;
        return !bySource && SameSource(other(n), other(m));
    };
    MemVector<uint32_t> sorted = OrderByHash(keyHashes);
    auto top = [&](size_t k) { return keyHashes[sorted[k]] >> 32; };
    // kept from group to group: the members (numbers into compared, in
    // order of position) and, for a group that differs, each one's variant
    std::vector<uint32_t> group;
    struct Member {
        uint64_t hash;
        uint32_t at;  // into group
    };
    std::vector<Member> members;
    std::vector<uint32_t> variantOf, variantCount;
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
            start = next;
            uint32_t differing = UINT32_MAX;
            for (uint32_t n : group)
                if (n != f && !same(n, f)) {
                    differing = n;
                    break;
                }
            if (differing == UINT32_MAX) continue;
            // The variants of the other text: members by the hash of what
            // counts as one text, then split by the texts themselves.
            members.clear();
            for (uint32_t at = 0; at < group.size(); ++at)
                members.push_back({bySource ? otherHashes[group[at]] : SourceHash(other(group[at])), at});
            std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
                return a.hash != b.hash ? a.hash < b.hash : a.at < b.at;
            });
            variantOf.assign(group.size(), UINT32_MAX);
            variantCount.clear();
            for (size_t k = 0; k < members.size();) {
                size_t equal = k + 1;
                while (equal < members.size() && members[equal].hash == members[k].hash) ++equal;
                for (size_t a = k; a < equal; ++a) {
                    if (variantOf[members[a].at] != UINT32_MAX) continue;
                    const uint32_t variant = static_cast<uint32_t>(variantCount.size());
                    variantCount.push_back(0);
                    for (size_t b = a; b < equal; ++b) {
                        if (variantOf[members[b].at] != UINT32_MAX ||
                            (b != a && !same(group[members[a].at], group[members[b].at])))
                            continue;
                        variantOf[members[b].at] = variant;
                        ++variantCount[variant];
                    }
                }
                k = equal;
            }
            // the variant most members share, if one is shared by more than any other
            uint32_t most = 0;
            bool tie = false;
            for (uint32_t v = 1; v < variantCount.size(); ++v) {
                if (variantCount[v] > variantCount[most]) {
                    most = v;
                    tie = false;
                } else if (variantCount[v] == variantCount[most]) {
                    tie = true;
                }
            }
            uint32_t mostAt = 0;  // its first member
            while (variantOf[mostAt] != most) ++mostAt;
            for (uint32_t at = 0; at < group.size(); ++at) {
                if (!tie && variantOf[at] == most) continue;
                // when tied, the first member that differs from this one
                std::u16string_view quoted = !tie ? other(group[mostAt]) : other(variantOf[at] == variantOf[0] ? differing : f);
                found.push_back({positions[group[at]],
                                 DetailText(bySource, quoted, group.size(), tie ? variantCount.size() : variantCount[most], tie)});
            }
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

namespace {
bool Included(const TranslatedText& text) {
    return !text.source.empty() && !text.translation.empty() && text.source != text.translation;
}
// side 0: groups of one source, variants by translation; side 1: groups of
// one translation, variants by source (as one whatever its case and marks)
std::u16string_view KeyOf(int side, const TranslatedText& text) { return side == 0 ? text.source : text.translation; }
std::u16string_view OtherOf(int side, const TranslatedText& text) { return side == 0 ? text.translation : text.source; }
uint64_t VariantHash(int side, const TranslatedText& text) {
    return side == 0 ? HashText(text.translation) : SourceHash(text.source);
}
bool SameVariant(int side, const TranslatedText& a, const TranslatedText& b) {
    return side == 0 ? a.translation == b.translation : SameSource(a.source, b.source);
}
}  // namespace

void InconsistencyIndex::Reset(std::function<TranslatedText(size_t)> at) {
    textAt = std::move(at);
    for (int side = 0; side < 2; ++side) {
        Groups().swap(groups[side]);
        std::vector<Single>().swap(singles[side]);
        singleCount[side] = 0;
        std::unordered_map<uint32_t, size_t>().swap(details[side]);
    }
    moving = SIZE_MAX;
}

TranslatedText InconsistencyIndex::TextOf(size_t position) const {
    return position == moving ? movingText : textAt(position);
}

InconsistencyIndex::Groups::iterator InconsistencyIndex::FindAt(int side, const TranslatedText& text) {
    auto range = groups[side].equal_range(HashText(KeyOf(side, text)));
    for (auto it = range.first; it != range.second; ++it)
        if (KeyOf(side, TextOf(it->second.variants[0].members[0])) == KeyOf(side, text)) return it;
    return groups[side].end();
}

const InconsistencyIndex::Group* InconsistencyIndex::Find(int side, const TranslatedText& text) const {
    auto range = groups[side].equal_range(HashText(KeyOf(side, text)));
    for (auto it = range.first; it != range.second; ++it)
        if (KeyOf(side, TextOf(it->second.variants[0].members[0])) == KeyOf(side, text)) return &it->second;
    return nullptr;
}

size_t InconsistencyIndex::VariantOf(int side, const Group& group, const TranslatedText& text) const {
    const uint64_t hash = VariantHash(side, text);
    for (size_t v = 0; v < group.variants.size(); ++v)
        if (group.variants[v].hash == hash && SameVariant(side, TextOf(group.variants[v].members[0]), text)) return v;
    return SIZE_MAX;
}

size_t InconsistencyIndex::FindSingle(int side, uint64_t hash, std::u16string_view key) const {
    const std::vector<Single>& table = singles[side];
    if (table.empty()) return SIZE_MAX;
    const size_t mask = table.size() - 1;
    const uint32_t top = static_cast<uint32_t>(hash >> 32);
    for (size_t at = top & mask; table[at].position != UINT32_MAX; at = (at + 1) & mask)
        if (table[at].hash == top && KeyOf(side, TextOf(table[at].position)) == key) return at;
    return SIZE_MAX;
}

void InconsistencyIndex::PutSingle(int side, uint64_t hash, uint32_t position) {
    std::vector<Single>& table = singles[side];
    if ((singleCount[side] + 1) * 2 > table.size()) {
        // twice the room, at most half full
        std::vector<Single> larger(std::max<size_t>(16, table.size() * 2), Single{0, UINT32_MAX});
        const size_t mask = larger.size() - 1;
        for (const Single& single : table) {
            if (single.position == UINT32_MAX) continue;
            size_t at = single.hash & mask;
            while (larger[at].position != UINT32_MAX) at = (at + 1) & mask;
            larger[at] = single;
        }
        table.swap(larger);
    }
    const size_t mask = table.size() - 1;
    const uint32_t top = static_cast<uint32_t>(hash >> 32);
    size_t at = top & mask;
    while (table[at].position != UINT32_MAX) at = (at + 1) & mask;
    table[at] = {top, position};
    ++singleCount[side];
}

void InconsistencyIndex::DropSingle(int side, size_t slot) {
    // the ones after it that would no longer be found move back into the hole
    std::vector<Single>& table = singles[side];
    const size_t mask = table.size() - 1;
    size_t hole = slot;
    for (size_t at = (hole + 1) & mask; table[at].position != UINT32_MAX; at = (at + 1) & mask) {
        const size_t home = table[at].hash & mask;
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            table[hole] = table[at];
            hole = at;
        }
    }
    table[hole].position = UINT32_MAX;
    --singleCount[side];
}

void InconsistencyIndex::Insert(int side, uint32_t position, const TranslatedText& text) {
    auto it = FindAt(side, text);
    if (it == groups[side].end()) {
        // alone, or the second of a group
        const uint64_t hash = HashText(KeyOf(side, text));
        const size_t slot = FindSingle(side, hash, KeyOf(side, text));
        if (slot == SIZE_MAX) {
            PutSingle(side, hash, position);
            return;
        }
        const uint32_t first = singles[side][slot].position;
        DropSingle(side, slot);
        it = groups[side].emplace(hash, Group());
        it->second.variants.push_back({VariantHash(side, TextOf(first)), {first}});
        it->second.size = 1;
    }
    Group& group = it->second;
    size_t v = group.variants.empty() ? SIZE_MAX : VariantOf(side, group, text);
    if (v == SIZE_MAX) {
        group.variants.push_back({VariantHash(side, text), {}});
        v = group.variants.size() - 1;
    }
    std::vector<uint32_t>& members = group.variants[v].members;
    members.insert(std::lower_bound(members.begin(), members.end(), position), position);
    ++group.size;
}

void InconsistencyIndex::Erase(int side, uint32_t position, const TranslatedText& text) {
    auto it = FindAt(side, text);
    if (it == groups[side].end()) {
        const size_t slot = FindSingle(side, HashText(KeyOf(side, text)), KeyOf(side, text));
        if (slot != SIZE_MAX && singles[side][slot].position == position) DropSingle(side, slot);
        return;
    }
    Group& group = it->second;
    size_t v = VariantOf(side, group, text);
    if (v == SIZE_MAX) return;
    std::vector<uint32_t>& members = group.variants[v].members;
    auto at = std::lower_bound(members.begin(), members.end(), position);
    if (at == members.end() || *at != position) return;
    members.erase(at);
    --group.size;
    if (members.empty()) {
        if (v + 1 != group.variants.size()) group.variants[v] = std::move(group.variants.back());
        group.variants.pop_back();
    }
    if (group.size == 1) {
        // one left: alone again
        const uint32_t last = group.variants[0].members[0];
        const uint64_t hash = it->first;
        groups[side].erase(it);
        PutSingle(side, hash, last);
    }
}

InconsistencyIndex::Summary InconsistencyIndex::Summarize(const Group& group) const {
    Summary s;
    s.size = group.size;
    s.variants = static_cast<uint32_t>(group.variants.size());
    s.quoteA = s.quoteB = UINT32_MAX;
    size_t ties = 0;
    for (size_t v = 0; v < group.variants.size(); ++v) {
        const uint32_t count = static_cast<uint32_t>(group.variants[v].members.size());
        if (count > s.most) {
            s.most = count;
            s.majority = v;
            ties = 1;
        } else if (count == s.most) {
            ++ties;
        }
        if (group.variants[v].members[0] < group.variants[s.first].members[0]) s.first = v;
    }
    s.tie = ties > 1;
    if (!s.tie) {
        s.quoteA = group.variants[s.majority].members[0];
        s.most = static_cast<uint32_t>(group.variants[s.majority].members.size());
    } else {
        // the group's first member, and the first of another variant than its
        s.quoteA = group.variants[s.first].members[0];
        for (size_t v = 0; v < group.variants.size(); ++v)
            if (v != s.first) s.quoteB = std::min(s.quoteB, group.variants[v].members[0]);
        s.most = 0;
    }
    return s;
}

std::string InconsistencyIndex::Detail(int side, const Group& group, const Summary& s, size_t variant) const {
    if (group.variants.size() < 2 || (!s.tie && variant == s.majority)) return std::string();
    const uint32_t quoted = !s.tie || variant != s.first ? s.quoteA : s.quoteB;
    return DetailText(side == 0, OtherOf(side, TextOf(quoted)), s.size, s.tie ? s.variants : s.most, s.tie);
}

void InconsistencyIndex::Set(int side, uint32_t position, const std::string& detail, std::vector<size_t>& changed) {
    auto it = details[side].find(position);
    const size_t hash = std::hash<std::string>()(detail);
    if (it == details[side].end() ? detail.empty() : !detail.empty() && it->second == hash) return;
    if (detail.empty())
        details[side].erase(it);
    else if (it == details[side].end())
        details[side].emplace(position, hash);
    else
        it->second = hash;
    changed.push_back(position);
}

void InconsistencyIndex::Add(size_t position, const TranslatedText& text) {
    if (!Included(text)) return;
    for (int side = 0; side < 2; ++side) Insert(side, static_cast<uint32_t>(position), text);
}

void InconsistencyIndex::Report() {
    for (int side = 0; side < 2; ++side) {
        for (const auto& entry : groups[side]) {
            const Group& group = entry.second;
            if (group.variants.size() < 2) continue;
            const Summary s = Summarize(group);
            for (size_t v = 0; v < group.variants.size(); ++v) {
                if (!s.tie && v == s.majority) continue;
                const size_t hash = std::hash<std::string>()(Detail(side, group, s, v));
                for (uint32_t m : group.variants[v].members) details[side][m] = hash;
            }
        }
    }
}

void InconsistencyIndex::Change(size_t position, const TranslatedText& before, const TranslatedText& now,
                                std::vector<size_t>& changed) {
    const uint32_t p = static_cast<uint32_t>(position);
    const bool was = Included(before), is = Included(now);
    const size_t from = changed.size();
    for (int side = 0; side < 2; ++side) {
        // The groups p leaves and joins (one, when its key stays), as they were.
        struct Touched {
            TranslatedText key;
            bool existed = false;
            Summary summary;
            uint32_t anchor = UINT32_MAX;  // a member other than p of the variant most had
            uint32_t other = UINT32_MAX;   // of a group of two, the member other than p
        };
        Touched touched[2];
        size_t count = 0;
        if (was) touched[count++].key = before;
        if (is && !(was && KeyOf(side, before) == KeyOf(side, now))) touched[count++].key = now;
        moving = p;
        movingText = before;
        for (size_t k = 0; k < count; ++k) {
            const Group* group = Find(side, touched[k].key);
            if (!group) continue;
            touched[k].existed = true;
            touched[k].summary = Summarize(*group);
            if (group->size == 2)
                for (const Variant& variant : group->variants)
                    for (uint32_t m : variant.members)
                        if (m != p) touched[k].other = m;
            if (!touched[k].summary.tie)
                for (uint32_t m : group->variants[touched[k].summary.majority].members)
                    if (m != p) {
                        touched[k].anchor = m;
                        break;
                    }
        }
        if (was) Erase(side, p, before);
        movingText = now;
        if (is) Insert(side, p, now);
        moving = SIZE_MAX;
        // Those whose details may have changed: none but p while what the
        // details say is the same and does not quote p; otherwise the
        // members reported before or now.
        for (size_t k = 0; k < count; ++k) {
            const Group* group = Find(side, touched[k].key);
            if (!group) {
                // p left a group of two: the other one is alone now
                if (touched[k].other != UINT32_MAX) Set(side, touched[k].other, std::string(), changed);
                continue;
            }
            const Summary s = Summarize(*group), &was_ = touched[k].summary;
            if (touched[k].existed && s == was_ && s.quoteA != p && s.quoteB != p && was_.quoteA != p && was_.quoteB != p)
                continue;
            for (size_t v = 0; v < group->variants.size(); ++v) {
                const std::vector<uint32_t>& members = group->variants[v].members;
                const uint32_t anchor = touched[k].anchor;
                if (touched[k].existed && !was_.tie && !s.tie && v == s.majority && anchor != UINT32_MAX &&
                    std::binary_search(members.begin(), members.end(), anchor))
                    continue;  // the variant most have, before and now: none of it reported
                const std::string detail = Detail(side, *group, s, v);
                for (uint32_t m : members)
                    if (m != p) Set(side, m, detail, changed);
            }
        }
        std::string own;
        const Group* group = is ? Find(side, now) : nullptr;
        if (group) own = Detail(side, *group, Summarize(*group), VariantOf(side, *group, now));
        Set(side, p, own, changed);
    }
    std::sort(changed.begin() + from, changed.end());
    changed.erase(std::unique(changed.begin() + from, changed.end()), changed.end());
}

std::vector<std::string> InconsistencyIndex::Details(size_t position) const {
    std::vector<std::string> out;
    for (int side = 0; side < 2; ++side) {
        if (!details[side].count(static_cast<uint32_t>(position))) continue;
        const TranslatedText text = textAt(position);
        if (const Group* group = Find(side, text)) {
            std::string detail = Detail(side, *group, Summarize(*group), VariantOf(side, *group, text));
            if (!detail.empty()) out.push_back(std::move(detail));
        }
    }
    return out;
}
