#include "quillkit/serve/entry_problems.h"

#include "quillkit/checks.h"

std::vector<std::string> EntryProblems(const std::u16string_view* source, bool haveSource, std::u16string_view text) {
    std::vector<CheckProblem> found;
    if (source) {
        CheckTranslation(*source, text, found);
    } else {
        if (haveSource)
            found.push_back(MissingProblem(CheckKind::MissingInSource));
        // Without a source only the code page's kind applies to a text.
        CheckTranslation(text, text, found, KindBit(CheckKind::OutsideCodePage));
    }
    std::vector<std::string> out;
    out.reserve(found.size());
    for (const CheckProblem& problem : found)
        out.push_back(std::string(CheckKindName(problem.kind)) + ": " + problem.detail);
    return out;
}
