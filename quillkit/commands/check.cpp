// quillkit check: the problems a game would show, entry by entry.
#include "quillkit/checks.h"
#include "quillkit/commands/builtin.h"
#include "quillkit/text_forms.h"

std::string CheckHelp() {
    return std::string("使い方: quillkit check SOURCE.stf TRANSLATION.stf\n"
                       "\n"
                       "問題ごとに 1 行の TSV を書きます: 種類<TAB>番号<TAB>名前<TAB>詳細。\n"
                       "種類:\n") +
           CheckKindsHelp() + "終了コードは、問題がなければ 0、あれば 1、エラーなら 2 です。\n";
}

int RunCheck(const CommandLine& line) {
    UnicodeTable source, translation;
    if (!LoadTable(line.positional[0], source) || !LoadTable(line.positional[1], translation)) return 2;
    TablePairing pairing;
    if (!Pair(source, translation, pairing)) return 2;
    Output out;
    Progress progress;
    bool any = false;
    std::vector<CheckProblem> problems;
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
    for (size_t i = 0; i < source.Count(); ++i) {
        progress.Update("check", i, source.Count());
        const UnicodeEntry entry = source.Entry(i);
        if (pairing.inB[i] < 0) {
            row(entry, MissingProblem(CheckKind::MissingInTranslation));
            continue;
        }
        const UnicodeEntry translated = translation.Entry(pairing.inB[i]);
        problems.clear();
        CheckTranslation(entry.text, translated.text, problems);
        for (const CheckProblem& problem : problems) row(translated, problem);
    }
    for (size_t i = 0; i < translation.Count(); ++i)
        if (pairing.inA[i] < 0)
            row(translation.Entry(i), MissingProblem(CheckKind::MissingInSource));
    return FinishOutput(out, any ? 1 : 0);
}

