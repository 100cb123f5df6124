#include "quillkit/update_plan.h"

#include <new>

#include "quillkit/suggestions.h"

namespace {

struct Origin {
    uint32_t index;
    std::string_view name;
    std::u16string_view source, translation;
    const TranslationMemory* memory;
};

}  // namespace

bool PlanUpdate(const UnicodeTable& fresh, const UnicodeTable& translation, const UnicodeTable* old,
                const ReviewFile& review, const std::vector<TranslationMemory>& memories, bool suggest,
                UpdatePlan& plan) {
    try {
        plan = UpdatePlan();
        TablePairing toTranslation, toOld, oldToTranslation;
        if (!PairTables(fresh, translation, toTranslation)) return false;
        if (old && !PairTables(fresh, *old, toOld)) return false;
        plan.entries.resize(fresh.Count());
        for (size_t i = 0; i < fresh.Count(); ++i) {
            UpdateEntry& e = plan.entries[i];
            const UnicodeEntry entry = fresh.Entry(i);
            e.translation = toTranslation.inB[i];
            std::u16string_view before = entry.text;
            if (old && toOld.inB[i] >= 0) before = old->Text(toOld.inB[i]);
            const ReviewRecord* record = review.Find(entry.index, entry.name);
            if (record && record->mark == ReviewMark::New) {
                // Filled without a translation: still so while its text is the filler.
                if (e.translation >= 0 && translation.Text(e.translation) == record->source) e.translation = -1;
                record = nullptr;
            }
            std::u16string_view oldSource;
            if (e.translation < 0) {
                e.status = UpdateStatus::New;
            } else if (record && record->source == entry.text) {
                e.status = record->mark == ReviewMark::Reviewed ? UpdateStatus::Kept : UpdateStatus::Changed;
                if (before != entry.text) oldSource = before;
            } else if (record) {
                e.status = UpdateStatus::Changed;  // marked for another source: it changed since
                oldSource = record->source;
            } else if (before != entry.text) {
                e.status = UpdateStatus::Changed;
                oldSource = before;
            } else {
                e.status = UpdateStatus::Kept;
            }
            ++(e.status == UpdateStatus::Kept ? plan.kept : e.status == UpdateStatus::New ? plan.added : plan.changed);
            if (e.status == UpdateStatus::Kept) continue;
            e.detail = static_cast<uint32_t>(plan.details.size());
            plan.details.push_back({});
            plan.details.back().oldSource = oldSource;
        }
        for (int32_t partner : toTranslation.inA)
            if (partner < 0) ++plan.dropped;
        if (!suggest || plan.details.empty()) return true;
        if (old && !PairTables(*old, translation, oldToTranslation)) return false;

        // The memory: what each translation was made for. A translation equal
        // to its source ("HP" kept as "HP") is one too: without it a faulty
        // variant of the text ("HP ") would be offered in its place.
        std::vector<Origin> origins;
        SuggestionIndex memory;
        auto remember = [&](const Origin& origin) {
            origins.push_back(origin);
            return memory.Add(origin.source, origin.translation, static_cast<uint32_t>(origins.size() - 1));
        };
        auto rememberEntry = [&](const UnicodeEntry& source, std::u16string_view target) {
            return remember({source.index, source.name, source.text, target, nullptr});
        };
        if (old) {
            for (size_t j = 0; j < old->Count(); ++j) {
                if (oldToTranslation.inB[j] < 0) continue;
                // A filler is no translation to offer.
                const UnicodeEntry made = translation.Entry(oldToTranslation.inB[j]);
                if (review.IsNew(made.index, made.name, made.text)) continue;
                if (!rememberEntry(old->Entry(j), made.text)) return false;
            }
        } else {
            for (size_t i = 0; i < fresh.Count(); ++i)
                if (plan.entries[i].status == UpdateStatus::Kept &&
                    !rememberEntry(fresh.Entry(i), translation.Text(plan.entries[i].translation)))
                    return false;
        }
        // The memories come after TR's own pairs: the index keeps the first of equals.
        for (const TranslationMemory& file : memories)
            for (size_t u = 0; u < file.Count(); ++u) {
                const MemoryUnit unit = file.At(u);
                if (!remember({0, unit.name, unit.source, unit.target, &file})) return false;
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
            const UpdateEntry& entryPlan = plan.entries[asked[q]];
            UpdateDetail& e = plan.details[entryPlan.detail];
            const Suggestion& s = suggestions[q];
            bool found = foundFor[q];
            // A changed entry's own translation, made for its old source, is
            // the first suggestion unless another was made for this very text
            // (as msgmerge keeps an entry's own old translation).
            if (entryPlan.status == UpdateStatus::Changed && !e.oldSource.empty() && (!found || s.score < 1.0)) {
                const UnicodeEntry entry = fresh.Entry(asked[q]);
                std::u16string_view own = translation.Text(entryPlan.translation);
                Similarity similarity = MeasureSimilarity(entry.text, e.oldSource);
                if (similarity.characters >= kMinSimilarity && !own.empty()) {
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
            e.fromMemory = from.memory;
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
