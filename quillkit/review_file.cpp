#include "quillkit/review_file.h"

#include <algorithm>
#include <tuple>

#include "quillkit/formats/format.h"
#include "quillkit/formats/format_support.h"
#include "quillkit/text_forms.h"

namespace {

const char kFirstLine[] = "# quillkit review 1";

bool Before(const ReviewRecord& record, uint32_t index, std::string_view name) {
    return std::tie(record.index, record.name) < std::tie(index, name);
}

}  // namespace

const char* ReviewMarkName(ReviewMark mark) { return mark == ReviewMark::Reviewed ? "reviewed" : "needs-review"; }

const ReviewRecord* ReviewFile::Find(uint32_t index, std::string_view name) const {
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
    return at != records_.end() && at->index == index && at->name == name ? &*at : nullptr;
}

const ReviewMark* ReviewFile::MarkFor(uint32_t index, std::string_view name, std::u16string_view source) const {
    const ReviewRecord* record = Find(index, name);
    return record && record->source == source ? &record->mark : nullptr;
}

void ReviewFile::Set(ReviewMark mark, uint32_t index, std::string_view name, std::u16string_view source) {
    auto at = std::lower_bound(records_.begin(), records_.end(), 0, [&](const ReviewRecord& r, int) {
        return Before(r, index, name);
    });
    if (at != records_.end() && at->index == index && at->name == name) {
        at->mark = mark;
        at->source.assign(source);
        return;
    }
    records_.insert(at, ReviewRecord{mark, index, std::string(name), std::u16string(source)});
}

bool ReviewFile::Remove(uint32_t index, std::string_view name) {
    const ReviewRecord* record = Find(index, name);
    if (!record) return false;
    records_.erase(records_.begin() + (record - records_.data()));
    return true;
}

std::string ReviewFilePath(std::string_view translationPath) { return std::string(translationPath) + ".review"; }

bool ParseReviewFile(std::string_view data, ReviewFile& file, std::string& error) {
    file = ReviewFile();
    size_t line = 0;
    for (size_t pos = 0; pos < data.size();) {
        std::string_view text = TakeLine(data, pos);
        ++line;
        if (line == 1) {
            if (text != kFirstLine)
                return Fail(error, line, std::string("見直し状態のファイルではありません (1 行目は \"") + kFirstLine +
                                             "\" のはずです)");
            continue;
        }
        if (text.empty() || text[0] == '#') continue;
        std::string_view fields[4];
        size_t count = 0, from = 0;
        for (;;) {
            size_t tab = text.find('\t', from);
            if (count < 4) fields[count] = text.substr(from, tab == std::string_view::npos ? tab : tab - from);
            ++count;
            if (tab == std::string_view::npos) break;
            from = tab + 1;
        }
        if (count != 4) {
            file = ReviewFile();
            return Fail(error, line, "欄の数が " + std::to_string(count) + " です (状態、番号、名前、原文の 4 つのはずです)");
        }
        ReviewMark mark;
        if (fields[0] == "reviewed") {
            mark = ReviewMark::Reviewed;
        } else if (fields[0] == "needs-review") {
            mark = ReviewMark::NeedsReview;
        } else {
            file = ReviewFile();
            return Fail(error, line, "不明な状態 \"" + std::string(fields[0]) + "\" (reviewed か needs-review のはずです)");
        }
        uint32_t index = 0;
        std::string name;
        std::u16string source;
        std::string problem;
        if (!ParseIndex(fields[1], &index))
            problem = "番号が 0 から 4294967295 までの数ではありません";
        else if (!NameFromUtf8(fields[2], name))
            problem = "名前が UTF-8 ではないか、コードページ 932 で表せない文字があります";
        else if (!ParseTsvText(fields[3], source))
            problem = "原文が UTF-8 ではないか、壊れたエスケープがあります";
        else if (file.Find(index, name))
            problem = "同じ番号と名前の行が二つあります";
        if (!problem.empty()) {
            file = ReviewFile();
            return Fail(error, line, problem);
        }
        file.Set(mark, index, name, source);
    }
    if (line == 0) return Fail(error, 1, "空のファイルです");
    return true;
}

std::string ReviewFileText(const ReviewFile& file) {
    std::string out = kFirstLine;
    out += "\n# state\tindex\tname\tsource\n";
    for (const ReviewRecord& record : file.Records()) {
        out += ReviewMarkName(record.mark);
        out += '\t';
        AppendTsvKey(record.index, record.name, out);
        AppendTsvText(record.source, out);
        out += '\n';
    }
    return out;
}
