#include "quillkit/checks/consistency.h"

#include <algorithm>
#include <unordered_map>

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

// Groups the texts by one side and reports every member of a group whose
// members differ on the other side, naming a member that differs from it.
void FindDisagreements(const std::vector<TranslatedText>& texts, const std::vector<size_t>& compared, bool bySource,
                       std::vector<Inconsistency>& found) {
    auto key = [&](size_t i) { return bySource ? texts[i].source : texts[i].translation; };
    auto other = [&](size_t i) { return bySource ? texts[i].translation : texts[i].source; };
    auto differ = [&](size_t i, size_t j) {
        return other(i) != other(j) && (bySource || SourceKey(other(i)) != SourceKey(other(j)));
    };
    std::unordered_map<std::u16string_view, size_t> first;
    first.reserve(compared.size());
    std::vector<size_t> groupFirst(compared.size());
    const size_t kNone = static_cast<size_t>(-1);
    std::vector<size_t> firstDiffering(texts.size(), kNone);  // by the group's first member
    bool any = false;
    for (size_t n = 0; n < compared.size(); ++n) {
        size_t i = compared[n];
        size_t f = groupFirst[n] = first.emplace(key(i), i).first->second;
        if (f != i && firstDiffering[f] == kNone && differ(i, f)) {
            firstDiffering[f] = i;
            any = true;
        }
    }
    if (!any) return;
    const char* label = bySource ? "同じ原文に別の訳: " : "同じ訳の別の原文: ";
    for (size_t n = 0; n < compared.size(); ++n) {
        size_t i = compared[n], f = groupFirst[n];
        if (firstDiffering[f] == kNone) continue;
        Inconsistency problem{i, label};
        AppendQuoted(other(i == f || !differ(i, f) ? firstDiffering[f] : f), problem.detail);
        found.push_back(std::move(problem));
    }
}

}  // namespace

std::vector<Inconsistency> FindInconsistent(const std::vector<TranslatedText>& texts) {
    std::vector<size_t> compared;
    for (size_t i = 0; i < texts.size(); ++i) {
        const TranslatedText& text = texts[i];
        if (!text.source.empty() && !text.translation.empty() && text.source != text.translation) compared.push_back(i);
    }
    std::vector<Inconsistency> found;
    FindDisagreements(texts, compared, true, found);
    FindDisagreements(texts, compared, false, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Inconsistency& a, const Inconsistency& b) { return a.position < b.position; });
    return found;
}
