// The plan of a project's tables: translations carried along with entries
// moved to another table or renamed, what that makes of their status, the
// project's sums, and the suggestions from every table at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillkit/project/project_plan.h"

namespace {

// One table entry as a test writes it: index, name and text, the text being a source or a
// translation depending on the table it goes into.
struct Row {
    uint32_t index;
    const char* name;
    std::u16string text;
};

// A table of the rows; absent stands for a table not there at all.
struct Side {
    // When false, fill returns nullptr, so the plan sees no table even though an empty
    // UnicodeTable is kept for it.
    bool present = true;
    std::vector<Row> rows;
};
const Side kAbsent{false, {}};

// Owns every table and review file of a test project, together with the PlanTable list that points
// into them. The vectors are sized once in the initializer list and never grown, since a
// reallocation would leave the pointers in tables dangling.
struct Project {
    std::vector<UnicodeTable> fresh, translation, old;
    std::vector<ReviewFile> reviews;
    std::vector<PlanTable> tables;

    // trSides must have at least as many sides as freshSides; oldSides may be shorter, and a table
    // past its end has no OLD.
    Project(const std::vector<Side>& freshSides, const std::vector<Side>& trSides, const std::vector<Side>& oldSides)
        : fresh(freshSides.size()), translation(freshSides.size()), old(freshSides.size()), reviews(freshSides.size()),
          tables(freshSides.size()) {
        auto fill = [](const Side& side, UnicodeTable& table) {
            for (const Row& row : side.rows) EXPECT_TRUE(table.Append(row.index, row.name, row.text));
            // Rows are appended even for an absent side, which only decides whether a pointer is
            // handed out.
            return side.present ? &table : nullptr;
        };
        for (size_t t = 0; t < freshSides.size(); ++t) {
            tables[t].fresh = fill(freshSides[t], fresh[t]);
            tables[t].translation = fill(trSides[t], translation[t]);
            tables[t].old = t < oldSides.size() ? fill(oldSides[t], old[t]) : nullptr;
            // Every table gets a review file, which stays empty unless a test sets marks in it.
            tables[t].review = &reviews[t];
        }
    }
};

// Each case sets table 0's OLD and TR (its NEW usually empty) and table 1's NEW (with no TR or
// OLD), then looks at where table 0's translation went. A name, or a source text unique on both
// sides, carries it, while a text found twice in NEW is ambiguous and carries nothing. Without OLD
// only names can match, since TR holds translations and not the sources they were made for. An
// empty text matches nothing.
TEST(ProjectPlanTest, TranslationsGoAlongWithMovedAndRenamedEntries) {
    // Table 0 loses an entry, table 1 gains one: where did its translation go?
    struct Case {
        const char* what;
        std::vector<Row> oldA, trA, freshB;  // table 0's OLD and TR (its NEW is empty); table 1's NEW
        std::vector<Row> freshA;             // table 0's NEW
        bool withOld;
        UpdateOrigin origin;
        UpdateStatus status;
        std::u16string translation, oldSource;
    };
    const Case cases[] = {
        {"the same name in another table", {{1, "door", u"Open"}}, {{1, "door", u"開く"}}, {{5, "door", u"Open"}}, {},
         true, UpdateOrigin::Moved, UpdateStatus::Kept, u"開く", u""},
        {"the same name, its source changed", {{1, "door", u"Open"}}, {{1, "door", u"開く"}},
         {{5, "door", u"Open it"}}, {}, true, UpdateOrigin::Moved, UpdateStatus::Changed, u"開く", u"Open"},
        {"the same text, unique to both sides", {{1, "door", u"Open"}}, {{1, "door", u"開く"}},
         {{5, "gate", u"Open"}}, {}, true, UpdateOrigin::Moved, UpdateStatus::Kept, u"開く", u""},
        {"the same text twice in NEW: which one moved cannot be told", {{1, "door", u"Open"}},
         {{1, "door", u"開く"}}, {{5, "gate", u"Open"}, {6, "hatch", u"Open"}}, {}, true, UpdateOrigin::Own,
         UpdateStatus::New, u"", u""},
        {"the same text renamed within its table", {{1, "door", u"Open"}}, {{1, "door", u"開く"}}, {},
         {{5, "gate", u"Open"}}, true, UpdateOrigin::Renamed, UpdateStatus::Kept, u"開く", u""},
        {"without OLD a name still tells", {}, {{1, "door", u"開く"}}, {{5, "door", u"Open it"}}, {}, false,
         UpdateOrigin::Moved, UpdateStatus::Kept, u"開く", u""},
        {"without OLD a text does not", {}, {{1, "door", u"開く"}}, {{5, "gate", u"Open"}}, {}, false,
         UpdateOrigin::Own, UpdateStatus::New, u"", u""},
        {"an empty text pairs nothing", {{1, "door", u""}}, {{1, "door", u"x"}}, {{5, "gate", u""}}, {}, true,
         UpdateOrigin::Own, UpdateStatus::New, u"", u""},
    };
    for (const Case& c : cases) {
        Project project({{true, c.freshA}, {true, c.freshB}}, {{true, c.trA}, kAbsent},
                        c.withOld ? std::vector<Side>{{true, c.oldA}, kAbsent} : std::vector<Side>{});
        ProjectPlan plan;
        // The third argument is true here, as in the folders case further down where renames are
        // looked for; the fourth is true only where a test expects suggestions.
        ASSERT_TRUE(plan.Build(project.tables, {}, true, false)) << c.what;
        // A rename stays in table 0 at its only entry, while a move appends the entry to table 1,
        // making it the last one.
        const bool inA = c.origin == UpdateOrigin::Renamed;
        const UpdatePlan& target = plan.Plan(inA ? 0 : 1);
        const size_t at = inA ? 0 : target.entries.size() - 1;
        const UpdateEntry& e = target.entries[at];
        EXPECT_EQ(c.origin, e.origin) << c.what;
        EXPECT_EQ(c.status, e.status) << c.what;
        EXPECT_EQ(c.translation, plan.Translation(inA ? 0 : 1, at)) << c.what;
        EXPECT_EQ(c.oldSource, target.Detail(at).oldSource) << c.what;
        const bool carried = c.origin != UpdateOrigin::Own;
        // 9 is no valid place in these projects, so a value the call leaves unwritten shows.
        uint32_t table = 9, entry = 9;
        EXPECT_EQ(carried, plan.TranslationPlace(inA ? 0 : 1, at, table, entry)) << c.what;
        if (carried) {
            EXPECT_EQ(0u, table) << c.what;
        }
        // a carried translation is no longer dropped from where it was
        EXPECT_EQ(carried ? 0u : 1u, plan.dropped) << c.what;
        // MovedFrom counts the entries that left a table for another: one from table 0 exactly
        // when the origin is Moved.
        EXPECT_EQ(c.origin == UpdateOrigin::Moved ? 1u : 0u, plan.MovedFrom(0)) << c.what;
    }
}

// The review mark that table 0 holds for door decides the status of its move to table 1, judged
// against the source the mark was given for rather than OLD's source.
TEST(ProjectPlanTest, TheReviewStateOfTheOldPlaceDecides) {
    struct Case {
        const char* what;
        ReviewMark mark;
        std::u16string markedFor;
        std::u16string trText;
        UpdateStatus status;
        UpdateOrigin origin;
    };
    const Case cases[] = {
        // confirmed for the new source already: kept whatever OLD says
        {"reviewed for the source now", ReviewMark::Reviewed, u"Open it", u"開く", UpdateStatus::Kept,
         UpdateOrigin::Moved},
        {"marked for review", ReviewMark::NeedsReview, u"Open it", u"開く", UpdateStatus::Changed, UpdateOrigin::Moved},
        // merge's filler is no translation: nothing moves with it
        {"still the filler", ReviewMark::New, u"Open", u"Open", UpdateStatus::New, UpdateOrigin::Own},
    };
    for (const Case& c : cases) {
        Project project({{true, {}}, {true, {{5, "door", u"Open it"}}}}, {{true, {{1, "door", c.trText}}}, kAbsent},
                        {{true, {{1, "door", u"Open"}}}, kAbsent});
        // The mark goes into table 0's review file, the old place, not into table 1's.
        project.reviews[0].Set(c.mark, 1, "door", c.markedFor);
        ProjectPlan plan;
        ASSERT_TRUE(plan.Build(project.tables, {}, true, false)) << c.what;
        EXPECT_EQ(c.status, plan.Plan(1).entries[0].status) << c.what;
        EXPECT_EQ(c.origin, plan.Plan(1).entries[0].origin) << c.what;
    }
}

// Counts traced: kept is 2, k in a plus m moved into b; added is 1, n; changed is 1, c, whose
// source went from Before to After; dropped is 2, d from a and x from gone. b has NEW but no TR
// and counts as a table added; gone has TR and OLD but no NEW, so it counts as removed and its
// plan has no entries.
TEST(ProjectPlanTest, TheSumsOfTheProject) {
    // a: one kept, one changed, one dropped; b (new table): one moved from gone, one new;
    // gone (no NEW): one moved away, one dropped
    Project project(
        {{true, {{1, "k", u"Keep"}, {2, "c", u"After"}}}, {true, {{1, "m", u"Moved"}, {2, "n", u"New"}}}, kAbsent},
        {{true, {{1, "k", u"そのまま"}, {2, "c", u"前"}, {3, "d", u"消える"}}}, kAbsent,
         {true, {{1, "m", u"移動"}, {2, "x", u"消える"}}}},
        {{true, {{1, "k", u"Keep"}, {2, "c", u"Before"}, {3, "d", u"Dropped"}}}, kAbsent,
         {true, {{1, "m", u"Moved"}, {2, "x", u"Gone"}}}});
    ProjectPlan plan;
    ASSERT_TRUE(plan.Build(project.tables, {}, true, false));
    EXPECT_EQ(2u, plan.kept);
    EXPECT_EQ(1u, plan.added);
    EXPECT_EQ(1u, plan.changed);
    EXPECT_EQ(1u, plan.moved);
    EXPECT_EQ(0u, plan.renamed);
    EXPECT_EQ(2u, plan.dropped);
    EXPECT_EQ(1u, plan.tablesAdded);
    EXPECT_EQ(1u, plan.tablesRemoved);
    EXPECT_EQ(1u, plan.MovedFrom(2));
    EXPECT_EQ(1u, plan.DroppedFrom(2));
    EXPECT_EQ(1u, plan.Plan(1).moved);
    EXPECT_TRUE(plan.Plan(2).entries.empty());
}

// b has no TR, so its gate entry gets the nearest source from any table, a's "Open the door", with
// table, name and translation showing where it came from. c's sign changed its source, and its own
// old translation is offered first.
TEST(ProjectPlanTest, SuggestionsComeFromEveryTableAndNameIt) {
    // b's new entry is like a's translated one; c's changed entry keeps its own old translation first
    Project project({{true, {{1, "door", u"Open the door"}}}, {true, {{1, "gate", u"Open the doors"}}},
                     {true, {{7, "sign", u"Close the gate now"}}}},
                    {{true, {{1, "door", u"扉を開ける"}}}, {true, {}}, {true, {{7, "sign", u"門を閉じる"}}}},
                    {{true, {{1, "door", u"Open the door"}}}, {true, {}}, {true, {{7, "sign", u"Close the gate"}}}});
    ProjectPlan plan;
    ASSERT_TRUE(plan.Build(project.tables, {}, true, true));
    const UpdateDetail& fromA = plan.Plan(1).Detail(0);
    ASSERT_TRUE(fromA.suggested);
    EXPECT_EQ(0u, fromA.fromTable);
    EXPECT_EQ("door", fromA.fromName);
    EXPECT_EQ(u"扉を開ける", fromA.fromTranslation);
    const UpdateDetail& own = plan.Plan(2).Detail(0);
    ASSERT_TRUE(own.suggested);
    EXPECT_EQ(2u, own.fromTable);
    EXPECT_EQ(u"門を閉じる", own.fromTranslation);
}

// PlanUpdate plans one table alone, and Build with false as the third argument must give the same
// entries and details. OLD's old_name has the source "Renamed", the same as NEW's new_name, so
// only the mode that looks for renames carries its translation and drops nothing.
TEST(ProjectPlanTest, OneTableIsPlannedAsPlanUpdatePlansItAndFindsNoRename) {
    Project project({{true, {{1, "keep", u"Keep"}, {2, "new_name", u"Renamed"}, {3, "edit", u"After"}}}},
                    {{true, {{1, "keep", u"そのまま"}, {4, "old_name", u"名前"}, {3, "edit", u"前"}}}},
                    {{true, {{1, "keep", u"Keep"}, {4, "old_name", u"Renamed"}, {3, "edit", u"Before"}}}});
    UpdatePlan single;
    ASSERT_TRUE(PlanUpdate(project.fresh[0], project.translation[0], &project.old[0], project.reviews[0], {}, true,
                           single));
    ProjectPlan plan;
    ASSERT_TRUE(plan.Build(project.tables, {}, false, true));
    const UpdatePlan& one = plan.Plan(0);
    ASSERT_EQ(single.entries.size(), one.entries.size());
    for (size_t i = 0; i < one.entries.size(); ++i) {
        EXPECT_EQ(single.entries[i].status, one.entries[i].status) << i;
        EXPECT_EQ(single.entries[i].translation, one.entries[i].translation) << i;
        EXPECT_EQ(single.Detail(i).suggested, one.Detail(i).suggested) << i;
        EXPECT_EQ(single.Detail(i).fromTranslation, one.Detail(i).fromTranslation) << i;
    }
    EXPECT_EQ(UpdateStatus::New, one.entries[1].status);  // between two files a rename is not looked for
    EXPECT_EQ(1u, single.dropped);
    // between folders the same table finds it
    ProjectPlan folders;
    ASSERT_TRUE(folders.Build(project.tables, {}, true, true));
    EXPECT_EQ(UpdateOrigin::Renamed, folders.Plan(0).entries[1].origin);
    EXPECT_EQ(u"名前", folders.Translation(0, 1));
    EXPECT_EQ(0u, folders.dropped);
}

}  // namespace
