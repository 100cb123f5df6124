#include "quillkit/project/project_plan.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <system_error>
#include <thread>

#include "quillkit/matching.h"
#include "quillkit/project/entry_moves.h"
#include "quillkit/suggestions.h"

namespace {

const UnicodeTable kNoTable;
const ReviewFile kNoReview;

// Calls work(0) to work(count - 1) on a thread per processor; false when any
// ran out of memory (the others stop at their next table).
template <typename Work>
bool ForEachTable(size_t count, const Work& work) {
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto run = [&] {
        for (size_t t; !failed && (t = next++) < count;) {
            try {
                if (!work(t)) failed = true;
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        }
    };
    const size_t threads = std::min<size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    for (size_t n = 1; n < threads; ++n) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those there share the work
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    run();
    for (std::thread& helper : helpers) helper.join();
    return !failed;
}

// Where a translation kept for an entry whose source is now stands: made for
// before (OLD's source of it, or now where that is not known), and record
// the review state of the place it comes from (a "new" one aside).
UpdateStatus StatusOf(std::u16string_view now, std::u16string_view before, const ReviewRecord* record,
                      std::u16string_view& oldSource) {
    if (record && record->source == now) {
        if (before != now) oldSource = before;
        return record->mark == ReviewMark::Reviewed ? UpdateStatus::Kept : UpdateStatus::Changed;
    }
    if (record) {
        oldSource = record->source;  // marked for another source: it changed since
        return UpdateStatus::Changed;
    }
    if (before != now) {
        oldSource = before;
        return UpdateStatus::Changed;
    }
    return UpdateStatus::Kept;
}

// What the memory holds of one pair: where its translation was made.
struct Origin {
    uint32_t table, index;
    std::string_view name;
    std::u16string_view source, translation;
    const TranslationMemory* memory;
};

}  // namespace

bool ProjectPlan::Build(const std::vector<PlanTable>& tables, const std::vector<TranslationMemory>& memories,
                        bool findMoves, bool suggest) {
    try {
        tables_ = tables;
        plans_.assign(tables.size(), UpdatePlan());
        movedAway_.assign(tables.size(), 0);
        kept = added = changed = moved = renamed = dropped = tablesAdded = tablesRemoved = 0;
        for (PlanTable& table : tables_) {
            if (!table.fresh) table.fresh = &kNoTable;
            if (!table.review) table.review = &kNoReview;
        }
        // OLD's entry of each TR entry's name: the source its translation was made for.
        std::vector<TablePairing> toTranslation(tables.size()), oldToTranslation(tables.size());
        const bool needOldPairs = findMoves || suggest;

        // Each table on its own, side by side.
        if (!ForEachTable(tables_.size(), [&](size_t t) {
                const PlanTable& in = tables_[t];
                const UnicodeTable& fresh = *in.fresh;
                const UnicodeTable& translation = in.translation ? *in.translation : kNoTable;
                const UnicodeTable* old = in.old;
                const ReviewFile& review = *in.review;
                UpdatePlan& plan = plans_[t];
                TablePairing toOld;
                if (!PairTables(fresh, translation, toTranslation[t])) return false;
                if (old && !PairTables(fresh, *old, toOld)) return false;
                if (old && needOldPairs && !PairTables(*old, translation, oldToTranslation[t])) return false;
                plan.entries.resize(fresh.Count());
                for (size_t i = 0; i < fresh.Count(); ++i) {
                    UpdateEntry& e = plan.entries[i];
                    const UnicodeEntry entry = fresh.Entry(i);
                    e.translation = toTranslation[t].inB[i];
                    std::u16string_view before = entry.text;
                    if (old && toOld.inB[i] >= 0) before = old->Text(toOld.inB[i]);
                    const ReviewRecord* record = review.Find(entry.index, entry.name);
                    if (record && record->mark == ReviewMark::New) {
                        // Filled without a translation: still so while its text is the filler.
                        if (e.translation >= 0 && translation.Text(e.translation) == record->source) e.translation = -1;
                        record = nullptr;
                    }
                    std::u16string_view oldSource;
                    e.status = e.translation < 0 ? UpdateStatus::New : StatusOf(entry.text, before, record, oldSource);
                    ++(e.status == UpdateStatus::Kept ? plan.kept
                                                      : e.status == UpdateStatus::New ? plan.added : plan.changed);
                    if (e.status == UpdateStatus::Kept) continue;
                    e.detail = static_cast<uint32_t>(plan.details.size());
                    plan.details.push_back({});
                    plan.details.back().oldSource = oldSource;
                }
                for (int32_t partner : toTranslation[t].inA)
                    if (partner < 0) ++plan.dropped;
                return true;
            }))
            return false;

        if (findMoves && !FindMoves(toTranslation, oldToTranslation)) return false;

        for (size_t t = 0; t < tables_.size(); ++t) {
            const UpdatePlan& plan = plans_[t];
            kept += plan.kept;
            added += plan.added;
            changed += plan.changed;
            moved += plan.moved;
            renamed += plan.renamed;
            dropped += plan.dropped;
            const bool hasFresh = tables_[t].fresh != &kNoTable;
            if (hasFresh && !tables_[t].translation) ++tablesAdded;
            if (!hasFresh && tables_[t].translation) ++tablesRemoved;
        }
        return !suggest || Suggest(memories, oldToTranslation);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool ProjectPlan::FindMoves(const std::vector<TablePairing>& toTranslation,
                            const std::vector<TablePairing>& oldToTranslation) {
    // Before: TR's entries that no entry of NEW took by name (a filler is no
    // translation to carry); after: NEW's entries without a name in TR.
    LeftoverSide before, after;
    for (uint32_t t = 0; t < tables_.size(); ++t) {
        const PlanTable& in = tables_[t];
        if (in.translation)
            for (uint32_t j = 0; j < in.translation->Count(); ++j) {
                if (toTranslation[t].inA[j] >= 0) continue;
                const UnicodeEntry made = in.translation->Entry(j);
                if (!in.review->IsNew(made.index, made.name, made.text)) before.places.push_back({t, j});
            }
        for (uint32_t i = 0; i < in.fresh->Count(); ++i)
            if (toTranslation[t].inB[i] < 0) after.places.push_back({t, i});
    }
    // A TR entry's source: OLD's entry of its name (unknown without one).
    auto oldPartner = [&](EntryPlace at) {
        return tables_[at.table].old ? oldToTranslation[at.table].inA[at.entry] : -1;
    };
    auto oldSourceOf = [&](EntryPlace at) {
        const int32_t o = oldPartner(at);
        return o < 0 ? std::u16string_view() : tables_[at.table].old->Text(o);
    };
    before.name = [&](EntryPlace at) { return tables_[at.table].translation->Name(at.entry); };
    before.text = oldSourceOf;
    after.name = [&](EntryPlace at) { return tables_[at.table].fresh->Name(at.entry); };
    after.text = [&](EntryPlace at) { return tables_[at.table].fresh->Text(at.entry); };
    const std::vector<int32_t> partner = PairLeftovers(before, after);

    for (size_t n = 0; n < partner.size(); ++n) {
        if (partner[n] < 0) continue;
        const EntryPlace from = before.places[partner[n]], to = after.places[n];
        UpdatePlan& plan = plans_[to.table];
        UpdateEntry& e = plan.entries[to.entry];
        UpdateDetail& detail = plan.details[e.detail];  // a new entry has one
        const PlanTable& source = tables_[from.table];
        const UnicodeEntry made = source.translation->Entry(from.entry);
        const std::u16string_view now = tables_[to.table].fresh->Text(to.entry);
        // Made for a source not known (no OLD of it): as a translation kept in its place.
        const std::u16string_view madeFor = oldPartner(from) >= 0 ? oldSourceOf(from) : now;
        const ReviewRecord* record = source.review->Find(made.index, made.name);
        if (record && record->mark == ReviewMark::New) record = nullptr;
        e.origin = from.table == to.table ? UpdateOrigin::Renamed : UpdateOrigin::Moved;
        e.translation = static_cast<int32_t>(from.entry);
        detail.translationTable = from.table;
        e.status = StatusOf(now, madeFor, record, detail.oldSource);
        --plan.added;
        ++(e.status == UpdateStatus::Kept ? plan.kept : plan.changed);
        ++(e.origin == UpdateOrigin::Moved ? plan.moved : plan.renamed);
        --plans_[from.table].dropped;
        if (e.origin == UpdateOrigin::Moved) ++movedAway_[from.table];
    }
    return true;
}

bool ProjectPlan::Suggest(const std::vector<TranslationMemory>& memories,
                          const std::vector<TablePairing>& oldToTranslation) {
    std::vector<std::pair<uint32_t, uint32_t>> asked;  // table, entry
    std::vector<std::u16string_view> texts;
    for (uint32_t t = 0; t < plans_.size(); ++t)
        for (uint32_t i = 0; i < plans_[t].entries.size(); ++i)
            if (plans_[t].entries[i].status != UpdateStatus::Kept) {
                asked.push_back({t, i});
                texts.push_back(tables_[t].fresh->Text(i));
            }
    if (asked.empty()) return true;

    // The memory: what each translation was made for. A translation equal
    // to its source ("HP" kept as "HP") is one too: without it a faulty
    // variant of the text ("HP ") would be offered in its place.
    std::vector<Origin> origins;
    SuggestionIndex memory;
    auto remember = [&](const Origin& origin) {
        origins.push_back(origin);
        return memory.Add(origin.source, origin.translation, static_cast<uint32_t>(origins.size() - 1));
    };
    for (uint32_t t = 0; t < plans_.size(); ++t) {
        const PlanTable& in = tables_[t];
        if (in.old && in.translation) {
            for (size_t j = 0; j < in.old->Count(); ++j) {
                const int32_t at = oldToTranslation[t].inB[j];
                if (at < 0) continue;
                // A filler is no translation to offer.
                const UnicodeEntry made = in.translation->Entry(at);
                if (in.review->IsNew(made.index, made.name, made.text)) continue;
                const UnicodeEntry source = in.old->Entry(j);
                if (!remember({t, source.index, source.name, source.text, made.text, nullptr})) return false;
            }
        } else if (!in.old) {
            for (size_t i = 0; i < in.fresh->Count(); ++i) {
                if (plans_[t].entries[i].status != UpdateStatus::Kept) continue;
                const UnicodeEntry source = in.fresh->Entry(i);
                if (!remember({t, source.index, source.name, source.text, Translation(t, i), nullptr})) return false;
            }
        }
    }
    // The memories come after TR's own pairs: the index keeps the first of equals.
    for (const TranslationMemory& file : memories)
        for (size_t u = 0; u < file.Count(); ++u) {
            const MemoryUnit unit = file.At(u);
            if (!remember({0, 0, unit.name, unit.source, unit.target, &file})) return false;
        }
    if (!memory.Build()) return false;
    // Asked in pieces, so that a progress line can follow; each piece on every processor.
    const size_t kPiece = 16384;
    std::vector<Suggestion> suggestions, piece;
    std::vector<char> foundFor, pieceFound;
    std::vector<std::u16string_view> pieceTexts;
    for (size_t from = 0; from < texts.size(); from += kPiece) {
        pieceTexts.assign(texts.begin() + from, texts.begin() + std::min(texts.size(), from + kPiece));
        if (!memory.SuggestEach(pieceTexts, piece, pieceFound)) return false;
        suggestions.insert(suggestions.end(), piece.begin(), piece.end());
        foundFor.insert(foundFor.end(), pieceFound.begin(), pieceFound.end());
        if (progress) progress(from + pieceTexts.size(), texts.size());
    }
    for (size_t q = 0; q < asked.size(); ++q) {
        const auto [t, i] = asked[q];
        const UpdateEntry& entryPlan = plans_[t].entries[i];
        UpdateDetail& e = plans_[t].details[entryPlan.detail];
        const Suggestion& s = suggestions[q];
        bool found = foundFor[q];
        // A changed entry's own translation, made for its old source, is
        // the first suggestion unless another was made for this very text
        // (as msgmerge keeps an entry's own old translation).
        if (entryPlan.status == UpdateStatus::Changed && !e.oldSource.empty() && (!found || s.score < 1.0)) {
            UnicodeEntry own = tables_[t].fresh->Entry(i);
            uint32_t ownTable = t;
            if (entryPlan.origin != UpdateOrigin::Own) {
                // moved: named where it was
                ownTable = e.translationTable;
                const UnicodeEntry made = tables_[ownTable].translation->Entry(entryPlan.translation);
                own.index = made.index;
                own.name = made.name;
            }
            const std::u16string_view ownText = Translation(t, i);
            Similarity similarity = MeasureSimilarity(texts[q], e.oldSource);
            if (similarity.characters >= kMinSimilarity && !ownText.empty()) {
                e.suggested = true;
                e.score = similarity.Score();
                e.fromTable = ownTable;
                e.fromIndex = own.index;
                e.fromName = own.name;
                e.fromSource = e.oldSource;
                e.fromTranslation = ownText;
                continue;
            }
        }
        if (!found) continue;
        const Origin& from = origins[s.origin];
        e.suggested = true;
        e.score = s.score;
        e.fromTable = from.table;
        e.fromIndex = from.index;
        e.fromName = from.name;
        e.fromSource = from.source;
        e.fromTranslation = from.translation;
        e.fromMemory = from.memory;
    }
    return true;
}

bool ProjectPlan::TranslationPlace(size_t t, size_t i, uint32_t& table, uint32_t& entry) const {
    const UpdateEntry& e = plans_[t].entries[i];
    if (e.translation < 0) return false;
    table = e.origin == UpdateOrigin::Own ? static_cast<uint32_t>(t) : plans_[t].details[e.detail].translationTable;
    entry = static_cast<uint32_t>(e.translation);
    return true;
}

std::u16string_view ProjectPlan::Translation(size_t t, size_t i) const {
    uint32_t table, entry;
    if (!TranslationPlace(t, i, table, entry)) return std::u16string_view();
    return tables_[table].translation->Text(entry);
}
