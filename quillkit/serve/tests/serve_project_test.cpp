// The workbench over a whole project (serve SRC/ TR/) through real HTTP:
// the tables listed with their figures, each opened by its relative name and
// nothing else, a table made on its first save, a search over all tables.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <thread>

#include <sys/stat.h>

#include "common/fingerprint.h"
#include "quillkit/commands.h"
#include "quillkit/commands/support.h"
#include "quillkit/review_store.h"
#include "quillkit/serve/server.h"
#include "quillkit/serve/workbench_project.h"
#include "testsupport/test_support.h"

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::StfImage;
using testsupport::WriteBytes;

namespace {

// Used for the connect, read and write timeouts of every client, so a slow machine waits up to 300
// seconds instead of failing a request on a short default.
constexpr std::chrono::seconds kPatience{300};

// True when stat succeeds on the path, whether it names a file or a folder; the tests use it to
// check that a folder, table or journal has or has not been made.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Builds the "# table SIZE HASH" line that the review file in SetUp carries after its header, from
// the table's fingerprint; the hash is printed as 16 zero-padded lowercase hex digits, so the
// 17-byte buffer holds them with the closing NUL.
std::string TableLine(const std::string& path) {
    FileFingerprint print = FingerprintFile(path.c_str());
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(print.hash));
    return "# table " + std::to_string(print.size) + " " + hash + "\n";
}

// SRC/ and TR/: a.stf in both, ui/menu.stf in both (one entry marked for
// review), new/only.stf in SRC alone, extra.stf in TR alone.
class ServeProjectTest : public ::testing::Test {
protected:
    ScratchDir dir{"quillkit-serve-project"};
    // The source and translation folders of the project; each test's paths are built from these
    // two.
    std::string src = dir / "SRC", tr = dir / "TR";
    // Filled by List and CountAll in Start before the server is made from it, and served by
    // reference while the server runs.
    WorkbenchProject project;
    std::string token = MakeServeToken();
    std::unique_ptr<WorkbenchServer> server;
    std::thread running;
    // Stays -1 until Bind returns the port the system chose.
    int port = -1;

    // The folders must exist before their files are written; mkdir returns 0 only for a folder it
    // made, so a leftover folder fails the test here. In a.stf, "bye" has an empty translation and
    // "num" keeps its source "100".
    void SetUp() override {
        for (const std::string& folder : {src, src + "/ui", src + "/new", tr, tr + "/ui"})
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0) << folder;
        ASSERT_TRUE(WriteBytes(src + "/a.stf", StfImage({{1, "hello", u"Hello world"},
                                                          {2, "bye", u"Good bye"},
                                                          {3, "num", u"100"}})));
        ASSERT_TRUE(WriteBytes(tr + "/a.stf", StfImage({{1, "hello", u"こんにちは世界"},
                                                         {2, "bye", u""},
                                                         {3, "num", u"100"}})));
        ASSERT_TRUE(WriteBytes(src + "/ui/menu.stf", StfImage({{1, "start", u"Start game"}, {2, "quit", u"Quit"}})));
        ASSERT_TRUE(WriteBytes(tr + "/ui/menu.stf", StfImage({{1, "start", u"ゲーム開始"}, {2, "quit", u"終了"}})));
        // The table line is taken from the menu translation as it is on disk, so the review file
        // matches it; its one record marks id 2 "quit" for review with the source "Quit".
        ASSERT_TRUE(WriteBytes(tr + "/ui/menu.stf.review", "# quillkit review 1\n" + TableLine(tr + "/ui/menu.stf") +
                                                               "needs-review\t2\tquit\tQuit\n"));
        // Ids 7 and 8 do not start at 1; the first-save test later checks that id 7 is kept by the
        // written table.
        ASSERT_TRUE(WriteBytes(src + "/new/only.stf",
                               StfImage({{7, "first", u"New words here"}, {8, "second", u"More new words"}})));
        ASSERT_TRUE(WriteBytes(tr + "/extra.stf", StfImage({{1, "left", u"残り"}})));
    }

    // The order matters: the project is listed and counted, the server is made over it and given
    // the memories, and only then bound to a port and run.
    void Start(std::vector<TranslationMemory> memories = {}) {
        std::string message;
        bool usage = false;
        ASSERT_TRUE(project.List(src, tr, "", ProjectFile(), &message, &usage)) << message;
        ASSERT_TRUE(project.CountAll(false, &message)) << message;
        server.reset(new WorkbenchServer(project, token));
        server->UseMemories(std::move(memories));
        // Port 0 lets the system choose a free port; a positive return is the port bound.
        port = server->Bind(0);
        ASSERT_GT(port, 0);
        // Run blocks until Stop, so it runs on its own thread while the test sends requests.
        running = std::thread([this] { server->Run(); });
    }

    // Stop comes first, or join would wait on a Run that never returns; server is null when Start
    // never ran or a test already stopped and reset it, and then the thread is no longer joinable
    // either.
    void TearDown() override {
        if (server) server->Stop();
        if (running.joinable()) running.join();
    }

    // A new client for each request, always to the loopback address and the bound port.
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(kPatience);
        client.set_read_timeout(kPatience);
        client.set_write_timeout(kPatience);
        return client;
    }
    // The Host header names the loopback address with the port, and the token header carries the
    // session's secret; requests made without it are expected to get 403.
    httplib::Headers Good() const {
        return {{"Host", "127.0.0.1:" + std::to_string(port)}, {kTokenHeader, token}};
    }
    // The table's name is percent-encoded as one query value, so names with slashes, backslashes
    // or nothing at all reach the server exactly as written.
    static std::string Query(const std::string& table) { return "table=" + httplib::detail::encode_query_param(table); }
    httplib::Result Get(const std::string& path) { return Client().Get(path.c_str(), Good()); }
    httplib::Result Post(const std::string& path, const std::string& body) {
        return Client().Post(path.c_str(), Good(), body, "application/json");
    }
    // Adds a test failure when there is no answer or the status is not 200, then parses without
    // throwing; a body that is not JSON yields a discarded value rather than an exception.
    nlohmann::json Json(const httplib::Result& res) {
        EXPECT_TRUE(res);
        if (!res) return nlohmann::json();
        EXPECT_EQ(res->status, 200) << res->body;
        return nlohmann::json::parse(res->body, nullptr, false);
    }
    // The project's table of that name as /api/project lists it.
    nlohmann::json Listed(const std::string& name) {
        // Asks for the whole list on each call, so the figures read after an edit are the server's
        // current ones.
        const nlohmann::json listed = Json(Get("/api/project"));
        for (const nlohmann::json& t : listed["tables"])
            if (t["name"] == name) return t;
        ADD_FAILURE() << name << " is not listed";
        return nlohmann::json();
    }
};

TEST_F(ServeProjectTest, TheProjectListsEveryTableWithItsFiguresKeptCurrent) {
    Start();
    // The tables come back ordered by name; the indexes 0 to 3 used below rely on that order:
    // a.stf, extra.stf, new/only.stf, ui/menu.stf.
    nlohmann::json listed = Json(Get("/api/project"));
    EXPECT_EQ(listed["folders"], true);
    std::vector<std::pair<std::string, std::string>> tables;
    for (const nlohmann::json& t : listed["tables"]) tables.push_back({t["name"], t["kind"]});
    EXPECT_EQ(tables, (std::vector<std::pair<std::string, std::string>>{
                          {"a.stf", "paired"}, {"extra.stf", "no-source"}, {"new/only.stf", "new"},
                          {"ui/menu.stf", "paired"}}));
    // Counted as stats counts them: "100" is no work, the review file's mark needs review.
    nlohmann::json a = listed["tables"][0]["figures"];
    // a.stf has three entries, but "num" keeps "100" and counts as no work, leaving 2: "hello"
    // translated with the 2 words of "Hello world", and "bye" untranslated with the 2 of "Good
    // bye".
    EXPECT_EQ(a["work"]["entries"], 2);
    EXPECT_EQ(a["translated"], nlohmann::json({{"entries", 1}, {"words", 2}}));
    EXPECT_EQ(a["untranslated"], nlohmann::json({{"entries", 1}, {"words", 2}}));
    // In the menu, "start" is translated, and "quit" counts as fuzzy with the 1 word of "Quit",
    // because of the mark in its review file.
    nlohmann::json menu = listed["tables"][3]["figures"];
    EXPECT_EQ(menu["translated"]["entries"], 1);
    EXPECT_EQ(menu["fuzzy"], nlohmann::json({{"entries", 1}, {"words", 1}}));
    // A table not translated yet is all untranslated; one without a source counts nothing.
    EXPECT_EQ(listed["tables"][2]["figures"]["untranslated"], nlohmann::json({{"entries", 2}, {"words", 6}}));
    EXPECT_EQ(listed["tables"][2]["entries"], 2);
    // extra.stf has one entry but no source, so none of it counts as work.
    EXPECT_EQ(listed["tables"][1]["figures"]["work"]["entries"], 0);
    EXPECT_EQ(listed["tables"][1]["entries"], 1);
    // 3 untranslated entries in all: 1 in a.stf plus 2 in new/only.stf.
    EXPECT_EQ(listed["total"]["untranslated"]["entries"], 3);
    // Listing and counting with CountAll(false) leaves every table closed until a request names
    // it.
    for (const nlohmann::json& t : listed["tables"]) EXPECT_EQ(t["open"], false) << t["name"] << ": opened unasked";

    // An edit and a confirmation change the figures at once, unsaved.
    ASSERT_EQ(Json(Post("/api/edit?" + Query("a.stf"), R"({"entry":1,"text":"さようなら"})"))["changed"], true);
    // The review request takes only the entry's position; here it confirms the menu's "quit".
    ASSERT_EQ(Post("/api/review?" + Query("ui/menu.stf"), R"({"entry":1})")->status, 200);
    // Asking for the list again shows the edit at once: a.stf is now open with 1 unsaved edit, 2
    // entries and 2 + 2 words translated, and none untranslated.
    a = Listed("a.stf");
    EXPECT_EQ(a["open"], true);
    EXPECT_EQ(a["unsaved"], 1);
    EXPECT_EQ(a["figures"]["translated"], nlohmann::json({{"entries", 2}, {"words", 4}}));
    EXPECT_EQ(a["figures"]["untranslated"]["entries"], 0);
    EXPECT_EQ(Listed("ui/menu.stf")["figures"]["translated"]["entries"], 2);
    // The project counts 1 unsaved change in all, although the menu's confirmation also changed
    // its figures; 2 untranslated entries remain, both in new/only.stf.
    nlohmann::json total = Json(Get("/api/project"));
    EXPECT_EQ(total["unsaved"], 1);
    EXPECT_EQ(total["total"]["untranslated"]["entries"], 2);
}

TEST_F(ServeProjectTest, ATableIsOpenedByItsListedNameOnly) {
    // Read before the server starts, so the end of the test can show that no refused request wrote
    // to a.stf.
    const std::string before = ReadBytes(tr + "/a.stf");
    Start();
    nlohmann::json menu = Json(Get("/api/table?" + Query("ui/menu.stf")));
    EXPECT_EQ(menu["name"], nlohmann::json({"start", "quit"}));
    EXPECT_EQ(menu["source"][0], "Start game");
    // Each open table has its own versions and changes.
    ASSERT_EQ(Json(Post("/api/edit?" + Query("a.stf"), R"({"entry":0,"text":"やあ"})"))["version"], 1);
    EXPECT_EQ(Json(Get("/api/table?" + Query("ui/menu.stf")))["changes"], 0);
    EXPECT_EQ(Json(Get("/api/changes?since=0&" + Query("a.stf")))["entries"][0]["text"], "やあ");

    // Nothing but a listed name: no path, no other spelling, no other file.
    const std::string refused[] = {"../SRC/a.stf", "/etc/passwd", "TR/a.stf", "./a.stf", "a.stf/", "A.STF",
                                   "ui\\menu.stf", "ui//menu.stf", "", "a.stf.review", "ui", dir / "TR/a.stf"};
    for (const std::string& name : refused) {
        // The GET requests include the page itself, with the token in its query, so a name outside
        // the list cannot open even the page.
        for (const std::string& path : std::vector<std::string>{"/api/table?", "/api/changes?since=0&", "/?token=" + token + "&"}) {
            auto res = Get(path + Query(name));
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 404) << path << name;
        }
        for (const std::string path : {"/api/edit?", "/api/save?", "/api/review?", "/api/reload?"}) {
            // The edit gets a valid body, so only the table's name can be the cause of the 404.
            auto res = Post(path + Query(name), path == "/api/edit?" ? R"({"entry":0,"text":"x"})" : "{}");
            ASSERT_TRUE(res);
            EXPECT_EQ(res->status, 404) << path << name;
        }
    }
    // With several tables, a table request names its table.
    EXPECT_EQ(Get("/api/table")->status, 400);
    EXPECT_EQ(Post("/api/edit", R"({"entry":0,"text":"x"})")->status, 400);
    // The secret is needed whatever the table.
    auto stranger = Client().Get(("/api/table?" + Query("a.stf")).c_str(), {{"Host", "127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->status, 403);
    auto search = Client().Get("/api/search?q=Hello", {{"Host", "127.0.0.1:" + std::to_string(port)}});
    ASSERT_TRUE(search);
    EXPECT_EQ(search->status, 403);
    EXPECT_EQ(ReadBytes(tr + "/a.stf"), before);
    // The unsaved count of 1 is the earlier "やあ" edit alone.
    EXPECT_EQ(Listed("a.stf")["unsaved"], 1) << "only the edit of the listed name went through";
}

TEST_F(ServeProjectTest, ATableOfTheSourceAloneIsMadeInTheTranslationFolderOnItsFirstSave) {
    Start();
    const std::string made = tr + "/new/only.stf";
    // Opening the table by GET fills it from the source: every entry shows its source text and is
    // untranslated.
    nlohmann::json table = Json(Get("/api/table?" + Query("new/only.stf")));
    // merge's filler: the source's entries with their source, untranslated ("new").
    EXPECT_EQ(table["text"], nlohmann::json({"New words here", "More new words"}));
    ASSERT_EQ(table["problems"].size(), 2u);
    // Each untranslated entry has a problem, and the first begins with the kind "empty:".
    EXPECT_EQ(table["problems"][0][1].get<std::string>().rfind("empty:", 0), 0u) << table["problems"];
    EXPECT_EQ(table["mayKeep"], nlohmann::json::array());
    // Opening by GET makes nothing on disk, not even the folder.
    EXPECT_FALSE(Exists(tr + "/new")) << "nothing is made by looking";
    EXPECT_EQ(Listed("new/only.stf")["kind"], "new");

    // Once the journal exists, the folder tr/new has been made by the edit, but the table itself
    // is written only on save.
    ASSERT_EQ(Post("/api/edit?" + Query("new/only.stf"), R"({"entry":0,"text":"新しい言葉"})")->status, 200);
    EXPECT_TRUE(Exists(made + ".journal")) << "the edit is journaled beside the table to be";
    EXPECT_FALSE(Exists(made));
    auto saved = Post("/api/save?" + Query("new/only.stf"), "{}");
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(nlohmann::json::parse(saved->body)["written"], nlohmann::json::parse("[[0,1]]"));

    // The table written keeps the source's ids (the first is 7); entry 0 holds the edit and entry
    // 1 its source text, and the journal is removed once the save succeeds.
    UnicodeTable written;
    ASSERT_EQ(LoadUnicodeTable(made.c_str(), written), 0);
    ASSERT_EQ(written.Count(), 2u);
    EXPECT_EQ(written.Index(0), 7u);
    EXPECT_TRUE(written.Text(0) == u"新しい言葉");
    EXPECT_TRUE(written.Text(1) == u"More new words");
    EXPECT_FALSE(Exists(made + ".journal"));
    // The entry not translated stays marked new beside the table, as merge leaves it.
    ReviewFile review;
    std::string message, warning;
    ASSERT_TRUE(ReadReviewFor(made, nullptr, review, &message, &warning)) << message;
    EXPECT_TRUE(warning.empty()) << warning;
    // The review file written beside it clears the new mark of id 7, which was edited, and keeps
    // id 8 marked new with its source text.
    EXPECT_FALSE(review.IsNew(7, "first", u"新しい言葉"));
    EXPECT_TRUE(review.IsNew(8, "second", u"More new words"));
    EXPECT_EQ(Listed("new/only.stf")["figures"]["untranslated"]["entries"], 1);
    EXPECT_EQ(Listed("new/only.stf")["figures"]["translated"]["entries"], 1);
    // After the save the table counts as paired, so it is listed like any other table with both
    // files.
    EXPECT_EQ(Listed("new/only.stf")["kind"], "paired");

    // From now on it is a table like any: an edit is saved over the file written.
    ASSERT_EQ(Post("/api/edit?" + Query("new/only.stf"), R"({"entry":1,"text":"もっと"})")->status, 200);
    ASSERT_EQ(Post("/api/save?" + Query("new/only.stf"), "{}")->status, 200);
    ASSERT_EQ(LoadUnicodeTable(made.c_str(), written), 0);
    EXPECT_TRUE(written.Text(1) == u"もっと");
}

TEST_F(ServeProjectTest, AConfirmationInATableNotWrittenYetGoesWithItsFirstSave) {
    Start();
    const std::string made = tr + "/new/only.stf";
    ASSERT_EQ(Get("/api/table?" + Query("new/only.stf"))->status, 200);
    // Kept as its source on purpose: translated, and so written beside the table.
    ASSERT_EQ(Post("/api/review?" + Query("new/only.stf"), R"({"entry":1})")->status, 200);
    EXPECT_FALSE(Exists(made + ".review")) << "no review file for a table that is not there";
    EXPECT_EQ(Listed("new/only.stf")["figures"]["translated"]["entries"], 1);
    ASSERT_EQ(Post("/api/edit?" + Query("new/only.stf"), R"({"entry":0,"text":"言葉"})")->status, 200);
    ASSERT_EQ(Post("/api/save?" + Query("new/only.stf"), "{}")->status, 200);
    ReviewFile review;
    std::string message, warning;
    ASSERT_TRUE(ReadReviewFor(made, nullptr, review, &message, &warning)) << message;
    // After the first save, id 8 carries the Reviewed mark, with the source text it kept.
    const ReviewMark* mark = review.MarkFor(8, "second", u"More new words");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(*mark, ReviewMark::Reviewed);
}

TEST_F(ServeProjectTest, AnUnsavedEditOfATableNotWrittenYetIsOfferedByTheNextServer) {
    Start();
    ASSERT_EQ(Post("/api/edit?" + Query("new/only.stf"), R"({"entry":1,"text":"もっと新しい"})")->status, 200);
    // The server is stopped and dropped without a save, so the journal of new/only.stf is all that
    // is left of the edit.
    server->Stop();
    running.join();
    server.reset();
    // The next server of the project: the table is still to be made, the edit made again on it.
    WorkbenchProject next;
    std::string message;
    bool usage = false;
    ASSERT_TRUE(next.List(src, tr, "", ProjectFile(), &message, &usage)) << message;
    ASSERT_TRUE(next.CountAll(false, &message)) << message;
    // Find returns a negative number for a name not in the list, so it is checked before being
    // cast to a position.
    const long k = next.Find("new/only.stf");
    ASSERT_GE(k, 0);
    // The table with a journal is opened during counting and its edit replayed: 1 edit restored,
    // the table to be created, the text back, 1 unsaved edit, and counted as 1 translated entry.
    Workbench* bench = next.At(static_cast<size_t>(k)).bench.load();
    ASSERT_NE(bench, nullptr) << "a table with a journal is open from the start";
    EXPECT_EQ(bench->Restored(), 1u);
    EXPECT_TRUE(bench->Created());
    EXPECT_TRUE(bench->Text(1) == u"もっと新しい");
    EXPECT_EQ(bench->UnsavedCount(), 1u);
    EXPECT_EQ(next.At(static_cast<size_t>(k)).figures.translated.entries, 1);
    // a.stf has no journal, so after counting it has no open workbench.
    EXPECT_EQ(next.At(static_cast<size_t>(next.Find("a.stf"))).bench.load(), nullptr) << "the others are let go";
}

TEST_F(ServeProjectTest, ASearchFindsSourcesAndTranslationsOfEveryTable) {
    Start();
    // An open table is searched as the session has it, unsaved edits too.
    ASSERT_EQ(Post("/api/edit?" + Query("extra.stf"), R"({"entry":0,"text":"新しいゲーム"})")->status, 200);
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, int>> hits;  // table, entry
    } cases[] = {
        {"GAME", {{"ui/menu.stf", 0}}},                               // a source, without regard to case
        {"ゲーム", {{"extra.stf", 0}, {"ui/menu.stf", 0}}},           // translations, one of them unsaved
        {"new", {{"new/only.stf", 0}, {"new/only.stf", 1}}},          // a table not made yet: its source
        {"o", {{"a.stf", 0}, {"a.stf", 1}, {"new/only.stf", 0}, {"new/only.stf", 1}}},
        {"残り", {}},                                                  // no longer there
    };
    // The "o" case finds "Hello world" and "Good bye" in a.stf and both entries of new/only.stf,
    // but not "100", "Start game" or "Quit"; hits come in table order, then entry order.
    for (const Case& c : cases) {
        nlohmann::json found = Json(Get("/api/search?q=" + httplib::detail::encode_query_param(c.query)));
        std::vector<std::pair<std::string, int>> hits;
        for (const nlohmann::json& hit : found["hits"]) hits.push_back({hit["table"], hit["entry"]});
        EXPECT_EQ(hits, c.hits) << c.query;
        // more is false in each case: every hit is in the answer.
        EXPECT_EQ(found["more"], false);
    }
    // A hit names what opens it: the table's entry at that position.
    nlohmann::json hit = Json(Get("/api/search?q=quit"))["hits"][0];
    EXPECT_EQ(hit["name"], "quit");
    EXPECT_EQ(hit["source"], "Quit");
    EXPECT_EQ(hit["text"], "終了");
    nlohmann::json row = Json(Get("/api/table?" + Query(hit["table"]) + "&from=" + std::to_string(hit["entry"].get<int>()) + "&count=1"));
    EXPECT_EQ(row["name"][0], "quit");
    // An empty query is refused.
    EXPECT_EQ(Get("/api/search?q=")->status, 400);
}

TEST_F(ServeProjectTest, SaveAllWritesEveryTableWithUnsavedEdits) {
    Start();
    const std::string menuBefore = ReadBytes(tr + "/ui/menu.stf");
    ASSERT_EQ(Post("/api/edit?" + Query("a.stf"), R"({"entry":1,"text":"さようなら"})")->status, 200);
    ASSERT_EQ(Post("/api/edit?" + Query("new/only.stf"), R"({"entry":0,"text":"言葉"})")->status, 200);
    // Opening the menu leaves it with nothing to save, so save-all neither lists it nor writes its
    // file.
    ASSERT_EQ(Get("/api/table?" + Query("ui/menu.stf"))->status, 200);  // open, nothing to save
    nlohmann::json saved = Json(Post("/api/save-all", "{}"));
    std::vector<std::string> names;
    for (const nlohmann::json& t : saved["tables"]) {
        names.push_back(t["table"]);
        EXPECT_EQ(t["saved"], true) << t["message"];
    }
    // Only the two tables with unsaved edits are saved, listed in name order, and one of them is
    // made by this save.
    EXPECT_EQ(names, (std::vector<std::string>{"a.stf", "new/only.stf"}));
    UnicodeTable a;
    ASSERT_EQ(LoadUnicodeTable((tr + "/a.stf").c_str(), a), 0);
    EXPECT_TRUE(a.Text(1) == u"さようなら");
    EXPECT_TRUE(Exists(tr + "/new/only.stf"));
    EXPECT_EQ(ReadBytes(tr + "/ui/menu.stf"), menuBefore);
    EXPECT_EQ(Json(Get("/api/project"))["unsaved"], 0);
    // A page of a.stf learns that its edit is saved.
    nlohmann::json changes = Json(Get("/api/changes?since=1&" + Query("a.stf")));
    EXPECT_EQ(changes["entries"][0]["file"], "さようなら");
}

// The editing pane's requests, the suggestions and the concordance name
// their table as the others do; the memories given once serve every table.
TEST_F(ServeProjectTest, EachTableHasItsPaneAndSuggestionsFromTheMemoriesGivenOnce) {
    // A memory of two units, one for "Good bye" in a.stf and one for "Quit" in the menu.
    ASSERT_TRUE(WriteBytes(dir / "memory.tmx",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<tmx version=\"1.4\"><header srclang=\"en\"/><body>\n"
                           "<tu tuid=\"m-bye\"><tuv xml:lang=\"en\"><seg>Good bye</seg></tuv>"
                           "<tuv xml:lang=\"ja\"><seg>さようなら</seg></tuv></tu>\n"
                           "<tu tuid=\"m-quit\"><tuv xml:lang=\"en\"><seg>Quit</seg></tuv>"
                           "<tuv xml:lang=\"ja\"><seg>やめる</seg></tuv></tu>\n"
                           "</body></tmx>\n"));
    std::vector<TranslationMemory> memories;
    // Loaded once and moved into the server by Start, which gives the same memories to every
    // table.
    ASSERT_TRUE(LoadTranslationMemories({dir / "memory.tmx"}, memories));
    Start(std::move(memories));
    struct Case {
        const char* table;
        int entry;
        const char* tuid;  // the memory's suggestion for the entry's source
    } cases[] = {{"a.stf", 1, "m-bye"}, {"ui/menu.stf", 1, "m-quit"}};
    for (const Case& c : cases) {
        const std::string at = Query(c.table) + "&entry=" + std::to_string(c.entry);
        nlohmann::json offered = Json(Get("/api/suggestions?" + at))["suggestions"];
        std::vector<std::string> tuids;
        // Only suggestions with a tuid come from the memory; those without one are left out of the
        // check.
        for (const nlohmann::json& s : offered)
            if (s.contains("tuid")) tuids.push_back(s["tuid"]);
        EXPECT_EQ(tuids, std::vector<std::string>{c.tuid}) << c.table;
        // For "Quit", the memory's unit comes last in both tables; the menu also has its own
        // entry, which a.stf does not, so the counts are 2 and 1.
        nlohmann::json hits = Json(Get("/api/concordance?" + Query(c.table) + "&phrase=Quit"))["hits"];
        // The table's own entry (menu's) before the memory's unit, in every table.
        ASSERT_FALSE(hits.empty()) << c.table;
        EXPECT_EQ(hits.back()["tuid"], "m-quit") << c.table;
        EXPECT_EQ(hits.size(), std::string(c.table) == "ui/menu.stf" ? 2u : 1u) << c.table;
    }
    // The pane: menu's entry 1 is marked for review, a's is not; a mark and a
    // note go to their own table's review file.
    EXPECT_EQ(Json(Get("/api/entry?" + Query("ui/menu.stf") + "&entry=1"))["mark"], "needs-review");
    EXPECT_TRUE(Json(Get("/api/entry?" + Query("a.stf") + "&entry=1"))["mark"].is_null());
    EXPECT_EQ(Json(Post("/api/mark?" + Query("ui/menu.stf"), R"({"entry":1,"mark":"reviewed"})"))["before"]["mark"],
              "needs-review");
    Json(Post("/api/note?" + Query("a.stf"), R"({"entry":0,"text":"挨拶"})"));
    // Each mark and each note goes to its own table's review file: the confirmation is written to
    // the menu's, the note on a.stf's entry 0 to a.stf's alone.
    EXPECT_NE(ReadBytes(tr + "/ui/menu.stf.review").find("reviewed\t2\tquit"), std::string::npos);
    EXPECT_NE(ReadBytes(tr + "/a.stf.review").find("挨拶"), std::string::npos);
    EXPECT_EQ(ReadBytes(tr + "/ui/menu.stf.review").find("挨拶"), std::string::npos);
    // Without its table, in a project of several, each is refused.
    for (const char* path : {"/api/suggestions?entry=0", "/api/concordance?phrase=Quit", "/api/entry?entry=0"})
        EXPECT_EQ(Get(path)->status, 400) << path;
    EXPECT_EQ(Post("/api/replace", R"({"edits":[]})")->status, 400);
}

// SRC is a folder and a.stf a file beside it; every case below is expected to exit with code 2.
TEST(ServeProjectCommand, SourceAndTranslationAreBothFilesOrBothFolders) {
    ScratchDir dir("quillkit-serve-project");
    ASSERT_EQ(mkdir((dir / "SRC").c_str(), 0700), 0);
    ASSERT_TRUE(WriteBytes(dir / "SRC/a.stf", StfImage({{1, "a", u"A"}})));
    ASSERT_TRUE(WriteBytes(dir / "a.stf", StfImage({{1, "a", u"エー"}})));
    struct Case {
        std::vector<std::string> arguments;
    } cases[] = {
        {{"serve", dir / "SRC", dir / "a.stf", "--no-open"}},
        {{"serve", dir / "a.stf", dir / "SRC", "--no-open"}},
        {{"serve", dir / "SRC", dir / "SRC", "--old", dir / "a.stf", "--no-open"}},
        {{"serve", dir / "a.stf", dir / "a.stf", "--source", dir / "a.stf", "--no-open"}},
    };
    // The cases are a folder with a file, a file with a folder, two folders with --old naming a
    // file, and two files with --source.
    for (const Case& c : cases) EXPECT_EQ(RunQuillkit(c.arguments), 2) << c.arguments[1] << " " << c.arguments[2];
    // The folder still holds only SRC and a.stf afterward, so no refused command made anything.
    EXPECT_EQ(testsupport::ListDirectory(dir.path()), (std::vector<std::string>{"SRC", "a.stf"}));
}

TEST(ServeProject, TheOneTableFormIsAProjectOfOneOpenAtStart) {
    ScratchDir dir("quillkit-serve-project");
    ASSERT_TRUE(WriteBytes(dir / "en.stf", StfImage({{1, "a", u"Apple"}})));
    ASSERT_TRUE(WriteBytes(dir / "ja.stf", StfImage({{1, "a", u"りんご"}})));
    WorkbenchProject project;
    std::string message;
    bool usage = false;
    // Given two files, List makes a project of one table named after the translation's file, with
    // Folders false.
    ASSERT_TRUE(project.List(dir / "en.stf", dir / "ja.stf", "", ProjectFile(), &message, &usage)) << message;
    ASSERT_TRUE(project.CountAll(true, &message)) << message;
    ASSERT_EQ(project.Count(), 1u);
    EXPECT_FALSE(project.Folders());
    EXPECT_EQ(project.At(0).name, "ja.stf");
    // With CountAll(true), the single table has an open workbench as soon as counting ends, and it
    // counts its one entry as translated.
    ASSERT_NE(project.At(0).bench.load(), nullptr);
    EXPECT_EQ(project.At(0).figures.translated.entries, 1);
    // A translation not there yet is a table to be made.
    WorkbenchProject fresh;
    // fr.stf does not exist, so the one table is of kind kNew, and its workbench is open and
    // marked to be created.
    ASSERT_TRUE(fresh.List(dir / "en.stf", dir / "fr.stf", "", ProjectFile(), &message, &usage)) << message;
    ASSERT_TRUE(fresh.CountAll(true, &message)) << message;
    EXPECT_EQ(fresh.At(0).kind, ServedTable::kNew);
    EXPECT_TRUE(fresh.At(0).bench.load()->Created());
}

}  // namespace
