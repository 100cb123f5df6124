// quillkit po: a gettext catalog of a table and its translation.
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/project.h"

const char kPoHelp[] =
    "使い方: quillkit po SOURCE.stf [TRANSLATION.stf] > FILE.po\n"
    "\n"
    "SOURCE の項目ごとに 1 メッセージの gettext カタログ (UTF-8) を\n"
    "書きます: msgctxt は名前、msgid は原文、msgstr は TRANSLATION の\n"
    "同じ名前の項目のテキスト (TRANSLATION がなければ空)、番号は参照\n"
    "\"#: index:N\" に入ります。名前と原文が同じメッセージが重なるときは、\n"
    "msgctxt の名前の後に \"\\#2\"、\"\\#3\" … を付けます。\n"
    "プロジェクト ファイル (--config、ないときはテーブルと同じフォルダーの\n"
    "quillkit.ini) の上限は、\"#. 上限: 8 文字、16 バイト、1 行\" のような\n"
    "抽出コメントになります (Poedit が表示します)。\n";

// The file name without its directories, for the catalog's header.
static std::string BaseName(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RunPo(const CommandLine& line) {
    UnicodeTable source, translation;
    bool translated = line.positional.size() > 1;
    ProjectFile project;
    std::vector<std::string> beside(line.positional.rbegin(), line.positional.rend());
    if (!LoadProjectFile(line.Value("--config"), beside, project)) return 2;
    if (!LoadTable(line.positional[0], source) || (translated && !LoadTable(line.positional[1], translation)))
        return 2;
    if (RefuseUncarriedTexts(line.positional[0], source, kPoFormat) ||
        (translated && RefuseUncarriedTexts(line.positional[1], translation, kPoFormat)))
        return 2;
    TablePairing pairing;
    if (translated && !Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    std::unique_ptr<UnitWriter> writer = kPoFormat.makeWriter();
    writer->Begin(BaseName(line.positional[0]), out.text);
    // A catalog may not hold two messages of one context and source text.
    std::vector<int32_t> repeats = RepeatNumbers(source);
    if (repeats.size() != source.Count()) {
        Error("メモリーが足りません");
        return 2;
    }
    for (size_t i = 0; i < source.Count(); ++i) {
        progress.Update("po", i, source.Count());
        const UnicodeEntry entry = source.Entry(i);
        Unit unit;
        unit.index = entry.index;
        unit.name = entry.name;
        unit.source = entry.text;
        if (translated && pairing.inB[i] >= 0) unit.target = translation.Text(pairing.inB[i]);
        unit.state = unit.target.empty() ? ReviewState::Untranslated : ReviewState::Translated;
        unit.repeat = repeats[i];
        std::string notes;
        if (!project.sections.empty()) {
            NameLimits limits = project.LimitsFor(entry.name);
            notes = DescribeLimits(limits);
            unit.notes = notes;
            auto known = [](long limit) { return limit == kNoLimit ? 0u : static_cast<uint32_t>(limit); };
            unit.limits = {known(limits.maxChars), known(limits.maxBytes), known(limits.maxLines)};
        }
        writer->Append(unit, out.text);
        out.MaybeFlush();
    }
    writer->End(out.text);
    return FinishOutput(out);
}

