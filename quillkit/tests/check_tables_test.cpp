/*
 * Checks that the problem lists produced by checking tables do not depend on how the work is
 * split: into pieces on threads, or across a project of several tables. Walk turns each entry's
 * problems into "position kind detail" lines, and asserts that the callback sees the entries in
 * order, each exactly once. Both tests compare whole line lists built this way.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillkit/commands/check_tables.h"

namespace {

// Every entry's problems as "position kind detail" lines, in order.
std::vector<std::string> Walk(const TableChecks& tables) {
    std::vector<std::string> lines;
    // Counts callbacks, including those for entries with no problems, so any gap or reordering
    // fails.
    size_t expected = 0;
    CheckTables(tables, [&](size_t i, std::vector<CheckProblem>& problems) {
        EXPECT_EQ(expected++, i);
        for (const CheckProblem& p : problems)
            lines.push_back(std::to_string(i) + " " + CheckKindName(p.kind) + " " + p.detail);
    });
    EXPECT_EQ(tables.source.Count(), expected);
    return lines;
}

TEST(CheckTablesTest, PiecesOnThreadsGiveWhatOneWalkGives) {
    UnicodeTable source, translation;
    const std::u16string sources[] = {u"Attack", u"Saved 3 files.", u"Open the door", u"Quit?"};
    const std::u16string translations[] = {u"攻撃", u"保存した", u"扉を開ける", u"終了しますか？", u"アタック"};
    // Every 997th entry (0, 997, 1994 and 2991) takes the fifth translation, so its source text is
    // translated two ways in places far apart.
    for (uint32_t i = 0; i < 3001; ++i) {
        std::string name = "e" + std::to_string(i);
        ASSERT_TRUE(source.Append(i, name, sources[i % 4]));
        // Entries 3, 10, 17 and so on are left out of the translation.
        if (i % 7 == 3) continue;  // missing in the translation
        ASSERT_TRUE(translation.Append(i, name, translations[i % 997 == 0 ? 4 : i % 4]));
    }
    TablePairing pairing;
    ASSERT_TRUE(PairTables(source, translation, pairing));
    ProjectFile project;
    int line;
    std::string error;
    ASSERT_TRUE(ParseProjectFile("[e1*]\nmax-chars = 3\nskip = numbers\n",
                                 [](std::string_view) { return true; }, project, line, error));
    TableChecks tables{source, translation, pairing, project, kAllKinds, 1};
    std::vector<std::string> one = Walk(tables);
    // More than 1000 lines means the comparison covers many entries, not a handful.
    ASSERT_GT(one.size(), 1000u);
    // 3001 is divisible by none of 2, 3 or 7, so every split leaves pieces of unequal size.
    for (size_t pieces : {2, 3, 7}) {
        tables.pieces = pieces;
        EXPECT_EQ(one, Walk(tables)) << pieces;
    }
    // the entries far apart that disagree with entry 0 are all found
    size_t inconsistent = 0;
    for (const std::string& l : one) inconsistent += l.find(" inconsistent ") != std::string::npos;
    EXPECT_GT(inconsistent, 4u);
}

TEST(CheckTablesTest, AProjectOfTablesIsCheckedAsTheirEntriesInOneTable) {
    // the same entries, once in one table and once cut into three (one empty)
    const std::u16string sources[] = {u"Attack", u"Quit?", u"Open", u"Attack", u"Quit?"};
    const std::u16string translations[] = {u"攻撃", u"終了しますか？", u"開く", u"アタック", u"終了しますか？"};
    UnicodeTable whole, wholeTranslation, parts[3], partTranslations[3];
    // Entry i of part t is entry cut[t] + i of the whole table, which is how the project's lines
    // are renumbered for comparison.
    const size_t cut[] = {0, 3, 3, 5};  // part p holds entries cut[p] to cut[p + 1] - 1
    for (uint32_t i = 0; i < 5; ++i) {
        std::string name = "e" + std::to_string(i);
        ASSERT_TRUE(whole.Append(i, name, sources[i]));
        ASSERT_TRUE(wholeTranslation.Append(i, name, translations[i]));
        // p is never 1, so parts[1] stays empty.
        size_t p = i < 3 ? 0 : 2;
        ASSERT_TRUE(parts[p].Append(i, name, sources[i]));
        ASSERT_TRUE(partTranslations[p].Append(i, name, translations[i]));
    }
    ProjectFile project;
    TablePairing wholePairing, pairings[3];
    ASSERT_TRUE(PairTables(whole, wholeTranslation, wholePairing));
    std::vector<std::string> one = Walk({whole, wholeTranslation, wholePairing, project, kAllKinds});
    // "Attack" translated two ways: entries 0 and 3, in different tables
    ASSERT_EQ(2u, one.size());
    std::vector<TableChecks> tables;
    for (size_t p = 0; p < 3; ++p) {
        ASSERT_TRUE(PairTables(parts[p], partTranslations[p], pairings[p]));
        tables.push_back({parts[p], partTranslations[p], pairings[p], project, kAllKinds});
    }
    std::vector<std::string> lines;
    size_t expectedTable = 0, expected = 0;
    CheckProject(tables, [&](size_t t, size_t i, std::vector<CheckProblem>& problems) {
        // Moves past every table whose entries are all seen. With counts 3, 0 and 2, the fourth
        // callback advances from table 0 through empty table 1 to table 2.
        while (expectedTable < 3 && expected == parts[expectedTable].Count()) {
            ++expectedTable;
            expected = 0;
        }
        EXPECT_EQ(expectedTable, t);
        EXPECT_EQ(expected++, i);
        for (const CheckProblem& p : problems)
            lines.push_back(std::to_string(cut[t] + i) + " " + CheckKindName(p.kind) + " " + p.detail);
    });
    EXPECT_EQ(one, lines);
}

}  // namespace
