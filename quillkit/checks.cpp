#include "quillkit/checks.h"

#include <algorithm>

#include "quillkit/text_forms.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsWordChar(char16_t c) {
    return IsDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\x3000'; }

}  // namespace

// A space flag is not taken: "100% sure" is prose, not "% s".
size_t PrintfLength(std::u16string_view text, size_t at) {
    size_t i = at + 1;
    auto digits = [&] {
        while (i < text.size() && IsDigit(text[i])) ++i;
    };
    size_t start = i;
    digits();
    if (i > start && i < text.size() && text[i] == u'$')
        ++i;
    else
        i = start;
    while (i < text.size() && std::u16string_view(u"-+#0'").find(text[i]) != std::u16string_view::npos) ++i;
    if (i < text.size() && text[i] == u'*') ++i; else digits();
    if (i < text.size() && text[i] == u'.') {
        ++i;
        if (i < text.size() && text[i] == u'*') ++i; else digits();
    }
    for (std::u16string_view length : {u"hh", u"ll", u"I64", u"I32", u"h", u"l", u"L", u"q", u"j", u"z", u"t"}) {
        if (text.substr(i, length.size()) == length) {
            i += length.size();
            break;
        }
    }
    if (i < text.size() && std::u16string_view(u"diouxXeEfFgGaAcCsSpn").find(text[i]) != std::u16string_view::npos)
        return i + 1 - at;
    return 0;
}

size_t BraceLength(std::u16string_view text, size_t at) {
    size_t j = at + 1;
    while (j < text.size() && IsWordChar(text[j])) ++j;
    if (j == at + 1) return 0;
    if (j < text.size() && (text[j] == u':' || text[j] == u','))
        while (j < text.size() && text[j] != u'}' && text[j] != u'{') ++j;
    return j < text.size() && text[j] == u'}' ? j + 1 - at : 0;
}

namespace {

std::string Join(const std::vector<std::u16string>& items) {
    std::string out;
    for (const std::u16string& item : items) {
        if (!out.empty()) out += ' ';
        AppendUtf8(item, out);
    }
    return out.empty() ? "(なし)" : out;
}

// The characters in quotes, in valid UTF-8: a surrogate without its partner
// (a broken text) is named \uDXXX, as the TSV and JSON files write it.
std::string Quoted(std::u16string_view chars) {
    std::string out = "\"";
    size_t plain = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        char16_t u = chars[i];
        bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
        if (high && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 && chars[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!high && !low) continue;
        AppendUtf8(chars.substr(plain, i - plain), out);
        const char hex[] = "0123456789ABCDEF";
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
        plain = i + 1;
    }
    AppendUtf8(chars.substr(plain), out);
    return out + "\"";
}

}  // namespace

int CountLineBreaks(std::u16string_view text) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c == u'\r') {
            ++count;
            if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else if (c == u'\n') {
            ++count;
        } else if (c == u'<' && (text.substr(i, 4) == u"<br>" || text.substr(i, 4) == u"<BR>")) {
            ++count;  // what the writer turns into CR LF
            i += 3;
        }
    }
    return count;
}

std::vector<std::u16string> PrintfPlaceholders(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (size_t i = text.find(u'%'); i != std::u16string_view::npos; i = text.find(u'%', i)) {
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        size_t length = PrintfLength(text, i);
        if (length > 0) found.emplace_back(text.substr(i, length));
        i += std::max<size_t>(length, 1);
    }
    return found;
}

std::vector<std::u16string> BracePlaceholders(std::u16string_view text) {
    std::vector<std::u16string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'{') continue;
        if (i + 1 < text.size() && text[i + 1] == u'{') {
            ++i;
            continue;
        }
        size_t length = BraceLength(text, i);
        if (length > 0) {
            found.emplace_back(text.substr(i, length));
            i += length - 1;
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

bool IsPrintfFormat(std::u16string_view text) {
    size_t found = 0, numbered = 0;
    for (size_t i = text.find(u'%'); i != std::u16string_view::npos; i = text.find(u'%', i)) {
        if (i + 1 < text.size() && text[i + 1] == u'%') {
            i += 2;
            continue;
        }
        size_t length = PrintfLength(text, i);
        if (length == 0) return false;
        std::u16string_view p = text.substr(i, length);
        if (p.find_first_of(u"'IqCSn") != std::u16string_view::npos) return false;
        ++found;
        if (p.find(u'$') != std::u16string_view::npos) ++numbered;
        i += length;
    }
    return found > 0 && (numbered == 0 || numbered == found);
}

bool IsBraceFormat(std::u16string_view text) {
    size_t found = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if ((c == u'{' || c == u'}') && i + 1 < text.size() && text[i + 1] == c) {
            ++i;
            continue;
        }
        if (c == u'}') return false;
        if (c != u'{') continue;
        size_t j = i + 1;
        while (j < text.size() && IsWordChar(text[j])) ++j;
        if (j == i + 1 || j >= text.size() || text[j] != u'}') return false;
        ++found;
        i = j;
    }
    return found > 0;
}

namespace {

void CheckEmpty(const CheckInput& in, std::vector<CheckProblem>& problems) {
    if (!in.source.empty() && in.translation.empty()) problems.push_back({CheckKind::EmptyTranslation, "訳が空です"});
}

// Each check first asks the profiles of the two texts whether there is
// anything to look at: most entries of a table have no break, placeholder or
// tag at all.
void CheckLineBreaks(const CheckInput& in, std::vector<CheckProblem>& problems) {
    if (!in.EitherHas(checks::kLineBreak | checks::kTagStart)) return;
    int sourceBreaks = CountLineBreaks(in.source), translationBreaks = CountLineBreaks(in.translation);
    if (sourceBreaks != translationBreaks)
        problems.push_back({CheckKind::LineBreaks, "原文 " + std::to_string(sourceBreaks) + "、訳 " +
                                                       std::to_string(translationBreaks)});
}

void CheckPrintf(const CheckInput& in, std::vector<CheckProblem>& problems) {
    if (!in.EitherHas(checks::kPlaceholderStart) ||
        (in.source.find(u'%') == std::u16string_view::npos && in.translation.find(u'%') == std::u16string_view::npos))
        return;
    // Numbered ones may move and repeat; the others take their arguments in order.
    auto split = [](std::vector<std::u16string> all, std::vector<std::u16string>& numbered) {
        std::vector<std::u16string> plain;
        for (std::u16string& p : all)
            (p.find(u'$') != std::u16string::npos ? numbered : plain).push_back(std::move(p));
        std::sort(numbered.begin(), numbered.end());
        numbered.erase(std::unique(numbered.begin(), numbered.end()), numbered.end());
        return plain;
    };
    std::vector<std::u16string> sourceNumbered, translationNumbered;
    std::vector<std::u16string> sourcePlain = split(PrintfPlaceholders(in.source), sourceNumbered);
    std::vector<std::u16string> translationPlain = split(PrintfPlaceholders(in.translation), translationNumbered);
    if (sourcePlain != translationPlain || sourceNumbered != translationNumbered) {
        std::vector<std::u16string> s = PrintfPlaceholders(in.source), t = PrintfPlaceholders(in.translation);
        problems.push_back({CheckKind::PrintfPlaceholders, "原文 " + Join(s) + "、訳 " + Join(t)});
    }
}

void CheckBraces(const CheckInput& in, std::vector<CheckProblem>& problems) {
    if (!in.EitherHas(checks::kPlaceholderStart) ||
        (in.source.find(u'{') == std::u16string_view::npos && in.translation.find(u'{') == std::u16string_view::npos))
        return;
    std::vector<std::u16string> s = BracePlaceholders(in.source), t = BracePlaceholders(in.translation);
    if (s != t) problems.push_back({CheckKind::BracePlaceholders, "原文 " + Join(s) + "、訳 " + Join(t)});
}

// White space at one end of the texts: added or lost.
void CheckEnd(const CheckInput& in, bool leading, std::vector<CheckProblem>& problems) {
    if (in.translation.empty()) return;
    auto at = [leading](std::u16string_view text) { return leading ? text.front() : text.back(); };
    bool sourceHas = !in.source.empty() && IsBlank(at(in.source));
    bool translationHas = IsBlank(at(in.translation));
    if (sourceHas != translationHas)
        problems.push_back({leading ? CheckKind::LeadingSpace : CheckKind::TrailingSpace,
                            translationHas ? "訳で増えています" : "訳でなくなっています"});
}

// quillcast ends a text at its first U+0000: what follows would be lost.
void CheckNul(const CheckInput& in, std::vector<CheckProblem>& problems) {
    if (!(in.translationProfile.has & checks::kNulUnit)) return;
    size_t at = in.translation.find(u'\0');
    if (at != std::u16string_view::npos)
        problems.push_back({CheckKind::Nul, std::to_string(at + 1) + " 文字目に U+0000 があります"});
}

void CheckCodePage(const CheckInput& in, std::vector<CheckProblem>& problems) {
    std::u16string outside = CharactersOutsideCodePage(in.translation);
    if (!outside.empty()) problems.push_back({CheckKind::OutsideCodePage, Quoted(outside)});
}

// A check of checks/ as a row: it looks at translated texts only (an empty
// one is the "empty" kind's).
template <CheckKind kind, TextCheckFunction check>
void Row(const CheckInput& in, std::vector<CheckProblem>& problems) {
    std::string detail;
    if (!in.translation.empty() && check(in, detail)) problems.push_back({kind, std::move(detail)});
}

const std::vector<CheckKindInfo> kCheckKinds = {
    {CheckKind::LineBreaks, "line-breaks", "<br> または改行の数が違う", CheckLineBreaks, false},
    {CheckKind::PrintfPlaceholders, "printf", "%s, %d, %1$s などが違う (番号のないものは順も)", CheckPrintf, false},
    {CheckKind::BracePlaceholders, "placeholders", "{0}, {name} などの組が違う", CheckBraces, false},
    {CheckKind::EmptyTranslation, "empty", "空でないテキストの訳が空", CheckEmpty, true},
    {CheckKind::LeadingSpace, "leading-space", "先頭の空白が増えたか、なくなった",
     [](const CheckInput& in, std::vector<CheckProblem>& problems) { CheckEnd(in, true, problems); }, false},
    {CheckKind::TrailingSpace, "trailing-space", "末尾の空白が増えたか、なくなった",
     [](const CheckInput& in, std::vector<CheckProblem>& problems) { CheckEnd(in, false, problems); }, false},
    {CheckKind::OutsideCodePage, "code-page",
     "コードページ 932 で表せない文字がある\n(ANSI のプログラムでは失われます)", CheckCodePage, false},
    {CheckKind::Nul, "nul", "訳に U+0000 がある (ANSI のプログラムではそこでテキストが\n切れます)", CheckNul, false},
    {CheckKind::MissingInTranslation, "missing-translation", "原文の名前が訳にない", nullptr, false},
    {CheckKind::MissingInSource, "missing-source", "訳の名前が原文にない", nullptr, false},
    {CheckKind::NeedsReview, "needs-review",
     "訳の後で原文が変わったか、要確認とされた (TRANSLATION.review)\nのに、まだ見直されていない", nullptr, false},
    {CheckKind::Unchanged, "unchanged", "訳が原文のまま (訳す語のある原文で。数、プレースホルダー、\nタグ、URL だけの原文は除く)", Row<CheckKind::Unchanged, CheckUnchanged>, false},
    {CheckKind::Numbers, "numbers", "数が原文と違う (順序は問わない。1,000 は 1000、全角の数字も同じ)", Row<CheckKind::Numbers, CheckNumbers>, false},
    {CheckKind::Markup, "markup", "タグ (<b>…</b>、[color=…]…[/color]) がなくなった、増えた、\n対になっていない", Row<CheckKind::Markup, CheckMarkup>, false},
    {CheckKind::Brackets, "brackets", "訳の括弧が対になっていない (半角と全角は同じ括弧)", Row<CheckKind::Brackets, CheckBrackets>, false},
    {CheckKind::EndPunctuation, "end-punctuation", "末尾の句読点が違う (. は 。、? は ？ でもよい。... と … は同じ)", Row<CheckKind::EndPunctuation, CheckEndPunctuation>, false},
    {CheckKind::StartPunctuation, "start-punctuation", "先頭の記号が違う (先頭の ... がなくなったなど)", Row<CheckKind::StartPunctuation, CheckStartPunctuation>, false},
    {CheckKind::DoubledWord, "doubled-word", "同じ語が二度続く (原文にないのに)", Row<CheckKind::DoubledWord, CheckDoubledWord>, false},
    {CheckKind::Urls, "urls", "URL かメールアドレスが原文のとおりでない", Row<CheckKind::Urls, CheckUrls>, false},
    {CheckKind::Tabs, "tabs", "TAB の数が違う", Row<CheckKind::Tabs, CheckTabs>, false},
    {CheckKind::DoubleSpace, "double-space", "訳の中に空白が二つ以上続く (原文にないのに)", Row<CheckKind::DoubleSpace, CheckDoubleSpace>, false},
    {CheckKind::SentenceCount, "sentence-count", "文の数が違う (. ! ? の後に閉じタグ、<br>、改行、末尾、または\n空白と小文字以外が来れば文の終わり。… では終わらない)", Row<CheckKind::SentenceCount, CheckSentenceCount>, false},
    {CheckKind::LineBreakStyle, "line-break-style", "原文は改行なのに訳は文字どおりの <br>、またはその逆\n(ゲームには <br> と表示されます)。原文の改行がすべて CR LF (または\nLF、CR) なのに訳に別の形の改行がある", Row<CheckKind::LineBreakStyle, CheckLineBreakStyle>, false},
    {CheckKind::LengthRatio, "length-ratio", "訳が原文よりずっと長い (画面での幅が原文の 2 倍 + 10 桁を超える。\n全角 1 文字は 2 桁)", Row<CheckKind::LengthRatio, CheckLengthRatio>, false},
    {CheckKind::Inconsistent, "inconsistent", "同じ原文に別の訳、または別の原文に同じ訳 (テーブル全体で。\n組の最も多い訳 (原文) と違う項目。それがなければ組のすべて)", nullptr, false},
    {CheckKind::MaxChars, "max-chars", "訳の文字数がプロジェクト ファイルの上限を超える", nullptr, false},
    {CheckKind::MaxBytes, "max-bytes", "訳のバイト数 (コード ページ 932) が上限を超える", nullptr, false},
    {CheckKind::MaxLines, "max-lines", "訳の行数が上限を超える", nullptr, false},
};

}  // namespace

const std::vector<CheckKindInfo>& CheckKinds() { return kCheckKinds; }

const CheckKindInfo& CheckKindOf(CheckKind kind) {
    for (const CheckKindInfo& info : kCheckKinds)
        if (info.kind == kind) return info;
    return kCheckKinds.front();  // every kind has its row
}

const char* CheckKindName(CheckKind kind) { return CheckKindOf(kind).name; }

const CheckKindInfo* FindCheckKind(std::string_view name) {
    for (const CheckKindInfo& info : kCheckKinds)
        if (!name.empty() && name[0] == info.name[0] && name == info.name) return &info;  // asked per entry
    return nullptr;
}

bool ParseCheckKinds(std::string_view list, CheckKindSet& kinds, std::string& bad) {
    kinds = 0;
    for (size_t from = 0; from <= list.size();) {
        size_t comma = std::min(list.find(',', from), list.size());
        std::string_view name = list.substr(from, comma - from);
        from = comma + 1;
        const CheckKindInfo* info = FindCheckKind(name);
        if (!info) {
            bad = std::string(name);
            return false;
        }
        kinds |= KindBit(info->kind);
    }
    return true;
}

CheckProblem MissingProblem(CheckKind kind) {
    return {kind, kind == CheckKind::MissingInSource ? "原文にこの名前の項目がありません" : "訳にこの名前の項目がありません"};
}

std::string CheckKindsHelp() {
    const size_t column = 21;  // the descriptions start after the longest name
    std::string out;
    for (const CheckKindInfo& info : kCheckKinds) {
        std::string line = std::string("  ") + info.name;
        line.append(line.size() < column + 2 ? column + 2 - line.size() : 1, ' ');
        for (const char* c = info.help; *c; ++c) {
            line += *c;
            if (*c == '\n') line.append(column + 2, ' ');
        }
        out += line + "\n";
    }
    return out;
}

int CheckTranslation(std::u16string_view source, std::u16string_view translation,
                     std::vector<CheckProblem>& problems, CheckKindSet kinds) {
    const size_t before = problems.size();
    const CheckInput input{source, translation};
    // A final kind's finding stands alone: the others would only repeat it.
    for (const CheckKindInfo& info : kCheckKinds) {
        if (!info.final || !info.check || !(kinds & KindBit(info.kind))) continue;
        info.check(input, problems);
        if (problems.size() > before) return static_cast<int>(problems.size() - before);
    }
    for (const CheckKindInfo& info : kCheckKinds)
        if (info.check && !info.final && (kinds & KindBit(info.kind))) info.check(input, problems);
    return static_cast<int>(problems.size() - before);
}
