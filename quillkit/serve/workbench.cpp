#include "quillkit/serve/workbench.h"

#include <algorithm>

#include "common/file_stream.h"
#include "quillkit/serve/entry_problems.h"
#include "quillkit/checks/statistics.h"
#include "quillkit/matching.h"
#include "quillkit/serve/page_text.h"
#include "quillkit/text_forms.h"

FileFingerprint FingerprintFile(const char* path) {
    FileFingerprint print;
    FileStream file;
    if (!file.Open(path, "rb"))
        return print;
    print.exists = true;
    // FNV-1a over the bytes: any change of content shows, whatever the clock says.
    uint64_t hash = 1469598103934665603ull;
    std::vector<unsigned char> buffer(1 << 16);
    int n;
    while ((n = file.Read(buffer.data(), static_cast<int>(buffer.size()))) > 0) {
        for (int i = 0; i < n; ++i)
            hash = (hash ^ buffer[i]) * 1099511628211ull;
        print.size += static_cast<uint64_t>(n);
    }
    print.hash = hash;
    return print;
}

namespace {
int LoadOne(const std::string& path, UnicodeTable& table, std::string* message) {
    int result = LoadUnicodeTable(path.c_str(), table);
    if (result != 0)
        *message = path + ": " + UnicodeTableLoadError(result);
    return result;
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

int Workbench::Load(const WorkbenchFiles& names, std::string* message) {
    files = names;
    fingerprint = FingerprintFile(files.table.c_str());
    if (LoadOne(files.table, table, message) != 0)
        return -1;
    if (afterReadingTable)
        afterReadingTable();
    if (!files.source.empty() && LoadOne(files.source, source, message) != 0)
        return -1;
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
        }
    }
    saved.clear();
    saved.resize(count);
    edited.assign(count, false);
    unsaved = 0;
    return 0;
}

std::string Workbench::StatisticsLine() const {
    if (files.source.empty()) return std::string();
    TableStatistics s;
    for (size_t i = 0; i < table.Count(); ++i) {
        if (sourceOf[i] < 0) continue;
        std::u16string_view text = table.Text(i);
        s.Add(source.Text(static_cast<size_t>(sourceOf[i])), &text, false, false);
    }
    return "翻訳済み " + std::to_string(s.translated.entries) + "、未翻訳 " + std::to_string(s.untranslated.entries) +
           " (作業 " + std::to_string(s.work.entries) + " 項目、原文 " + std::to_string(s.work.characters) + " 文字、" +
           std::to_string(s.work.words) + " 語)";
}

std::vector<std::string> Workbench::Problems(size_t i) const {
    std::u16string_view sourceText;
    bool hasSource = sourceOf[i] >= 0;
    if (hasSource)
        sourceText = source.Text(static_cast<size_t>(sourceOf[i]));
    return EntryProblems(hasSource ? &sourceText : nullptr, !files.source.empty(), table.Text(i));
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

std::string Workbench::FactsJson(size_t i) const {
    std::string out = "{\"entry\":" + std::to_string(i) + ",\"changed\":";
    out += edited[i] ? "true" : "false";
    out += ",\"unsaved\":" + std::to_string(UnsavedCount()) + ",\"problems\":[";
    bool first = true;
    for (const std::string& p : Problems(i)) {
        if (!first) out += ',';
        first = false;
        AppendJsonUtf8(out, p);
    }
    out += "]}";
    return out;
}

bool Workbench::Edit(size_t i, const std::u16string& text, std::string* facts) {
    if (i >= table.Count())
        return false;
    std::u16string_view now = table.Text(i);
    if (now != text) {
        // The file's text, kept at the first edit (the view ends with SetText).
        std::u16string before = edited[i] ? std::u16string() : std::u16string(now);
        if (!table.SetText(i, text))
            return false;
        if (!edited[i]) {
            saved[i] = std::move(before);
            edited[i] = true;
            ++unsaved;
        }
        if (text == saved[i]) {
            // Back to the file's text: no longer an edit.
            saved[i] = std::u16string();
            edited[i] = false;
            --unsaved;
        }
    }
    if (facts)
        *facts = FactsJson(i);
    return true;
}

Workbench::SaveResult Workbench::Save(std::string* message) {
    if (unsaved == 0) {
        *message = "保存する変更はありません";
        return kUnchanged;
    }
    if (!(FingerprintFile(files.table.c_str()) == fingerprint)) {
        *message = files.table + ": 読み込んだ後にディスク上で変更されています。その変更を上書きしないよう、"
                   "保存しませんでした。編集はページに残っています。";
        return kChangedOnDisk;
    }
    int result = WriteUnicodeTable(table, files.table.c_str());
    if (result != 0) {
        *message = files.table + ": 書き込めませんでした (" + std::to_string(result) +
                   ")。ファイルは元のままです。編集はページに残っています。";
        return kWriteFailed;
    }
    fingerprint = FingerprintFile(files.table.c_str());
    for (size_t i = 0; i < edited.size(); ++i) {
        if (edited[i]) {
            edited[i] = false;
            saved[i] = std::u16string();
        }
    }
    *message = files.table + ": 保存しました (変更した項目 " + std::to_string(unsaved) + " 件)";
    unsaved = 0;
    return kSaved;
}
