// The workbench's editing pane and figures over real HTTP: what the pane
// shows of an entry, review marks set and put back (undo), and the figures
// kept current by edits and marks.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "quillkit/serve/server.h"
#include "quillkit/serve/workbench.h"
#include "testsupport/test_support.h"

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::StfImage;
using testsupport::WriteBytes;

namespace {

using json = nlohmann::json;

constexpr std::chrono::seconds kPatience{300};

std::string TableLine(const std::string& path) {
    FileFingerprint print = FingerprintFile(path.c_str());
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(print.hash));
    return "# table " + std::to_string(print.size) + " " + hash + "\n";
}

// title: the source itself (untranslated); multi: its source changed since
// OLD (to review); alone: no source; empty: untranslated, new since OLD.
class PaneTest : public ::testing::Test {
protected:
    ScratchDir dir{"quillkit-pane-test"};
    std::string tablePath = dir / "table.stf";
    Workbench bench;
    std::string token = MakeServeToken();
    std::unique_ptr<WorkbenchServer> server;
    std::thread running;
    int port = -1;

    void SetUp() override {
        ASSERT_TRUE(WriteBytes(tablePath, StfImage({{1, "title", u"Take %1$s"},
                                                    {2, "multi", u"one\r\ntwo three"},
                                                    {3, "alone", u"ひとり"},
                                                    {4, "empty", u""}})));
        ASSERT_TRUE(WriteBytes(dir / "source.stf", StfImage({{1, "title", u"Take %1$s"},
                                                             {2, "multi", u"eins {0}<b>%%</b> {{x}} zwei"},
                                                             {4, "empty", u"leer aus"}})));
        ASSERT_TRUE(WriteBytes(dir / "old.stf", StfImage({{1, "title", u"Take %1$s"}, {2, "multi", u"eins"}})));
    }

    void Start(const std::string& projectText = "") {
        WorkbenchFiles files{tablePath, dir / "source.stf", dir / "old.stf", ProjectFile()};
        int line = 0;
        std::string message;
        ASSERT_TRUE(ParseProjectFile(projectText, [](std::string_view) { return true; }, files.project, line, message));
        ASSERT_EQ(bench.Load(files, &message), 0) << message;
        server.reset(new WorkbenchServer(bench, token));
        port = server->Bind(0);
        ASSERT_GT(port, 0);
        running = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        if (server) server->Stop();
        if (running.joinable()) running.join();
    }

    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(kPatience);
        client.set_read_timeout(kPatience);
        return client;
    }
    httplib::Headers Good() const {
        return {{"Host", "127.0.0.1:" + std::to_string(port)}, {kTokenHeader, token}};
    }
    // The answer's status and its body as JSON (null when it is no JSON).
    std::pair<int, json> Post(const std::string& path, const std::string& body) {
        auto res = Client().Post(path.c_str(), Good(), body, "application/json");
        if (!res) return {0, nullptr};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    std::pair<int, json> Get(const std::string& path) {
        auto res = Client().Get(path.c_str(), Good());
        if (!res) return {0, nullptr};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    std::vector<int> ToReview() { return Get("/api/table").second["sourceChanged"].get<std::vector<int>>(); }
};

json Figures(int translated, int review, int untranslated, int wordsTranslated, int wordsReview,
             int wordsUntranslated) {
    return {{"entries", {{"translated", translated}, {"review", review}, {"untranslated", untranslated}}},
            {"words", {{"translated", wordsTranslated}, {"review", wordsReview}, {"untranslated", wordsUntranslated}}}};
}

// The figures without their count of changes, which only orders them.
json Counts(json figures) {
    EXPECT_TRUE(figures.contains("at")) << figures.dump();
    figures.erase("at");
    return figures;
}

TEST_F(PaneTest, ThePaneShowsTheOldSourceNotesLimitsProblemsAndPieces) {
    ASSERT_TRUE(WriteBytes(tablePath + ".review", "# quillkit review 2\n" + TableLine(tablePath) +
                                                      "needs-review\t1\ttitle\tTake it\n"
                                                      "note\t1\ttitle\tkeep it short\\nsaid twice\n"
                                                      "comment\t1\ttitle\tshown on a button\n"));
    Start("[multi]\nmax-chars = 5\nmax-lines = 1\n");
    auto [status, title] = Get("/api/entry?entry=0");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(title["mark"], "needs-review");
    EXPECT_EQ(title["oldSource"], "Take it");  // the source the translation was made for, from the review file
    EXPECT_EQ(title["note"], "keep it short\nsaid twice");
    EXPECT_EQ(title["comment"], "shown on a button");
    EXPECT_EQ(title["limits"]["any"], false);
    EXPECT_EQ(title["pieces"], json({"%1$s"}));

    auto multi = Get("/api/entry?entry=1").second;
    EXPECT_EQ(multi["mark"], nullptr);
    EXPECT_EQ(multi["oldSource"], "eins");  // from OLD
    EXPECT_EQ(multi["note"], nullptr);
    EXPECT_EQ(multi["limits"], json({{"any", true}, {"chars", 5}, {"bytes", nullptr}, {"lines", 1}}));
    EXPECT_EQ(multi["measures"], json({{"chars", 12}, {"bytes", 14}, {"lines", 2}}));
    // Every problem whole, the limits' among them.
    std::vector<std::string> kinds;
    for (const json& p : multi["problems"]) kinds.push_back(p.get<std::string>().substr(0, p.get<std::string>().find(':')));
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "max-chars"), kinds.end()) << multi.dump();
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), "max-lines"), kinds.end()) << multi.dump();
    // In the source's order; "%%" and "{{" are no placeholders.
    EXPECT_EQ(multi["pieces"], json({"{0}", "<b>", "</b>"}));

    // An entry without a source has no old source and nothing to insert; one beyond the table is refused.
    auto alone = Get("/api/entry?entry=2").second;
    EXPECT_EQ(alone["oldSource"], nullptr);
    EXPECT_EQ(alone["pieces"], json::array());
    for (const char* bad : {"/api/entry?entry=4", "/api/entry?entry=-1", "/api/entry?entry=x", "/api/entry"})
        EXPECT_EQ(Get(bad).first, 400) << bad;
}

TEST_F(PaneTest, AMarkForReviewAgainAndTheUndoOfAConfirmationPutTheMarksBack) {
    Start();
    EXPECT_EQ(ToReview(), (std::vector<int>{1, 3}));

    // Confirmed, then undone: no record, as before, and OLD says changed again.
    auto [status, confirmed] = Post("/api/mark", R"({"entry":1,"mark":"reviewed"})");
    ASSERT_EQ(status, 200) << confirmed.dump();
    EXPECT_EQ(confirmed["before"], nullptr);
    EXPECT_EQ(confirmed["facts"]["sourceChanged"], false);
    EXPECT_EQ(ToReview(), (std::vector<int>{3}));
    ASSERT_EQ(Post("/api/mark", R"({"entry":1,"mark":null})").first, 200);
    EXPECT_EQ(ToReview(), (std::vector<int>{1, 3}));
    EXPECT_EQ(ReadBytes(tablePath + ".review", "none").find("multi"), std::string::npos);

    // Marked for review again: kept by the review file beyond the server.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"%1$s を取る"})").first, 200);
    const json seen = Get("/api/table").second;
    auto marked = Post("/api/mark", R"({"entry":0,"mark":"needs-review"})");
    ASSERT_EQ(marked.first, 200) << marked.second.dump();
    EXPECT_EQ(marked.second["facts"]["sourceChanged"], true);
    // Other pages learn of it with the changes; the text's version stays, so that no edit is refused for it.
    auto told = Get("/api/changes?since=" + seen["changes"].dump()).second;
    ASSERT_EQ(told["entries"].size(), 1u) << told.dump();
    EXPECT_EQ(told["entries"][0]["entry"], 0);
    EXPECT_EQ(told["entries"][0]["sourceChanged"], true);
    EXPECT_EQ(told["entries"][0]["version"], seen["versions"][0][1]);
    EXPECT_EQ(ToReview(), (std::vector<int>{0, 1, 3}));
    EXPECT_NE(ReadBytes(tablePath + ".review").find("\nneeds-review\t1\ttitle\tTake %1$s\n"), std::string::npos);
    // A typed change keeps the mark; only a confirmation takes it away.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"%1$s を持つ"})").first, 200);
    EXPECT_EQ(ToReview(), (std::vector<int>{0, 1, 3}));
    auto again = Post("/api/mark", R"({"entry":0,"mark":"reviewed"})");
    ASSERT_EQ(again.first, 200);
    EXPECT_EQ(again.second["before"], json({{"mark", "needs-review"}, {"source", "Take %1$s"}}));
    EXPECT_EQ(ToReview(), (std::vector<int>{1, 3}));
    // Its undo: the mark it replaced, with that mark's source.
    ASSERT_EQ(Post("/api/mark", R"({"entry":0,"mark":"needs-review","source":"Take %1$s"})").first, 200);
    EXPECT_EQ(ToReview(), (std::vector<int>{0, 1, 3}));
    Workbench next;
    std::string message;
    ASSERT_EQ(next.Load(WorkbenchFiles{tablePath, dir / "source.stf", dir / "old.stf", ProjectFile()}, &message), 0);
    EXPECT_EQ(json::parse(next.TableJson(0, 10))["sourceChanged"], json({0, 1, 3}));

    // Refused, changing nothing (entry 4: one past the last).
    const std::string review = ReadBytes(tablePath + ".review");
    for (const char* bad : {R"({"entry":0,"mark":"done"})", R"({"entry":0})", R"({"entry":4,"mark":"reviewed"})",
                            R"({"entry":0,"mark":"reviewed","source":3})", R"({"entry":0,"mark":"reviewed","file":"x"})"})
        EXPECT_EQ(Post("/api/mark", bad).first, 400) << bad;
    EXPECT_EQ(Post("/api/mark", R"({"entry":2,"mark":"needs-review"})").first, 409);  // no source
    EXPECT_EQ(ReadBytes(tablePath + ".review"), review);
}

TEST_F(PaneTest, TheFiguresFollowEditsMarksAndReloads) {
    Start();
    // Words of the source as stats counts them: title 2 (untranslated), multi 4 (to review),
    // alone 1 of its own text (translated), empty 2 (untranslated).
    EXPECT_EQ(Counts(Get("/api/table").second["figures"]), Figures(1, 1, 2, 1, 4, 4));
    auto edited = Post("/api/edit", R"({"entry":0,"text":"%1$s を取る"})");
    EXPECT_EQ(Counts(edited.second["figures"]), Figures(2, 1, 1, 3, 4, 2));
    // An entry new since OLD, once translated, is to review.
    auto translated = Post("/api/edit", R"({"entry":3,"text":"空"})").second["figures"];
    EXPECT_EQ(Counts(translated), Figures(2, 2, 0, 3, 6, 0));
    EXPECT_GT(translated["at"].get<int>(), edited.second["figures"]["at"].get<int>());
    EXPECT_EQ(Counts(Post("/api/mark", R"({"entry":1,"mark":"reviewed"})").second["facts"]["figures"]),
              Figures(3, 1, 0, 7, 2, 0));
    EXPECT_EQ(Counts(Post("/api/mark", R"({"entry":0,"mark":"needs-review"})").second["facts"]["figures"]),
              Figures(2, 2, 0, 5, 4, 0));
    // Back to empty: untranslated again; other pages learn the figures with the changes.
    ASSERT_EQ(Post("/api/edit", R"({"entry":3,"text":""})").first, 200);
    EXPECT_EQ(Counts(Get("/api/changes?since=0").second["figures"]), Figures(2, 1, 1, 5, 2, 2));
    // Read again from disk (the edits made again from the journal): the same figures.
    const int seen = Get("/api/table").second["figures"]["at"].get<int>();
    ASSERT_EQ(Post("/api/reload", "{}").first, 200);
    auto reloaded = Get("/api/table").second["figures"];
    EXPECT_EQ(Counts(reloaded), Figures(2, 1, 1, 5, 2, 2));
    EXPECT_GT(reloaded["at"].get<int>(), seen);  // a page that saw the figures before takes these
}

TEST_F(PaneTest, ATranslatorsNoteIsWrittenKeepingTheOtherLinesAndPutBack) {
    ASSERT_TRUE(WriteBytes(tablePath + ".review", "# quillkit review 2\n" + TableLine(tablePath) +
                                                      "needs-review\t2\tmulti\teins\n"
                                                      "comment\t2\tmulti\tfrom the catalog\n"));
    Start();
    auto [status, written] = Post("/api/note", R"({"entry":1,"text":"短く\nボタンに収める"})");
    ASSERT_EQ(status, 200) << written.dump();
    EXPECT_EQ(written["before"], nullptr);
    const std::string review = ReadBytes(tablePath + ".review");
    EXPECT_NE(review.find("needs-review\t2\tmulti\teins\nnote\t2\tmulti\t短く\\nボタンに収める\n"
                          "comment\t2\tmulti\tfrom the catalog\n"),
              std::string::npos)
        << review;
    auto shown = Get("/api/entry?entry=1").second;
    EXPECT_EQ(shown["note"], "短く\nボタンに収める");
    EXPECT_EQ(shown["comment"], "from the catalog");
    // Replaced, then put back as undo does; an empty text drops it.
    EXPECT_EQ(Post("/api/note", R"({"entry":1,"text":"別のメモ"})").second["before"], "短く\nボタンに収める");
    ASSERT_EQ(Post("/api/note", R"({"entry":1,"text":""})").first, 200);
    EXPECT_EQ(Get("/api/entry?entry=1").second["note"], nullptr);
    EXPECT_EQ(ReadBytes(tablePath + ".review").find("note\t"), std::string::npos);
    for (const char* bad : {R"({"entry":1})", R"({"entry":1,"text":7})", R"({"entry":4,"text":"x"})",
                            R"({"text":"x"})"})
        EXPECT_EQ(Post("/api/note", bad).first, 400) << bad;
    // Not over a table another program wrote since.
    ASSERT_TRUE(WriteBytes(tablePath, StfImage({{1, "title", u"x"}})));
    EXPECT_EQ(Post("/api/note", R"({"entry":1,"text":"x"})").first, 409);
}

}  // namespace
