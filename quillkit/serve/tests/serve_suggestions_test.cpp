// The workbench's help beside the entry being edited, over real HTTP:
// suggestions from the table's own translations and a translation memory,
// the concordance, and replacing as many edits at once (stale ones refused,
// undone as one).
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "quillkit/commands/support.h"
#include "quillkit/serve/serve_command.h"
#include "quillkit/serve/server.h"
#include "quillkit/serve/workbench.h"
#include "quillkit/suggestions.h"
#include "quillkit/text_forms.h"
#include "testsupport/test_support.h"

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::StfEntry;
using testsupport::StfImage;
using testsupport::WriteBytes;
using json = nlohmann::json;

namespace {

constexpr std::chrono::seconds kPatience{300};

const char kMemory[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tmx version=\"1.4\"><header srclang=\"en\"/><body>\n"
    "<tu tuid=\"m-door\"><tuv xml:lang=\"en\"><seg>Open the door</seg></tuv>"
    "<tuv xml:lang=\"ja\"><seg>ドアを開ける</seg></tuv></tu>\n"
    "<tu tuid=\"m-save\"><tuv xml:lang=\"en\"><seg>Save your games</seg></tuv>"
    "<tuv xml:lang=\"ja\"><seg>ゲームをすべて保存</seg></tuv></tu>\n"
    "</body></tmx>\n";

// The translations: 1 and 3 and 5 not yet; 0 and 4 one source, one translation.
std::vector<StfEntry> Translations() {
    return {
        {10, "door", u"扉を開ける"},     {11, "door.again", u""},          {12, "red.door", u"赤い扉を開ける"},
        {13, "save", u""},             {14, "door.third", u"扉を開ける"}, {15, "save.again", u""},
    };
}
std::vector<StfEntry> Sources() {
    return {
        {10, "door", u"Open the door"},      {11, "door.again", u"Open the door"},
        {12, "red.door", u"Open the red door"}, {13, "save", u"Save your game"},
        {14, "door.third", u"Open the door"}, {15, "save.again", u"Save your game"},
    };
}

class ServeSuggestionsTest : public ::testing::Test {
protected:
    ScratchDir dir{"quillkit-serve-suggestions"};
    WorkbenchFiles files;
    Workbench bench;
    std::string token = MakeServeToken();
    std::unique_ptr<WorkbenchServer> server;
    std::thread running;
    int port = -1;

    void SetUp() override {
        files.table = dir / "table.stf";
        files.source = dir / "source.stf";
        ASSERT_TRUE(WriteBytes(files.table, StfImage(Translations())));
        ASSERT_TRUE(WriteBytes(files.source, StfImage(Sources())));
        ASSERT_TRUE(WriteBytes(dir / "memory.tmx", kMemory));
    }
    void Start(bool withSource = true, bool withMemory = true) {
        if (!withSource) files.source.clear();
        std::string message;
        ASSERT_EQ(bench.Load(files, &message), 0) << message;
        server.reset(new WorkbenchServer(bench, token));
        std::vector<TranslationMemory> memories;
        if (withMemory) ASSERT_TRUE(LoadTranslationMemories({dir / "memory.tmx"}, memories));
        server->UseMemories(std::move(memories));
        port = server->Bind(0);
        ASSERT_GT(port, 0);
        running = std::thread([this] { server->Run(); });
    }
    void TearDown() override {
        if (server) server->Stop();
        if (running.joinable()) running.join();
    }
    httplib::Headers Good() const { return {{"Host", "127.0.0.1:" + std::to_string(port)}, {kTokenHeader, token}}; }
    httplib::Client Client() const {
        httplib::Client client("127.0.0.1", port);
        client.set_connection_timeout(kPatience);
        client.set_read_timeout(kPatience);
        client.set_write_timeout(kPatience);
        return client;
    }
    // The answer's JSON; null with the status checked when it is not want.
    json Get(const std::string& path, int want = 200) {
        auto res = Client().Get(path.c_str(), Good());
        EXPECT_TRUE(res);
        if (!res) return json();
        EXPECT_EQ(res->status, want) << path << ": " << res->body;
        return res->status == 200 ? json::parse(res->body, nullptr, false) : json();
    }
    // A lone surrogate (always an escape) made "?", for a parser that takes none.
    json Post(const std::string& path, const json& body, int want = 200) {
        auto res = Client().Post(path.c_str(), Good(), body.dump(), "application/json");
        EXPECT_TRUE(res);
        if (!res) return json();
        EXPECT_EQ(res->status, want) << path << ": " << res->body;
        static const std::regex lone(R"(\\ud[89a-f][0-9a-f]{2})");
        return res->status == 200 ? json::parse(std::regex_replace(res->body, lone, "?"), nullptr, false) : json();
    }
    json Suggestions(size_t entry) { return Get("/api/suggestions?entry=" + std::to_string(entry))["suggestions"]; }
    // What a page would show of a suggestion: where it comes from and what it says.
    static std::string Origin(const json& s) {
        return s.contains("memory") ? "memory " + s["tuid"].get<std::string>() + " " + s["translation"].get<std::string>()
                                    : "entry " + std::to_string(s["entry"].get<int>()) + " " +
                                          s["translation"].get<std::string>();
    }
    static std::vector<std::string> Origins(const json& list) {
        std::vector<std::string> out;
        for (const json& s : list) out.push_back(Origin(s));
        return out;
    }
};

double Score(std::u16string_view a, std::u16string_view b) { return MeasureSimilarity(a, b).Score(); }

TEST_F(ServeSuggestionsTest, SuggestionsComeFromTheTableAndTheMemoryWithScoreAndOrigin) {
    Start();
    // The same source translated, twice the same words (offered once), the
    // memory's same source after it, then the similar one.
    json list = Suggestions(1);
    ASSERT_EQ(Origins(list), (std::vector<std::string>{"entry 0 扉を開ける", "memory m-door ドアを開ける",
                                                       "entry 2 赤い扉を開ける"}));
    EXPECT_EQ(list[0]["score"], 1.0);
    EXPECT_EQ(list[0]["index"], 10);
    EXPECT_EQ(list[0]["name"], "door");
    EXPECT_EQ(list[0]["source"], "Open the door");
    EXPECT_EQ(list[1]["score"], 1.0);
    EXPECT_EQ(list[1]["memory"], dir / "memory.tmx");
    EXPECT_NEAR(list[2]["score"].get<double>(), Score(u"Open the door", u"Open the red door"), 1e-4);
    EXPECT_LT(list[2]["score"].get<double>(), 1.0);

    // An entry's own text is never its suggestion: the same words from another entry are.
    EXPECT_EQ(Origin(Suggestions(0)[0]), "entry 4 扉を開ける");
    // Nothing of the table yet for saving: the memory's similar unit.
    list = Suggestions(3);
    ASSERT_EQ(Origins(list), std::vector<std::string>{"memory m-save ゲームをすべて保存"});
    EXPECT_NEAR(list[0]["score"].get<double>(), Score(u"Save your game", u"Save your games"), 1e-4);

    // What the translator does in the session counts at once: a translation
    // made is offered for the same source, one taken back is not.
    json made = Post("/api/edit", {{"entry", 3}, {"text", "ゲームを保存"}, {"version", 0}});
    ASSERT_EQ(made["version"], 1);
    EXPECT_EQ(Origins(Suggestions(5)), (std::vector<std::string>{"entry 3 ゲームを保存", "memory m-save ゲームをすべて保存"}));
    Post("/api/edit", {{"entry", 0}, {"text", ""}, {"version", 0}});
    Post("/api/edit", {{"entry", 4}, {"text", "扉をあける"}, {"version", 0}});
    EXPECT_EQ(Origins(Suggestions(1)), (std::vector<std::string>{"entry 4 扉をあける", "memory m-door ドアを開ける",
                                                                 "entry 2 赤い扉を開ける"}));

    // The source of the entry asked about goes with the answer; no such entry is refused.
    EXPECT_EQ(Get("/api/suggestions?entry=1")["source"], "Open the door");
    Get("/api/suggestions?entry=6", 400);
    Get("/api/suggestions", 400);
    Get("/api/suggestions?entry=-1", 400);
}

TEST_F(ServeSuggestionsTest, WithoutASourceThereIsNothingToSuggestFor) {
    Start(false);
    json answer = Get("/api/suggestions?entry=1");
    EXPECT_TRUE(answer["source"].is_null());
    EXPECT_TRUE(answer["suggestions"].empty());
}

TEST_F(ServeSuggestionsTest, AfterAReloadTheSuggestionsAreThoseOfTheSourcesReadAgain) {
    Start(true, false);
    EXPECT_EQ(Origins(Suggestions(1)), (std::vector<std::string>{"entry 0 扉を開ける", "entry 2 赤い扉を開ける"}));
    // The table and its source change on disk; the page reads them again.
    std::vector<StfEntry> sources = Sources();
    sources[2].text = u"Save your game";
    ASSERT_TRUE(WriteBytes(files.source, StfImage(sources)));
    std::vector<StfEntry> table = Translations();
    table[2].text = u"ゲームを保存";
    ASSERT_TRUE(WriteBytes(files.table, StfImage(table)));
    Post("/api/reload", json::object());
    EXPECT_EQ(Origins(Suggestions(1)), std::vector<std::string>{"entry 0 扉を開ける"});
    EXPECT_EQ(Origins(Suggestions(3)), std::vector<std::string>{"entry 2 ゲームを保存"});
}

TEST_F(ServeSuggestionsTest, TheConcordanceFindsThePhraseInSourcesTranslationsAndMemories) {
    Start();
    json found = Get("/api/concordance?phrase=DOOR");
    std::vector<std::string> where;
    for (const json& hit : found["hits"])
        where.push_back(hit.contains("memory") ? "memory " + hit["tuid"].get<std::string>()
                                               : "entry " + std::to_string(hit["entry"].get<int>()));
    EXPECT_EQ(where, (std::vector<std::string>{"entry 0", "entry 1", "entry 2", "entry 4", "memory m-door"}));
    EXPECT_EQ(found["more"], false);
    EXPECT_EQ(found["hits"][2]["inSource"], json::parse("[[13,4]]"));  // "Open the red door"
    EXPECT_EQ(found["hits"][0]["inTranslation"], json::array());
    EXPECT_EQ(found["hits"][1]["translation"], "");  // not translated yet
    EXPECT_EQ(found["hits"][0]["name"], "door");

    // In translations and memory targets, each place marked.
    found = Get("/api/concordance?phrase=%E6%89%89");  // 扉
    ASSERT_EQ(found["hits"].size(), 3u);
    EXPECT_EQ(found["hits"][1]["entry"], 2);
    EXPECT_EQ(found["hits"][1]["inTranslation"], json::parse("[[2,1]]"));
    EXPECT_EQ(found["hits"][1]["inSource"], json::array());
    found = Get("/api/concordance?phrase=o");  // every place, none overlapping
    EXPECT_EQ(found["hits"][0]["inSource"], json::parse("[[0,1],[10,1],[11,1]]"));

    // The limit, and a word of more beyond it.
    found = Get("/api/concordance?phrase=E&limit=2");
    EXPECT_EQ(found["hits"].size(), 2u);
    EXPECT_EQ(found["more"], true);
    found = Get("/api/concordance?phrase=E&limit=8");
    EXPECT_EQ(found["hits"].size(), 8u);  // six entries, two units: all of them
    EXPECT_EQ(found["more"], false);

    EXPECT_TRUE(Get("/api/concordance?phrase=")["hits"].empty());
    EXPECT_TRUE(Get("/api/concordance?phrase=nowhere")["hits"].empty());
    Get("/api/concordance", 400);
    Get("/api/concordance?phrase=%FF", 400);
    Get("/api/concordance?phrase=a&limit=x", 400);
}

TEST_F(ServeSuggestionsTest, AReplaceMakesTheEditsWhoseVersionHoldsAndRefusesTheStaleOnes) {
    Start();
    // Another page changed entry 2 since this one read it.
    Post("/api/edit", {{"entry", 2}, {"text", "赤い扉をひらく"}, {"version", 0}});
    json answer = Post("/api/replace", {{"edits", json::parse(R"([
        {"entry": 0, "version": 0, "text": "扉をあける"},
        {"entry": 2, "version": 0, "text": "赤い扉をあける"},
        {"entry": 4, "version": 0, "units": [25161, 12434, 12354, 12369, 12427, 55296]}])")}});
    ASSERT_EQ(answer["applied"].size(), 2u);
    EXPECT_EQ(answer["applied"][0]["entry"], 0);
    EXPECT_EQ(answer["applied"][0]["version"], 1);
    EXPECT_EQ(answer["applied"][1]["entry"], 4);
    ASSERT_EQ(answer["stale"].size(), 1u);
    EXPECT_EQ(answer["stale"][0]["entry"], 2);
    EXPECT_EQ(answer["stale"][0]["text"], "赤い扉をひらく");  // the other page's text stands
    EXPECT_EQ(answer["stale"][0]["version"], 1);
    EXPECT_TRUE(answer["failed"].empty());
    EXPECT_EQ(bench.Text(0), u"扉をあける");
    EXPECT_EQ(bench.Text(2), u"赤い扉をひらく");
    EXPECT_EQ(bench.Text(4), std::u16string(u"扉をあける") + char16_t(0xD800));

    // Refused whole: nothing of it is made.
    const std::string bad[] = {
        R"([{"entry": 1, "version": 0, "text": "x"}, {"entry": 3, "text": "no version"}])",
        R"([{"entry": 1, "version": 0, "text": "x"}, {"entry": 6, "version": 0, "text": "no entry"}])",
        R"([{"entry": 1, "version": 0, "text": "x"}, {"entry": 3, "version": 0, "text": "x", "file": "a"}])",
        R"([{"entry": 1, "version": 0, "text": "x"}, {"entry": 3, "version": 0, "units": [65536]}])",
        R"([{"entry": 1, "version": 0, "text": "x"}, 3])",
    };
    for (const std::string& edits : bad) {
        SCOPED_TRACE(edits);
        Post("/api/replace", {{"edits", json::parse(edits)}}, 400);
        EXPECT_EQ(bench.Text(1), u"");
        EXPECT_EQ(bench.Version(1), 0u);
    }
    Post("/api/replace", {{"edits", "x"}}, 400);
    Post("/api/replace", json::object(), 400);

    // Saved as made: the stale entry keeps the other page's text.
    Post("/api/save", json::object());
    Workbench again;
    std::string message;
    ASSERT_EQ(again.Load(files, &message), 0) << message;
    EXPECT_EQ(again.Text(0), u"扉をあける");
    EXPECT_EQ(again.Text(2), u"赤い扉をひらく");
}

TEST_F(ServeSuggestionsTest, AReplaceIsJournaledAndItsReverseRestoresEveryEntry) {
    Start();
    json answer = Post("/api/replace", {{"edits", json::parse(R"([
        {"entry": 0, "version": 0, "text": "扉を開く"},
        {"entry": 2, "version": 0, "text": "赤い扉を開く"},
        {"entry": 4, "version": 0, "text": "扉を開く"}])")}});
    ASSERT_EQ(answer["applied"].size(), 3u);
    EXPECT_EQ(bench.UnsavedCount(), 3u);
    // On disk in the journal before the answer: a server started now makes them again.
    {
        Workbench next;
        std::string message;
        ASSERT_EQ(next.Load(files, &message), 0) << message;
        EXPECT_EQ(next.Restored(), 3u);
        EXPECT_EQ(next.Text(2), u"赤い扉を開く");
    }
    // The page's undo: the texts before, on the versions the replace gave.
    json reverse = json::array();
    const char* before[] = {"扉を開ける", nullptr, "赤い扉を開ける", nullptr, "扉を開ける"};
    for (const json& facts : answer["applied"])
        reverse.push_back({{"entry", facts["entry"]}, {"version", facts["version"]}, {"text", before[facts["entry"].get<int>()]}});
    json undone = Post("/api/replace", {{"edits", reverse}});
    EXPECT_EQ(undone["applied"].size(), 3u);
    EXPECT_TRUE(undone["stale"].empty());
    for (size_t i = 0; i < Translations().size(); ++i) EXPECT_EQ(bench.Text(i), Translations()[i].text) << i;
    EXPECT_EQ(bench.UnsavedCount(), 0u);  // each back to the file's text: no edit left
    // A second undo of the same step finds every version moved on.
    undone = Post("/api/replace", {{"edits", reverse}});
    EXPECT_TRUE(undone["applied"].empty());
    EXPECT_EQ(undone["stale"].size(), 3u);
}

TEST_F(ServeSuggestionsTest, AMemoryThatCannotBeReadStopsTheServerBeforeItServes) {
    ASSERT_TRUE(WriteBytes(dir / "broken.tmx", "<tmx version=\"1.4\"><body><tu><tuv xml:lang=\"en\"><seg>x</seg>"));
    for (const std::string& memory : {dir / "missing.tmx", dir / "broken.tmx"}) {
        SCOPED_TRACE(memory);
        ServeOptions options;
        options.files = files;
        options.open = false;
        options.memories = {dir / "memory.tmx", memory};
        EXPECT_EQ(RunServe(options), 2);
    }
}

}  // namespace
