#include "quillkit/serve/entry_problems.h"

std::vector<std::string> EntryProblems(const std::u16string_view* source, bool haveSource, std::u16string_view text,
                                       const NameLimits& limits, const std::vector<CheckProblem>& tableWide) {
    const CheckKindSet kinds = KindsFor(limits, kAllKinds);
    std::vector<CheckProblem> found;
    if (source) {
        CheckTranslation(*source, text, found, kinds);
    } else {
        if (haveSource && (kinds & KindBit(CheckKind::MissingInSource)))
            found.push_back(MissingProblem(CheckKind::MissingInSource));
        // Without a source a text is checked for what it holds alone: what
        // the ANSI programs lose and the limits of the game's screens.
        CheckTranslation(text, text, found, kinds & (KindBit(CheckKind::OutsideCodePage) | KindBit(CheckKind::Nul)));
    }
    if (limits.HasLimits()) CheckLimits(limits, text, found, kinds);
    found.insert(found.end(), tableWide.begin(), tableWide.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const CheckProblem& problem : found)
        out.push_back(std::string(CheckKindName(problem.kind)) + ": " + problem.detail);
    return out;
}
