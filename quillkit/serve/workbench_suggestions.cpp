/*
 * Builds and queries one table's suggestion index and answers concordance searches, both as JSON
 * text. Prepare feeds each non-empty entry source, then every memory unit, into a SuggestionIndex,
 * numbering memory units from entries_ upward and keeping units_ to map those numbers back to a
 * memory and unit. SuggestionsJson turns each found origin into text through translationOf, so
 * table translations are read at query time. ConcordanceJson does not use the index: it scans
 * entries, then memory units, in order. Prepare must succeed before SuggestionsJson offers
 * anything, and Forget clears the index so the next Prepare builds it again.
 */
#include "quillkit/serve/workbench_suggestions.h"

#include <cstdio>
#include <new>

#include "quillkit/serve/page_text.h"
#include "quillkit/serve/workbench.h"
#include "quillkit/text_forms.h"

namespace {

// Only ASCII capitals are lowered, for example 'Q' (0x51) becomes 'q' (0x71); any other character
// is compared as it stands.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Appends [from, length] of every place where folded (the phrase, folded)
// stands in text, the places not overlapping; false for none.
bool AppendPlaces(std::u16string_view text, std::u16string_view folded, std::string& out) {
    bool any = false;
    out += '[';
    // The size test comes first so that the unsigned subtraction cannot wrap when the phrase is
    // longer than the text.
    for (size_t at = 0; folded.size() <= text.size() && at <= text.size() - folded.size();) {
        size_t k = 0;
        while (k < folded.size() && Fold(text[at + k]) == folded[k]) ++k;
        if (k < folded.size()) {
            ++at;
            continue;
        }
        if (any) out += ',';
        any = true;
        out += '[' + std::to_string(at) + ',' + std::to_string(folded.size()) + ']';
        // Jumping past the match keeps places from overlapping: "aa" in "aaaa" gives
        // [[0,2],[2,2]], not three places.
        at += folded.size();
    }
    out += ']';
    return any;
}

// Reads folded[0], so the phrase must not be empty; ConcordanceJson tests this before any call.
bool Holds(std::u16string_view text, std::u16string_view folded) {
    if (folded.size() > text.size()) return false;
    for (size_t at = 0; at <= text.size() - folded.size(); ++at) {
        if (Fold(text[at]) != folded[0]) continue;
        size_t k = 1;
        while (k < folded.size() && Fold(text[at + k]) == folded[k]) ++k;
        if (k == folded.size()) return true;
    }
    return false;
}

// Four decimals: a score of 0.87654 is written as 0.8765.
void AppendScore(double score, std::string& out) {
    char text[32];
    snprintf(text, sizeof text, "%.4f", score);
    out += text;
}

}  // namespace

bool WorkbenchSuggestions::Prepare(const Workbench& bench) {
    if (built_) return true;
    try {
        index_ = SuggestionIndex();
        units_.clear();
        entries_ = bench.Count();
        // Every source, translated or not: the translation is read when a
        // query reaches it (the index only needs to be told it is there).
        for (size_t i = 0; i < entries_; ++i) {
            std::u16string_view source;
            // The source is passed as its own translation because Add drops a pair whose
            // translation is empty. The entry's real translation is looked up through
            // translationOf when a query reaches it.
            if (bench.SourceText(i, &source) && !source.empty() &&
                !index_.Add(source, source, static_cast<uint32_t>(i)))
                return false;
        }
        // The memories after the table's own: among equals the table's wins, as in merge.
        for (uint32_t m = 0; m < Memories().size(); ++m)
            for (uint32_t u = 0; u < Memories()[m].Count(); ++u) {
                const MemoryUnit unit = Memories()[m].At(u);
                units_.push_back({m, u});
                // Memory origins follow the entries: with 10 entries, the first unit gets origin
                // 10, which is units_[0].
                if (!index_.Add(unit.source, unit.target, static_cast<uint32_t>(entries_ + units_.size() - 1)))
                    return false;
            }
        // On any false return built_ stays false, so the next Prepare resets index_ and units_ and
        // starts again.
        if (!index_.Build()) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    built_ = true;
    return true;
}

void WorkbenchSuggestions::Forget() {
    built_ = false;
    index_ = SuggestionIndex();
    units_.clear();
    entries_ = 0;
}

std::string WorkbenchSuggestions::SuggestionsJson(const Workbench& bench, size_t entry) const {
    std::string out = "{\"entry\":" + std::to_string(entry) + ",\"source\":";
    std::u16string_view source;
    // An entry without a source yields a null source and an empty list.
    if (!bench.SourceText(entry, &source)) return out + "null,\"suggestions\":[]}";
    AppendJsonString(out, source);
    out += ",\"suggestions\":[";
    auto translationOf = [&](uint32_t origin) -> std::u16string_view {
        // Origins at or above entries_ index units_ by their offset past the entries.
        if (origin >= entries_) {
            const UnitAt at = units_[origin - entries_];
            return Memories()[at.memory].At(at.unit).target;
        }
        // The entry's own text is what the translator is changing, not a suggestion.
        if (origin == entry || bench.HoldsNoTranslation(origin)) return std::u16string_view();
        return bench.Text(origin);
    };
    std::vector<Suggestion> found;
    // Before a successful Prepare, found stays empty and the reply lists no suggestions.
    if (built_) index_.SuggestSeveral(source, kMostSuggestions, translationOf, found, scratch_);
    for (size_t k = 0; k < found.size(); ++k) {
        const Suggestion& s = found[k];
        if (k) out += ',';
        out += "{\"score\":";
        AppendScore(s.score, out);
        out += ",\"translation\":";
        AppendJsonString(out, translationOf(s.origin));
        out += ",\"source\":";
        if (s.origin < entries_) {
            std::u16string_view from;
            bench.SourceText(s.origin, &from);
            AppendJsonString(out, from);
            // "entry" is the entry's position in the workbench; "index" is whatever bench.Index
            // reports for it.
            out += ",\"entry\":" + std::to_string(s.origin) + ",\"index\":" + std::to_string(bench.Index(s.origin));
            out += ",\"name\":";
            AppendJsonUtf8(out, NameToUtf8(bench.Name(s.origin)));
        } else {
            const UnitAt at = units_[s.origin - entries_];
            const MemoryUnit unit = Memories()[at.memory].At(at.unit);
            AppendJsonString(out, unit.source);
            out += ",\"memory\":";
            AppendJsonUtf8(out, Memories()[at.memory].File());
            out += ",\"tuid\":";
            AppendJsonUtf8(out, NameToUtf8(unit.name));
        }
        out += '}';
    }
    return out + "]}";
}

std::string WorkbenchSuggestions::ConcordanceJson(const Workbench& bench, std::u16string_view phrase,
                                                  size_t limit) const {
    std::u16string folded(phrase);
    for (char16_t& c : folded) c = Fold(c);
    std::string out = "{\"phrase\":";
    AppendJsonString(out, phrase);
    out += ",\"hits\":[";
    size_t hits = 0;
    bool more = false;
    // One hit: the texts with the places of the phrase in each.
    auto hit = [&](std::u16string_view source, bool hasSource, std::u16string_view translation, bool translated,
                   const std::string& origin) {
        // Both callers test first, but the test is made again here to decide which of the two
        // place lists to fill.
        const bool inSource = hasSource && Holds(source, folded);
        const bool inTranslation = translated && Holds(translation, folded);
        if (!inSource && !inTranslation) return true;
        // Once limit hits are written, the next match only sets more and returns false. That stops
        // both loops through going: with limit 500, the 501st match ends the search.
        if (hits == limit) {
            more = true;
            return false;
        }
        if (hits++) out += ',';
        out += '{' + origin + ",\"source\":";
        if (hasSource)
            AppendJsonString(out, source);
        else
            out += "null";
        out += ",\"translation\":";
        AppendJsonString(out, translated ? translation : std::u16string_view());
        out += ",\"inSource\":";
        if (inSource)
            AppendPlaces(source, folded, out);
        else
            out += "[]";
        out += ",\"inTranslation\":";
        if (inTranslation)
            AppendPlaces(translation, folded, out);
        else
            out += "[]";
        out += '}';
        return true;
    };
    // An empty phrase gives no hits and more false, and keeps Holds from reading an empty phrase.
    if (!folded.empty()) {
        bool going = true;
        for (size_t i = 0; going && i < bench.Count(); ++i) {
            std::u16string_view source;
            const bool hasSource = bench.SourceText(i, &source);
            // An entry that holds no translation has its text left out of the search; only its
            // source is searched.
            const bool translated = !bench.HoldsNoTranslation(i);
            if (!(hasSource && Holds(source, folded)) && !(translated && Holds(bench.Text(i), folded))) continue;
            std::string origin = "\"entry\":" + std::to_string(i) + ",\"index\":" + std::to_string(bench.Index(i)) +
                                 ",\"name\":";
            AppendJsonUtf8(origin, NameToUtf8(bench.Name(i)));
            going = hit(source, hasSource, bench.Text(i), translated, origin);
        }
        // After a stop, going is false, so each remaining memory's inner loop ends at once.
        for (const TranslationMemory& memory : Memories()) {
            for (size_t u = 0; going && u < memory.Count(); ++u) {
                const MemoryUnit unit = memory.At(u);
                if (!Holds(unit.source, folded) && !Holds(unit.target, folded)) continue;
                std::string origin = "\"memory\":";
                AppendJsonUtf8(origin, memory.File());
                origin += ",\"tuid\":";
                AppendJsonUtf8(origin, NameToUtf8(unit.name));
                going = hit(unit.source, true, unit.target, true, origin);
            }
        }
    }
    // more is true only when a match turned up past the limit.
    out += "],\"more\":";
    out += more ? "true" : "false";
    return out + '}';
}
