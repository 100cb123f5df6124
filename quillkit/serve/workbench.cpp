#include "quillkit/serve/workbench.h"

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "quillkit/checks/consistency.h"
#include "quillkit/checks/statistics.h"
#include "quillkit/serve/entry_problems.h"
#include "quillkit/matching.h"
#include "quillkit/review_store.h"
#include "quillkit/serve/page_text.h"
#include "quillkit/text_forms.h"
#include "platform/platform.h"

namespace {
int LoadOne(const std::string& path, UnicodeTable& table, std::string* message) {
    int result = LoadUnicodeTable(path.c_str(), table);
    if (result != 0)
        *message = path + ": " + UnicodeTableLoadError(result);
    return result;
}

// Makes the folders that path lies in, where they are missing (what cannot
// be made shows when the file is written).
void MakeFoldersFor(const std::string& path) {
    for (size_t at = path.find_first_of("/\\", 1); at != std::string::npos; at = path.find_first_of("/\\", at + 1)) {
        const std::string folder = path.substr(0, at);
        if (folder.back() == ':' || PlatformPathExists(folder.c_str())) continue;
        PlatformCreateDirectory(folder.c_str());
    }
}

// Per entry of a, its partner in b by name, or -1.
bool Partners(const UnicodeTable& a, const UnicodeTable& b, std::vector<int32_t>& partners) {
    TablePairing pairing;
    if (!PairTables(a, b, pairing))
        return false;
    partners = std::move(pairing.inB);
    return true;
}

}  // namespace

void KeepNoLargeFreedBlocks() {
#ifdef __GLIBC__
    // A threshold set once stays: glibc raises its own to the size of every
    // large block freed, and then keeps blocks that size in its heap.
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
}

int Workbench::Load(const WorkbenchFiles& names, std::string* message) {
    files = names;
    fingerprint = FingerprintFile(files.table.c_str());
    created = files.create && !fingerprint.exists && !files.source.empty();
    if (!created && LoadOne(files.table, table, message) != 0)
        return -1;
    if (afterReadingTable)
        afterReadingTable();
    if (!files.source.empty() && LoadOne(files.source, source, message) != 0)
        return -1;
    if (created) table = source;  // merge's filler, marked "new" below
    UnicodeTable old;
    if (!files.old.empty() && LoadOne(files.old, old, message) != 0)
        return -1;
    // The table may have changed between the fingerprint and the load.
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読んでいる間にファイルが変わりました";
        return -1;
    }

    size_t count = table.Count();
    sourceOf.assign(count, -1);
    if (!files.source.empty() && !Partners(table, source, sourceOf)) {
        *message = "メモリーが足りません";
        return -1;
    }
    sourceChanged.assign(count, false);
    oldDiffers.assign(count, false);
    oldText.clear();
    if (!files.old.empty()) {
        // What the translation was made from is the old source; an entry
        // whose source is new or differs from it needs review.
        const UnicodeTable& current = files.source.empty() ? table : source;
        std::vector<int32_t> oldOf;
        if (!Partners(current, old, oldOf)) {
            *message = "メモリーが足りません";
            return -1;
        }
        for (size_t i = 0; i < count; ++i) {
            int64_t s = files.source.empty() ? static_cast<int64_t>(i) : sourceOf[i];
            if (s < 0)
                continue;
            int64_t o = oldOf[static_cast<size_t>(s)];
            sourceChanged[i] = o < 0 || old.Text(static_cast<size_t>(o)) != current.Text(static_cast<size_t>(s));
            // kept for the pane and for a mark taken back; OLD itself is not
            oldDiffers[i] = sourceChanged[i];
            if (o >= 0 && sourceChanged[i]) oldText.emplace(i, old.Text(static_cast<size_t>(o)));
        }
    }
    // The review state beside the table speaks for the entries it holds,
    // when it was written for the table as loaded.
    warning.clear();
    if (!ReadReviewFor(files.table, &fingerprint, review, message, &warning))
        return -1;
    if (created) {
        std::vector<ReviewRecord> marks;
        marks.reserve(count);
        for (size_t i = 0; i < count; ++i)
            marks.push_back({ReviewMark::New, table.Index(i), std::string(table.Name(i)), std::u16string(table.Text(i))});
        review = ReviewFile(std::move(marks));
    }
    if (!files.source.empty()) {
        for (size_t i = 0; i < count; ++i) {
            const ReviewRecord* record = review.Find(table.Index(i), table.Name(i));
            // A "new" mark says untranslated (see mayKeep), not changed.
            if (!record || sourceOf[i] < 0 || record->mark == ReviewMark::New) continue;
            std::u16string_view now = source.Text(static_cast<size_t>(sourceOf[i]));
            sourceChanged[i] = record->source != now || record->mark == ReviewMark::NeedsReview;
        }
    }
    saved.clear();
    saved.resize(count);
    edited.assign(count, false);
    unsaved = 0;
    version.assign(count, 0);
    changedAt.assign(count, 0);
    changes = 0;
    FindAllInconsistent();
    CountAllStates();

    journalPath = JournalPathFor(files.table);
    journaling = true;
    std::vector<JournalEdit> journaled;
    if (!ReadJournal(journalPath, &journaled, message))
        return -1;  // its edits would be lost with the next save
    TakeJournal(journaled);
    if (!journaled.empty() && !RewriteJournal(journalPath, JournalNow())) {
        *message = journalPath + ": 書き込めません";
        return -1;
    }
    return 0;
}

void Workbench::TakeJournal(std::vector<JournalEdit>& journaled) {
    restored = 0;
    conflicts.clear();
    if (journaled.empty()) return;
    // Each edit's entry: at its position, else by index and name.
    std::unordered_map<std::string, size_t> byName;
    auto find = [&](const JournalEdit& e) -> size_t {
        if (e.entry < table.Count() && table.Index(e.entry) == e.index && table.Name(e.entry) == e.name)
            return e.entry;
        if (byName.empty())
            for (size_t i = 0; i < table.Count(); ++i)
                byName.emplace(std::to_string(table.Index(i)) + ' ' + std::string(table.Name(i)), i);
        auto found = byName.find(std::to_string(e.index) + ' ' + e.name);
        return found == byName.end() ? SIZE_MAX : found->second;
    };
    replaying = true;
    for (JournalEdit& e : journaled) {
        size_t i = find(e);
        if (i != SIZE_MAX && table.Text(i) == e.after) continue;  // saved after all
        if (i != SIZE_MAX && table.Text(i) == e.before) {
            if (Edit(i, e.after, nullptr)) {
                ++restored;
                continue;
            }
        }
        JournalConflict conflict;
        conflict.found = i != SIZE_MAX;
        if (conflict.found) conflict.file = table.Text(i);
        e.entry = conflict.found ? i : e.entry;
        conflict.edit = std::move(e);
        conflicts.push_back(std::move(conflict));
    }
    replaying = false;
}

std::vector<JournalEdit> Workbench::JournalNow() const {
    std::vector<JournalEdit> now;
    for (size_t i = 0; i < edited.size(); ++i) {
        if (!edited[i]) continue;
        JournalEdit e;
        e.entry = i;
        e.index = table.Index(i);
        e.name = std::string(table.Name(i));
        e.before = saved[i];
        e.after = std::u16string(table.Text(i));
        now.push_back(std::move(e));
    }
    for (const JournalConflict& c : conflicts) now.push_back(c.edit);
    return now;
}

// Whether entry i takes part in the table-wide check, as in `check`: it has
// a source and its name does not skip the kind.
bool Workbench::Compared(size_t i) const {
    return sourceOf[i] >= 0 &&
           (KindsFor(files.project.LimitsFor(table.Name(i)), kAllKinds) & KindBit(CheckKind::Inconsistent));
}

void Workbench::FindAllInconsistent() {
    inconsistent.Reset([this](size_t j) {
        return TranslatedText{source.Text(static_cast<size_t>(sourceOf[j])), table.Text(j)};
    });
    if (files.source.empty()) return;
    for (size_t i = 0; i < table.Count(); ++i)
        if (Compared(i)) inconsistent.Add(i, {source.Text(static_cast<size_t>(sourceOf[i])), table.Text(i)});
    inconsistent.Report();
}

// After entry i's text went from before to its text now: the table-wide
// check again on the groups it left and joined. Returns the entries other
// than i whose problems changed, in order.
std::vector<size_t> Workbench::RecheckInconsistent(size_t i, std::u16string_view before) {
    if (files.source.empty() || !Compared(i)) return {};
    std::u16string_view sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
    std::vector<size_t> changed;
    inconsistent.Change(i, {sourceText, before}, {sourceText, table.Text(i)}, changed);
    changed.erase(std::remove(changed.begin(), changed.end(), i), changed.end());
    return changed;
}

bool Workbench::ReviewedAsItIs(size_t i) const {
    if (sourceOf[i] < 0 || review.Empty()) return false;
    const ReviewMark* mark =
        review.MarkFor(table.Index(i), table.Name(i), source.Text(static_cast<size_t>(sourceOf[i])));
    return mark && *mark == ReviewMark::Reviewed;
}

bool Workbench::KeptAsIs(size_t i) const {
    return sourceOf[i] >= 0 && (ReviewedAsItIs(i) || (!files.project.sections.empty() &&
                                                      files.project.LimitsFor(table.Name(i)).Skips("unchanged")));
}

std::string Workbench::StatisticsLine() const {
    if (files.source.empty()) return std::string();
    TableStatistics s;
    for (size_t i = 0; i < table.Count(); ++i) {
        if (sourceOf[i] < 0) continue;
        std::u16string_view text = table.Text(i), sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
        // A "new" entry that still holds merge's filler is untranslated.
        const bool filled = review.IsNew(table.Index(i), table.Name(i), text);
        s.Add(sourceText, filled ? nullptr : &text, false, false, text == sourceText && KeptAsIs(i));
    }
    return "翻訳済み " + std::to_string(s.translated.entries) + "、原文のまま " +
           std::to_string(s.sameAsSource.entries) + "、未翻訳 " + std::to_string(s.untranslated.entries) + " (作業 " + std::to_string(s.work.entries) + " 項目、原文 " + std::to_string(s.work.characters) + " 文字、" +
           std::to_string(s.work.words) + " 語)";
}

TableStatistics Workbench::Progress() const {
    TableStatistics s;
    if (files.source.empty()) return s;
    std::vector<int32_t> tableOf(source.Count(), -1);
    for (size_t i = 0; i < table.Count(); ++i)
        if (sourceOf[i] >= 0) tableOf[static_cast<size_t>(sourceOf[i])] = static_cast<int32_t>(i);
    for (size_t k = 0; k < source.Count(); ++k) {
        std::u16string_view sourceText = source.Text(k);
        if (tableOf[k] < 0) {
            s.Add(sourceText, nullptr, false, false);
            continue;
        }
        const size_t i = static_cast<size_t>(tableOf[k]);
        std::u16string_view text = table.Text(i);
        if (review.IsNew(table.Index(i), table.Name(i), text)) {
            s.Add(sourceText, nullptr, false, false);
            continue;
        }
        s.Add(sourceText, &text, sourceChanged[i], false, text == sourceText && KeptAsIs(i));
    }
    return s;
}

bool Workbench::SourceText(size_t i, std::u16string_view* text) const {
    if (sourceOf[i] < 0) return false;
    *text = source.Text(static_cast<size_t>(sourceOf[i]));
    return true;
}

bool Workbench::HoldsNoTranslation(size_t i) const {
    std::u16string_view text = table.Text(i);
    return text.empty() || review.IsNew(table.Index(i), table.Name(i), text);
}

std::vector<std::string> Workbench::Problems(size_t i) const {
    std::u16string_view sourceText;
    bool hasSource = sourceOf[i] >= 0;
    if (hasSource)
        sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
    std::vector<CheckProblem> tableWide;
    for (std::string& detail : inconsistent.Details(i)) tableWide.push_back({CheckKind::Inconsistent, std::move(detail)});
    NameLimits limits = files.project.LimitsFor(table.Name(i));
    // Still merge's filler: untranslated, as check has it; no check of a translation applies.
    if (review.IsNew(table.Index(i), table.Name(i), table.Text(i)))
        return limits.Skips("empty") ? std::vector<std::string>()
                                     : std::vector<std::string>{"empty: 未翻訳です (merge が原文で埋めた新規の項目: 見直し状態が new)"};
    if (!limits.Skips("unchanged") && ReviewedAsItIs(i)) limits.skip.push_back("unchanged");
    return EntryProblems(hasSource ? &sourceText : nullptr, !files.source.empty(), table.Text(i), limits,
                         tableWide);
}

std::string Workbench::TableJson(size_t from, size_t count) const {
    const size_t total = table.Count();
    from = std::min(from, total);
    const size_t end = from + std::min(count, total - from);
    std::string out;
    out.reserve((end - from) * 64 + 256);
    out += "{\"table\":";
    AppendJsonUtf8(out, files.table);
    out += ",\"hasSource\":";
    out += files.source.empty() ? "false" : "true";
    out += ",\"hasOld\":";
    out += files.old.empty() ? "false" : "true";
    out += ",\"count\":" + std::to_string(total);
    out += ",\"changes\":" + std::to_string(changes);
    out += ",\"figures\":" + FiguresJson();
    // The journal's edits that were not made again: their entry changed on disk.
    out += ",\"restored\":" + std::to_string(restored);
    out += ",\"conflicts\":[";
    for (size_t k = 0; k < conflicts.size(); ++k) {
        const JournalConflict& c = conflicts[k];
        if (k) out += ',';
        out += "{\"entry\":" + (c.found ? std::to_string(c.edit.entry) : std::string("null"));
        out += ",\"index\":" + std::to_string(c.edit.index) + ",\"name\":";
        AppendJsonUtf8(out, NameToUtf8(c.edit.name));
        out += ",\"before\":";
        AppendJsonString(out, c.edit.before);
        out += ",\"journal\":";
        AppendJsonString(out, c.edit.after);
        out += ",\"file\":";
        AppendJsonString(out, c.file);
        out += '}';
    }
    out += ']';
    out += ",\"from\":" + std::to_string(from);
    out += ",\"index\":[";
    for (size_t i = from; i < end; ++i) {
        if (i > from) out += ',';
        out += std::to_string(table.Index(i));
    }
    out += "],\"name\":[";
    for (size_t i = from; i < end; ++i) {
        if (i > from) out += ',';
        AppendJsonUtf8(out, NameToUtf8(table.Name(i)));
    }
    // The texts as in the file; the page marks the ones it has changed.
    out += "],\"text\":[";
    for (size_t i = from; i < end; ++i) {
        if (i > from) out += ',';
        AppendJsonString(out, edited[i] ? std::u16string_view(saved[i]) : table.Text(i));
    }
    out += "],\"current\":[";
    bool first = true;
    for (size_t i = from; i < end; ++i) {
        if (!edited[i]) continue;
        if (!first) out += ',';
        first = false;
        out += '[' + std::to_string(i) + ',';
        AppendJsonString(out, table.Text(i));
        out += ']';
    }
    // The versions other than 0, as [entry, version].
    out += "],\"versions\":[";
    first = true;
    for (size_t i = from; i < end; ++i) {
        if (version[i] == 0) continue;
        if (!first) out += ',';
        first = false;
        out += '[' + std::to_string(i) + ',' + std::to_string(version[i]) + ']';
    }
    out += ']';
    if (!files.source.empty()) {
        out += ",\"source\":[";
        for (size_t i = from; i < end; ++i) {
            if (i > from) out += ',';
            if (sourceOf[i] < 0)
                out += "null";
            else
                AppendJsonString(out, source.Text(static_cast<size_t>(sourceOf[i])));
        }
        out += ']';
    }
    out += ",\"sourceChanged\":[";
    first = true;
    for (size_t i = from; i < end; ++i) {
        if (!sourceChanged[i]) continue;
        if (!first) out += ',';
        first = false;
        out += std::to_string(i);
    }
    // The entries whose source itself is no untranslated text: kept as is
    // on purpose, or a source without words to translate ("0012", "{0}").
    out += "],\"mayKeep\":[";
    first = true;
    for (size_t i = from; i < end; ++i) {
        if (sourceOf[i] < 0) continue;
        std::u16string_view sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
        if (SameAsSourceToTranslate(sourceText, sourceText, false) && !KeptAsIs(i)) continue;
        // merge filled it with its source: untranslated, whatever the source holds
        if (review.IsNew(table.Index(i), table.Name(i), table.Text(i))) continue;
        if (!first) out += ',';
        first = false;
        out += std::to_string(i);
    }
    out += "],\"problems\":[";
    first = true;
    for (size_t i = from; i < end; ++i) {
        std::vector<std::string> problems = Problems(i);
        if (problems.empty()) continue;
        if (!first) out += ',';
        first = false;
        out += '[' + std::to_string(i);
        for (const std::string& p : problems) {
            out += ',';
            AppendJsonUtf8(out, p);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

std::string Workbench::FactsJson(size_t i, const std::vector<size_t>& others) const {
    std::string out = "{\"entry\":" + std::to_string(i) + ",\"changed\":";
    out += edited[i] ? "true" : "false";
    out += ",\"version\":" + std::to_string(version[i]) + ",\"changes\":" + std::to_string(changes);
    out += ",\"journaled\":";
    out += journaling ? "true" : "false";
    out += ",\"figures\":" + FiguresJson();
    out += ",\"unsaved\":" + std::to_string(UnsavedCount()) + ",\"problems\":[";
    bool first = true;
    for (const std::string& p : Problems(i)) {
        if (!first) out += ',';
        first = false;
        AppendJsonUtf8(out, p);
    }
    // the others as the table lists them: [entry, problem, ...]
    out += "],\"others\":[";
    for (size_t k = 0; k < others.size(); ++k) {
        if (k) out += ',';
        out += '[' + std::to_string(others[k]);
        for (const std::string& p : Problems(others[k])) {
            out += ',';
            AppendJsonUtf8(out, p);
        }
        out += ']';
    }
    out += "]}";
    return out;
}

std::string Workbench::EntryJson(size_t i) const {
    std::string out = "{\"entry\":" + std::to_string(i) + ",\"version\":" + std::to_string(version[i]);
    out += ",\"text\":";
    AppendJsonString(out, table.Text(i));
    out += ",\"file\":";
    AppendJsonString(out, edited[i] ? std::u16string_view(saved[i]) : table.Text(i));
    out += ",\"sourceChanged\":";
    out += sourceChanged[i] ? "true" : "false";
    out += ",\"mayKeep\":";
    out += MayKeep(i) ? "true" : "false";
    out += ",\"problems\":[";
    bool first = true;
    for (const std::string& p : Problems(i)) {
        if (!first) out += ',';
        first = false;
        AppendJsonUtf8(out, p);
    }
    out += "]}";
    return out;
}

std::string Workbench::ChangesJson(uint64_t since) const {
    std::string out = "{\"changes\":" + std::to_string(changes) + ",\"figures\":" + FiguresJson();
    std::vector<size_t> found;
    if (since < changes) {
        for (size_t i = 0; i < changedAt.size(); ++i) {
            if (changedAt[i] <= since) continue;
            if (found.size() == kMostChangesListed) return out + ",\"reload\":true}";
            found.push_back(i);
        }
    }
    out += ",\"entries\":[";
    for (size_t k = 0; k < found.size(); ++k) {
        if (k) out += ',';
        out += EntryJson(found[k]);
    }
    return out + "]}";
}

bool Workbench::ConfirmReviewed(size_t i, std::string* message, std::string* facts) {
    if (i >= table.Count() || sourceOf[i] < 0) {
        *message = "原文のない項目は確認できません (--source で原文を指定してください)";
        return false;
    }
    // The marks on disk belong to the table on disk: one that another program
    // wrote is not the one the page shows.
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読み込んだ後にディスク上で変更されています。確認済みにしませんでした。";
        return false;
    }
    const uint32_t index = table.Index(i);
    const std::string name(table.Name(i));
    const std::u16string now(source.Text(static_cast<size_t>(sourceOf[i])));
    if (created) {
        // No table on disk to tie the mark to yet: it goes with the first save.
        review.Set(ReviewMark::Reviewed, index, name, now);
        sourceChanged[i] = false;
        *message = "確認済みにしました (テーブルを初めて保存するときに記録します)";
        if (facts) *facts = FactsJson(i, {});
        return true;
    }
    ReviewFile merged;
    auto confirm = [&](ReviewFile& marks) {
        marks.Set(ReviewMark::Reviewed, index, name, now);
        merged = marks;
    };
    if (!UpdateReviewFile(files.table, fingerprint, confirm, message))
        return false;
    review = std::move(merged);
    sourceChanged[i] = false;
    Recount(i);
    changedAt[i] = ++changes;  // other pages learn of the mark (the version, the text's, stays)
    *message = "確認済みにしました";
    if (facts) *facts = FactsJson(i, {});
    return true;
}

bool Workbench::Edit(size_t i, const std::u16string& text, std::string* facts) {
    if (i >= table.Count())
        return false;
    std::u16string_view now = table.Text(i);
    std::vector<size_t> others;
    // Any edit of an entry settles an old edit of it that conflicted; its
    // record in the journal is overridden by the next one of the entry.
    bool settled = false;
    for (size_t k = 0; k < conflicts.size(); ++k) {
        if (conflicts[k].found && conflicts[k].edit.entry == i) {
            conflicts.erase(conflicts.begin() + static_cast<std::ptrdiff_t>(k--));
            settled = true;
        }
    }
    if (settled && now == text) {
        JournalEdit record;
        record.entry = i;
        record.index = table.Index(i);
        record.name = std::string(table.Name(i));
        record.before = edited[i] ? saved[i] : std::u16string(now);
        record.after = edited[i] ? std::u16string(now) : record.before;
        journaling = AppendJournal(journalPath, record) && journaling;
    }
    if (now != text) {
        // The text before, for the table-wide check (the view ends with SetText).
        std::u16string before(now);
        if (!table.SetText(i, text))
            return false;
        others = RecheckInconsistent(i, before);
        ++version[i];
        changedAt[i] = ++changes;
        Recount(i);
        if (!edited[i]) {
            // the file's text, kept at the first edit
            saved[i] = std::move(before);
            edited[i] = true;
            ++unsaved;
        }
        if (!replaying) {
            if (created) MakeFoldersFor(journalPath);
            JournalEdit record;
            record.entry = i;
            record.index = table.Index(i);
            record.name = std::string(table.Name(i));
            record.before = saved[i];
            record.after = text;
            journaling = AppendJournal(journalPath, record) && journaling;
        }
        if (text == saved[i]) {
            // Back to the file's text: no longer an edit.
            saved[i] = std::u16string();
            edited[i] = false;
            --unsaved;
        }
    }
    if (facts)
        *facts = FactsJson(i, others);
    return true;
}

bool Workbench::Reload(std::string* message) {
    if (!journaling) {
        *message = journalPath + ": 書き込めなかった編集があるため、読み込み直しませんでした。編集はページに残っています";
        return false;
    }
    Workbench fresh;
    fresh.afterReadingTable = afterReadingTable;
    fresh.afterWritingTable = afterWritingTable;
    fresh.afterWriting = afterWriting;
    if (fresh.Load(files, message) != 0) {
        *message += "。読み込み直しませんでした。編集はページに残っています";
        return false;
    }
    // Each edit raised changes, so changes + 1 is above every old version.
    const uint64_t next = changes + 1;
    fresh.version.assign(fresh.Count(), next);
    fresh.changedAt.assign(fresh.Count(), next);
    fresh.changes = next;
    fresh.figured += figured;  // the figures after, for a page that saw those before
    *this = std::move(fresh);
    // The table-wide check reads the texts through the workbench it was built
    // in, which is gone: built again over this one's (the same texts).
    FindAllInconsistent();
    *message = files.table + ": 読み込み直しました (戻した編集 " + std::to_string(restored) + " 件、見比べる項目 " +
               std::to_string(conflicts.size()) + " 件)";
    return true;
}

Workbench::SaveResult Workbench::Save(std::string* message, std::vector<std::pair<size_t, uint64_t>>* versions,
                                      std::unique_lock<std::mutex>* hold) {
    if (unsaved == 0) {
        // Conflicts settled since the journal was written leave it with nothing.
        if (conflicts.empty() && PlatformPathExists(journalPath.c_str())) RewriteJournal(journalPath, {});
        *message = "保存する変更はありません";
        return kUnchanged;
    }
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読み込んだ後にディスク上で変更されています。その変更を上書きしないよう、"
                   "保存しませんでした。編集はページに残っています。";
        return kChangedOnDisk;
    }
    // What is written: the texts as they are now, whatever is edited while
    // they are written.
    UnicodeTable written;
    try {
        written = table;
    } catch (const std::bad_alloc&) {
        *message = "メモリーが足りません。保存しませんでした。編集はページに残っています。";
        return kWriteFailed;
    }
    const FileFingerprint loaded = fingerprint;
    // A table written for the first time takes the marks it was made with.
    ReviewFile madeWith;
    if (created) madeWith = review;
    if (hold) hold->unlock();
    // The marks as on disk now (another server may have confirmed some) go
    // with the new table.
    ReviewFile marks;
    std::string ignored;
    bool marksRead = true;
    if (created) {
        marks = std::move(madeWith);
        MakeFoldersFor(files.table);
    } else {
        marksRead = ReadReviewFor(files.table, &loaded, marks, message, &ignored);
    }
    PairWriteResult result;
    FileFingerprint now;
    if (marksRead) {
        result = WriteTableAndReview(written.Count(), [&](size_t i) { return written.Entry(i); }, files.table, marks);
        now = FingerprintFile(files.table.c_str());
    }
    if (afterWriting) afterWriting();
    if (hold) hold->lock();
    if (!marksRead) {
        *message += "。保存しませんでした。編集はページに残っています。";
        return kWriteFailed;
    }
    if (result.outcome == PairWrite::TableFailed || result.outcome == PairWrite::ReviewFailed) {
        *message = result.outcome == PairWrite::ReviewFailed
                       ? result.message + "。編集はページに残っています。"
                       : files.table + ": 書き込めませんでした (" + std::to_string(result.tableResult) +
                             ")。ファイルは元のままです。編集はページに残っています。";
        return kWriteFailed;
    }
    if (result.outcome == PairWrite::TableNotReplaced) {
        *message = result.message + "。編集はページに残っています。";
        return kWriteFailed;
    }
    if (afterWritingTable)
        afterWritingTable();
    fingerprint = now;
    created = false;
    review = std::move(marks);
    ++changes;  // other pages learn that these texts are now the file's
    // Saved: the entries whose text is the one written. One edited since
    // stays edited, against the text the file now holds.
    size_t done = 0;
    for (size_t i = 0; i < edited.size(); ++i) {
        if (!edited[i]) continue;
        if (table.Text(i) == written.Text(i)) {
            edited[i] = false;
            saved[i] = std::u16string();
            changedAt[i] = changes;
            if (versions) versions->push_back({i, version[i]});
            ++done;
        } else {
            saved[i].assign(written.Text(i));
        }
    }
    unsaved -= done;
    *message = files.table + ": 保存しました (変更した項目 " + std::to_string(done) + " 件)";
    if (unsaved > 0) *message += "。保存中の編集 " + std::to_string(unsaved) + " 件はまだ保存されていません";
    // The journal keeps only what the file does not hold yet.
    if (!RewriteJournal(journalPath, JournalNow()))
        *message += "。" + journalPath + " を書き換えられませんでした";
    if (result.outcome == PairWrite::ReviewNotTrimmed)
        *message += "。" + result.message;
    return kSaved;
}

// ---- The editing pane and the figures ----

bool Workbench::ToReview(size_t i) const {
    bool changed = oldDiffers[i];
    if (!files.source.empty() && sourceOf[i] >= 0) {
        const ReviewRecord* record = review.Find(table.Index(i), table.Name(i));
        if (record && record->mark != ReviewMark::New)
            changed = record->source != source.Text(static_cast<size_t>(sourceOf[i])) ||
                      record->mark == ReviewMark::NeedsReview;
    }
    return changed;
}

// As the table lists mayKeep: the source itself is no untranslated text here.
bool Workbench::MayKeep(size_t i) const {
    if (sourceOf[i] < 0) return false;
    std::u16string_view sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
    if (SameAsSourceToTranslate(sourceText, sourceText, false) && !KeptAsIs(i)) return false;
    return !review.IsNew(table.Index(i), table.Name(i), table.Text(i));
}

// The page's rule: untranslated is empty, merge's filler, or the source
// itself where that is no translation; to review is what the page marks.
Workbench::EntryState Workbench::StateOf(size_t i) const {
    std::u16string_view text = table.Text(i);
    if (text.empty() || review.IsNew(table.Index(i), table.Name(i), text)) return kUntranslated;
    if (sourceOf[i] >= 0 && text == source.Text(static_cast<size_t>(sourceOf[i])) && !MayKeep(i))
        return kUntranslated;
    return sourceChanged[i] ? kToReview : kTranslated;
}

uint32_t Workbench::WordsOf(size_t i) const {
    std::u16string_view of = sourceOf[i] >= 0 ? source.Text(static_cast<size_t>(sourceOf[i])) : table.Text(i);
    return static_cast<uint32_t>(WordCount(of));
}

void Workbench::CountAllStates() {
    const size_t count = table.Count();
    entryState.assign(count, kTranslated);
    entryWords.assign(count, 0);
    for (int k = 0; k < 3; ++k) stateEntries[k] = stateWords[k] = 0;
    ++figured;
    for (size_t i = 0; i < count; ++i) {
        entryState[i] = StateOf(i);
        entryWords[i] = WordsOf(i);
        ++stateEntries[entryState[i]];
        stateWords[entryState[i]] += entryWords[i];
    }
}

void Workbench::Recount(size_t i) {
    ++figured;
    --stateEntries[entryState[i]];
    stateWords[entryState[i]] -= entryWords[i];
    entryState[i] = StateOf(i);
    entryWords[i] = WordsOf(i);
    ++stateEntries[entryState[i]];
    stateWords[entryState[i]] += entryWords[i];
}

std::string Workbench::FiguresJson() const {
    std::string out;
    for (const auto* figures : {stateEntries, stateWords}) {
        out += out.empty() ? "{\"entries\":" : ",\"words\":";
        out += "{\"translated\":" + std::to_string(figures[kTranslated]) +
               ",\"review\":" + std::to_string(figures[kToReview]) +
               ",\"untranslated\":" + std::to_string(figures[kUntranslated]) + '}';
    }
    return out + ",\"at\":" + std::to_string(figured) + '}';
}

namespace {
void AppendLimit(std::string& out, const char* key, long limit) {
    out += ",\"";
    out += key;
    out += "\":";
    out += limit == kNoLimit ? std::string("null") : std::to_string(limit);
}

void AppendNote(std::string& out, const char* key, const std::string* note) {
    out += ",\"";
    out += key;
    out += "\":";
    if (note)
        AppendJsonUtf8(out, *note);
    else
        out += "null";
}

// The placeholders and tags of a text in order, as the checks find them:
// printf's and braces' placeholders ("%%", "{{" and "}}" are none), and tags.
std::vector<std::u16string> PiecesOf(std::u16string_view text) {
    std::vector<std::pair<size_t, size_t>> spans = MarkupTagSpans(text);
    for (size_t at = 0; at < text.size(); ++at) {
        size_t length = 0;
        if (text[at] == u'%' || text[at] == u'{' || text[at] == u'}') {
            if (at + 1 < text.size() && text[at + 1] == text[at]) {
                ++at;
                continue;
            }
            if (text[at] == u'%') length = PrintfLength(text, at);
            if (text[at] == u'{') length = BraceLength(text, at);
        }
        if (length) {
            spans.push_back({at, length});
            at += length - 1;
        }
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::u16string> pieces;
    size_t end = 0;
    for (const auto& span : spans) {
        if (span.first < end) continue;  // inside a piece taken already
        pieces.emplace_back(text.substr(span.first, span.second));
        end = span.first + span.second;
    }
    return pieces;
}
}  // namespace

std::string Workbench::EntryDetailJson(size_t i) const {
    const uint32_t index = table.Index(i);
    const std::string_view name = table.Name(i);
    std::u16string_view now;
    if (sourceOf[i] >= 0) now = source.Text(static_cast<size_t>(sourceOf[i]));
    std::string out = "{\"entry\":" + std::to_string(i) + ",\"mark\":";
    const ReviewRecord* record = review.Find(index, name);
    if (record)
        AppendJsonUtf8(out, ReviewMarkName(record->mark));
    else
        out += "null";
    // What the translation was made for: the review file's source when it
    // differs from the present one or asks for review, else OLD's.
    out += ",\"oldSource\":";
    bool oldShown = false;
    if (record && record->mark != ReviewMark::New && sourceOf[i] >= 0 &&
        (record->source != now || record->mark == ReviewMark::NeedsReview)) {
        AppendJsonString(out, record->source);
        oldShown = true;
    } else if (!record || record->mark == ReviewMark::New) {
        auto was = oldText.find(i);
        if (was != oldText.end()) {
            AppendJsonString(out, was->second);
            oldShown = true;
        }
    }
    if (!oldShown) out += "null";
    AppendNote(out, "note", review.Note(NoteKind::Translator, index, name));
    AppendNote(out, "comment", review.Note(NoteKind::Extracted, index, name));
    const NameLimits limits = files.project.LimitsFor(name);
    out += ",\"limits\":{\"any\":";
    out += limits.HasLimits() ? "true" : "false";
    AppendLimit(out, "chars", limits.maxChars);
    AppendLimit(out, "bytes", limits.maxBytes);
    AppendLimit(out, "lines", limits.maxLines);
    const std::u16string_view text = table.Text(i);
    out += "},\"measures\":{\"chars\":" + std::to_string(CharacterCount(text)) +
           ",\"bytes\":" + std::to_string(CodePageBytes(text)) + ",\"lines\":" + std::to_string(LineCount(text)) +
           "},\"problems\":[";
    bool first = true;
    for (const std::string& p : Problems(i)) {
        if (!first) out += ',';
        first = false;
        AppendJsonUtf8(out, p);
    }
    out += "],\"pieces\":[";
    if (sourceOf[i] >= 0) {
        first = true;
        for (const std::u16string& piece : PiecesOf(now)) {
            if (!first) out += ',';
            first = false;
            AppendJsonString(out, piece);
        }
    }
    return out + "]}";
}

bool Workbench::SetMark(size_t i, const ReviewMark* mark, const std::u16string* given, std::string* message,
                        std::string* before, std::string* facts) {
    if (i >= table.Count() || sourceOf[i] < 0) {
        *message = "原文のない項目には見直しの印を付けられません (--source で原文を指定してください)";
        return false;
    }
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読み込んだ後にディスク上で変更されています。見直しの印を変えませんでした。";
        return false;
    }
    const uint32_t index = table.Index(i);
    const std::string name(table.Name(i));
    const std::u16string markSource = given ? *given : std::u16string(source.Text(static_cast<size_t>(sourceOf[i])));
    std::string was = "null";
    ReviewFile merged;
    auto change = [&](ReviewFile& marks) {
        if (const ReviewRecord* record = marks.Find(index, name)) {
            was = "{\"mark\":";
            AppendJsonUtf8(was, ReviewMarkName(record->mark));
            was += ",\"source\":";
            AppendJsonString(was, record->source);
            was += '}';
        }
        if (mark)
            marks.Set(*mark, index, name, markSource);
        else
            marks.Remove(index, name);
        merged = marks;
    };
    if (!UpdateReviewFile(files.table, fingerprint, change, message))
        return false;
    review = std::move(merged);
    sourceChanged[i] = ToReview(i);
    Recount(i);
    changedAt[i] = ++changes;  // other pages learn of the mark (the version, the text's, stays)
    *message = mark && *mark == ReviewMark::NeedsReview ? "要確認にしました" : "見直しの印を変えました";
    if (before) *before = was;
    if (facts) {
        *facts = FactsJson(i, {});
        facts->pop_back();
        *facts += ",\"sourceChanged\":";
        *facts += sourceChanged[i] ? "true" : "false";
        *facts += ",\"mayKeep\":";
        *facts += MayKeep(i) ? "true" : "false";
        *facts += '}';
    }
    return true;
}

bool Workbench::SetNote(size_t i, const std::string& text, std::string* message, std::string* before) {
    if (i >= table.Count()) {
        *message = "その項目はありません";
        return false;
    }
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読み込んだ後にディスク上で変更されています。メモを書きませんでした。";
        return false;
    }
    const uint32_t index = table.Index(i);
    const std::string name(table.Name(i));
    std::string was = "null";
    ReviewFile merged;
    auto change = [&](ReviewFile& marks) {
        if (const std::string* note = marks.Note(NoteKind::Translator, index, name)) {
            was.clear();
            AppendJsonUtf8(was, *note);
        }
        marks.SetNote(NoteKind::Translator, index, name, text);
        merged = marks;
    };
    if (!UpdateReviewFile(files.table, fingerprint, change, message))
        return false;
    review = std::move(merged);
    *message = text.empty() ? "メモを消しました" : "メモを書きました";
    if (before) *before = was;
    return true;
}
