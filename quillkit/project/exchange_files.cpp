/*
 * WithExtension swaps a name's extension, and FindCaseClash finds two names that differ only in
 * ASCII letter case.
 */
#include "quillkit/project/exchange_files.h"

#include <algorithm>

namespace {

std::string Folded(const std::string& name) {
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

}  // namespace

std::string WithExtension(const std::string& name, const std::string& extension) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    // A dot directly after the slash starts a hidden name, not an extension: "ui/.keep" gives
    // "ui/.keep.po", while "ui/menu.stf" gives "ui/menu.po".
    const bool has = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    return (has ? name.substr(0, dot) : name) + extension;
}

bool FindCaseClash(const std::vector<std::string>& names, size_t& first, size_t& second) {
    std::vector<std::pair<std::string, size_t>> folded;
    folded.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) folded.push_back({Folded(names[i]), i});
    // Sorting puts names with the same folded form next to each other. The first adjacent pair
    // found is reported, with its two positions put in order.
    std::sort(folded.begin(), folded.end());
    for (size_t i = 1; i < folded.size(); ++i) {
        if (folded[i].first != folded[i - 1].first) continue;
        first = std::min(folded[i - 1].second, folded[i].second);
        second = std::max(folded[i - 1].second, folded[i].second);
        return true;
    }
    return false;
}
