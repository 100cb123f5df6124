// quillkit check: the problems a game would show, entry by entry.
#include "quillkit/checks.h"
#include "quillkit/checks/consistency.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/commands/check_tables.h"
#include "quillkit/commands/project.h"
#include "quillkit/text_forms.h"

std::string CheckHelp() {
    return std::string("使い方: quillkit check SOURCE.stf TRANSLATION.stf [--kinds 種類,種類] [--skip 種類,種類]\n"
                       "                      [--config quillkit.ini]\n"
                       "\n"
                       "問題ごとに 1 行の TSV を書きます: 種類<TAB>番号<TAB>名前<TAB>詳細。\n"
                       "--kinds はその種類だけを、--skip はその種類を除いて調べます。\n"
                       "--config (ないときは TRANSLATION.stf か SOURCE.stf と同じフォルダーの\n"
                       "quillkit.ini) が名前のパターンごとに文字数、バイト数、行数の上限と、\n"
                       "調べない種類を決めます。書き方は README を見てください。\n"
                       "種類:\n") +
           CheckKindsHelp() + "終了コードは、問題がなければ 0、あれば 1、エラーなら 2 です。\n";
}

namespace {

// The kinds of --kinds without those of --skip; false (reported) for a name
// that is no kind.
bool SelectedKinds(const CommandLine& line, CheckKindSet& kinds) {
    kinds = kAllKinds;
    std::string bad;
    if (const std::string* list = line.Value("--kinds")) {
        if (!ParseCheckKinds(*list, kinds, bad)) {
            UsageError("check", "知らない検査の種類です: " + bad);
            return false;
        }
    }
    if (const std::string* list = line.Value("--skip")) {
        CheckKindSet skipped;
        if (!ParseCheckKinds(*list, skipped, bad)) {
            UsageError("check", "知らない検査の種類です: " + bad);
            return false;
        }
        kinds &= ~skipped;
    }
    return true;
}

}  // namespace

void CheckTables(const TableChecks& tables, const std::function<void(size_t, std::vector<CheckProblem>&)>& visit) {
    const UnicodeTable& source = tables.source;
    const TablePairing& pairing = tables.pairing;
    const ProjectFile& project = tables.project;
    const bool named = !project.sections.empty();
    std::vector<Inconsistency> inconsistent;
    if (tables.kinds & KindBit(CheckKind::Inconsistent)) {
        std::vector<TranslatedText> texts(source.Count());
        for (size_t i = 0; i < source.Count(); ++i) {
            if (pairing.inB[i] < 0) continue;
            const UnicodeEntry entry = source.Entry(i);
            if (named && !(KindsFor(project.LimitsFor(entry.name), tables.kinds) & KindBit(CheckKind::Inconsistent)))
                continue;
            texts[i] = {entry.text, tables.translation.Entry(pairing.inB[i]).text};
        }
        inconsistent = FindInconsistent(texts);
    }
    auto nextInconsistent = inconsistent.begin();
    std::vector<CheckProblem> problems;
    for (size_t i = 0; i < source.Count(); ++i) {
        const UnicodeEntry entry = source.Entry(i);
        NameLimits limits;
        if (named) limits = project.LimitsFor(entry.name);
        CheckKindSet kinds = named ? KindsFor(limits, tables.kinds) : tables.kinds;
        problems.clear();
        if (pairing.inB[i] < 0) {
            if (kinds & KindBit(CheckKind::MissingInTranslation))
                problems.push_back(MissingProblem(CheckKind::MissingInTranslation));
            visit(i, problems);
            continue;
        }
        std::u16string_view translated = tables.translation.Text(pairing.inB[i]);
        CheckTranslation(entry.text, translated, problems, kinds);
        if (limits.HasLimits()) CheckLimits(limits, translated, problems, kinds);
        for (; nextInconsistent != inconsistent.end() && nextInconsistent->position == i; ++nextInconsistent)
            problems.push_back({CheckKind::Inconsistent, std::move(nextInconsistent->detail)});
        visit(i, problems);
    }
}

int RunCheck(const CommandLine& line) {
    CheckKindSet kinds;
    if (!SelectedKinds(line, kinds)) return 2;
    const std::string& sourcePath = line.positional[0];
    const std::string& translationPath = line.positional[1];
    ProjectFile project;
    if (!LoadProjectFile(line.Value("--config"), {translationPath, sourcePath}, project)) return 2;
    UnicodeTable source, translation;
    if (!LoadTable(sourcePath, source) || !LoadTable(translationPath, translation)) return 2;
    TablePairing pairing;
    if (!Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    bool any = false;
    auto row = [&](const UnicodeEntry& entry, const CheckProblem& problem) {
        out.text += CheckKindName(problem.kind);
        out.text += '\t';
        out.text += std::to_string(entry.index);
        out.text += '\t';
        out.text += NameToUtf8(entry.name);
        out.text += '\t';
        AppendField(problem.detail, out.text);
        out.text += '\n';
        out.MaybeFlush();
        any = true;
    };
    CheckTables({source, translation, pairing, project, kinds}, [&](size_t i, std::vector<CheckProblem>& problems) {
        progress.Update("check", i, source.Count());
        // a missing name is the source entry's; the others are shown as the translation's
        const UnicodeEntry entry = pairing.inB[i] < 0 ? source.Entry(i) : translation.Entry(pairing.inB[i]);
        for (const CheckProblem& problem : problems) row(entry, problem);
    });
    const bool named = !project.sections.empty();
    for (size_t i = 0; i < translation.Count(); ++i) {
        if (pairing.inA[i] >= 0) continue;
        const UnicodeEntry entry = translation.Entry(i);
        CheckKindSet entryKinds = named ? KindsFor(project.LimitsFor(entry.name), kinds) : kinds;
        if (entryKinds & KindBit(CheckKind::MissingInSource)) row(entry, MissingProblem(CheckKind::MissingInSource));
    }
    return FinishOutput(out, any ? 1 : 0);
}
