/*
 * Plans one table as a project of a single member and moves out the plan of that member; when the
 * build fails, plan is left as it was.
 */
#include "quillkit/update_plan.h"

#include "quillkit/project/project_plan.h"

bool PlanUpdate(const UnicodeTable& fresh, const UnicodeTable& translation, const UnicodeTable* old,
                const ReviewFile& review, const std::vector<TranslationMemory>& memories, bool suggest,
                UpdatePlan& plan) {
    ProjectPlan project;
    if (!project.Build({{&fresh, &translation, old, &review}}, memories, false, suggest)) return false;
    plan = std::move(project.Plan(0));
    return true;
}
