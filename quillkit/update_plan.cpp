#include "quillkit/update_plan.h"

#include <new>

#include "quillkit/suggestions.h"

namespace {

struct Origin {
    uint32_t index;
    std::string_view name;
    std::u16string_view source, translation;
};

}  // namespace

bool PlanUpdate(const UnicodeTable& fresh, const UnicodeTable& translation, const UnicodeTable* old,
                const ReviewFile& review, bool suggest, UpdatePlan& plan) {
    try {
        plan = UpdatePlan();
        TablePairing toTranslation, toOld, oldToTranslation;
        if (!PairTables(fresh, translation, toTranslation)) return false;
        if (old && !PairTables(fresh, *old, toOld)) return false;
        plan.entries.resize(fresh.Count());
        bool anyToSuggest = false;
        for (size_t i = 0; i < fresh.Count(); ++i) {
            UpdateEntry& e = plan.entries[i];
            const UnicodeEntry entry = fresh.Entry(i);
            e.translation = toTranslation.inB[i];
            std::u16string_view before = entry.text;
            if (old && toOld.inB[i] >= 0) before = old->Text(toOld.inB[i]);
            const ReviewRecord* record = review.Find(entry.index, entry.name);
            if (e.translation < 0) {
                e.status = UpdateStatus::New;
            } else if (record && record->source == entry.text) {
                e.status = record->mark == ReviewMark::Reviewed ? UpdateStatus::Kept : UpdateStatus::Changed;
                if (before != entry.text) e.oldSource = before;
            } else if (record) {
                e.status = UpdateStatus::Changed;  // marked for another source: it changed since
                e.oldSource = record->source;
            } else if (before != entry.text) {
                e.status = UpdateStatus::Changed;
                e.oldSource = before;
            } else {
                e.status = UpdateStatus::Kept;
            }
            ++(e.status == UpdateStatus::Kept ? plan.kept : e.status == UpdateStatus::New ? plan.added : plan.changed);
            anyToSuggest = anyToSuggest || e.status != UpdateStatus::Kept;
        }
        for (int32_t partner : toTranslation.inA)
            if (partner < 0) ++plan.dropped;
        if (!suggest || !anyToSuggest) return true;
        if (old && !PairTables(*old, translation, oldToTranslation)) return false;

        // The memory: what each translation was made for. A translation equal
        // to its source (left untranslated) teaches nothing.
        std::vector<Origin> origins;
        SuggestionIndex memory;
        auto remember = [&](const UnicodeEntry& source, std::u16string_view target) {
            if (target == source.text) return true;
            origins.push_back({source.index, source.name, source.text, target});
            return memory.Add(source.text, target, static_cast<uint32_t>(origins.size() - 1));
        };
        if (old) {
            for (size_t j = 0; j < old->Count(); ++j)
                if (oldToTranslation.inB[j] >= 0 && !remember(old->Entry(j), translation.Text(oldToTranslation.inB[j])))
                    return false;
        } else {
            for (size_t i = 0; i < fresh.Count(); ++i)
                if (plan.entries[i].status == UpdateStatus::Kept &&
                    !remember(fresh.Entry(i), translation.Text(plan.entries[i].translation)))
                    return false;
        }
        if (!memory.Build()) return false;
        std::vector<size_t> asked;
        std::vector<std::u16string_view> texts;
        for (size_t i = 0; i < fresh.Count(); ++i)
            if (plan.entries[i].status != UpdateStatus::Kept) {
                asked.push_back(i);
                texts.push_back(fresh.Text(i));
            }
        std::vector<Suggestion> suggestions;
        std::vector<char> foundFor;
        if (!memory.SuggestEach(texts, suggestions, foundFor)) return false;
        for (size_t q = 0; q < asked.size(); ++q) {
            UpdateEntry& e = plan.entries[asked[q]];
            const Suggestion& s = suggestions[q];
            bool found = foundFor[q];
            // A changed entry's own translation, made for its old source, is
            // the first suggestion unless another was made for this very text
            // (as msgmerge keeps an entry's own old translation).
            if (e.status == UpdateStatus::Changed && !e.oldSource.empty() && (!found || s.score < 1.0)) {
                const UnicodeEntry entry = fresh.Entry(asked[q]);
                std::u16string_view own = translation.Text(e.translation);
                Similarity similarity = MeasureSimilarity(entry.text, e.oldSource);
                if (similarity.characters >= kMinSimilarity && own != e.oldSource && !own.empty()) {
                    e.suggested = true;
                    e.score = similarity.Score();
                    e.fromIndex = entry.index;
                    e.fromName = entry.name;
                    e.fromSource = e.oldSource;
                    e.fromTranslation = own;
                    continue;
                }
            }
            if (!found) continue;
            const Origin& from = origins[s.origin];
            e.suggested = true;
            e.score = s.score;
            e.fromIndex = from.index;
            e.fromName = from.name;
            e.fromSource = from.source;
            e.fromTranslation = from.translation;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
