// The workbench server over real HTTP on the loopback address: loading,
// editing, saving, and every refusal, each of which must leave the table
// file and the session as they were.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "quillkit/commands.h"
#include "quillkit/commands/project.h"
#include "quillkit/serve/serve_command.h"
#include "quillkit/serve/journal.h"
#include "quillkit/serve/server.h"
#include "quillkit/serve/workbench.h"
#include "testsupport/test_support.h"

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::StfEntry;
using testsupport::StfImage;
using testsupport::WriteBytes;

namespace {

// The test's own STF reader: every entry of a file in file order, texts as
// UTF-16 code units, checked for the layout as it goes.
std::vector<StfEntry> ReadStf(const std::string& bytes) {
    // Reads a little-endian 32-bit value at a byte offset; bytes.at throws when the offset runs
    // past the end, so a short file fails loudly rather than reading garbage. Bytes 05 00 00 00
    // give 5.
    auto u32 = [&](size_t at) {
        // The top byte is widened to uint32_t before its shift by 24, so a byte of 0x80 or more
        // never lands in the sign bit of an int.
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at)) |
                                     static_cast<unsigned char>(bytes.at(at + 1)) << 8 |
                                     static_cast<unsigned char>(bytes.at(at + 2)) << 16 |
                                     static_cast<uint32_t>(static_cast<unsigned char>(bytes.at(at + 3))) << 24);
    };
    // Only the first two bytes are checked as a marker; the bytes between them and the count are
    // not looked at here.
    EXPECT_EQ(bytes.substr(0, 2), "\xCD\xAB");
    // The entry count sits at offset 9, and the records start right after it, at 9 + 4 = 13.
    uint32_t count = u32(9);
    std::vector<StfEntry> entries(count);
    size_t at = 13;
    for (StfEntry& e : entries) {
        // A text record is index (4 bytes), 4 bytes passed over, the number of UTF-16 units (4
        // bytes), then the units at two bytes each. "Hello" is 5 units, so the record takes 12 +
        // 10 = 22 bytes.
        e.index = u32(at);
        uint32_t units = u32(at + 8);
        at += 12;
        for (uint32_t k = 0; k < units; ++k, at += 2)
            e.text += static_cast<char16_t>(static_cast<unsigned char>(bytes.at(at)) |
                                            static_cast<unsigned char>(bytes.at(at + 1)) << 8);
    }
    // The names follow all the texts, in the same order. Each name record repeats the entry's
    // index, which must match the one from the text pass, then gives a byte length and the raw
    // name bytes, not decoded.
    for (StfEntry& e : entries) {
        EXPECT_EQ(u32(at), e.index);
        uint32_t length = u32(at + 4);
        e.name = bytes.substr(at + 8, length);
        at += 8 + length;
    }
    // The reader must end exactly at the end of the file, so trailing or missing bytes fail the
    // test.
    EXPECT_EQ(at, bytes.size());
    return entries;
}

// The server's JSON with every lone surrogate (always an escape: pairs go as
// UTF-8) made "?", for a parser that takes none.
nlohmann::json ParseJson(const std::string& body) {
    static const std::regex lone(R"(\\ud[89a-f][0-9a-f]{2})");
    // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing,
    // which the tests check with is_discarded().
    return nlohmann::json::parse(std::regex_replace(body, lone, "?"), nullptr, false);
}

// The line of a review file that ties it to the table's bytes as they are now.
std::string TableLine(const std::string& path) {
    // The line carries the file's size and its 64-bit hash as 16 zero-padded lowercase hex digits.
    // The buffer holds 17 bytes to leave room for the terminator. A 120-byte table gives "# table
    // 120 " followed by the 16 digits.
    FileFingerprint print = FingerprintFile(path.c_str());
    char hash[17];
    snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(print.hash));
    return "# table " + std::to_string(print.size) + " " + hash + "\n";
}

// The bound of every wait for the server: a loaded machine stays far below it.
constexpr std::chrono::seconds kPatience{300};

// A client that waits as long as that.
httplib::Client PatientClient(int port) {
    // Connect, read and write waits all get the same bound, so a slow machine never makes a
    // request fail for its time alone.
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(kPatience);
    client.set_read_timeout(kPatience);
    client.set_write_timeout(kPatience);
    return client;
}

// A high surrogate with no low one after it: the case that JSON strings cannot carry both ways.
const std::u16string kLoneSurrogate = std::u16string(u"x") + char16_t(0xD800) + u"y";

// Positions 0 to 4 hold indexes 1 to 5. The same list is written as the table and used as the
// expected content after saves, so edits are checked against it by position.
std::vector<StfEntry> TableEntries() {
    return {
        {1, "title", u"Hello"},
        {2, "multi", u"one\r\ntwo"},
        {3, "broken", kLoneSurrogate},
        {4, "empty", u""},
        {5, "\x83\x65\x83\x58\x83\x67", u"テスト"},  // a name in code page 932
    };
}

// Each test writes the tables, loads the workbench into `bench`, and runs the server on its own
// thread. The test reads `bench` directly while the server serves it over HTTP. TearDown stops the
// server and joins the thread.
class ServeTest : public ::testing::Test {
protected:
    ScratchDir dir{"quillkit-serve-test"};
    std::string tablePath = dir / "table.stf";
    // The bytes first written to the table, kept so tests can prove that a refusal or a no-op save
    // left the file byte for byte as it was.
    std::string original;
    Workbench bench;
    std::string token = MakeServeToken();
    std::unique_ptr<WorkbenchServer> server;
    std::thread running;
    // Stays -1 until Bind has picked a free port.
    int port = -1;
    std::chrono::milliseconds receiveLimit{0};  // the server's own when 0

    void SetUp() override {
        // The source lacks entries 3 and 5, so those have no source. The old file has "title" as
        // it is now and "multi" changed, and it lacks "empty". This is what makes positions 1 and
        // 3 count as changed in the source.
        original = StfImage(TableEntries());
        ASSERT_TRUE(WriteBytes(tablePath, original));
        ASSERT_TRUE(WriteBytes(dir / "source.stf",
                               StfImage({{1, "title", u"Hello"}, {2, "multi", u"eins\r\nzwei"}, {4, "empty", u"leer"}})));
        ASSERT_TRUE(WriteBytes(dir / "old.stf", StfImage({{1, "title", u"Hello"}, {2, "multi", u"eins"}})));
    }

    // Without a source, no old file is given either, since the old file only matters when compared
    // with a source.
    void Start(bool withSource) {
        WorkbenchFiles files;
        files.table = tablePath;
        if (withSource) {
            files.source = dir / "source.stf";
            files.old = dir / "old.stf";
        }
        Start(files);
    }
    // setup: what is set on the server before it runs.
    void Start(const WorkbenchFiles& files, const std::function<void(WorkbenchServer&)>& setup = nullptr) {
        std::string message;
        // The workbench is loaded before the server exists. An ASSERT here returns only from
        // Start, so callers that go on must check HasFatalFailure.
        ASSERT_EQ(bench.Load(files, &message), 0) << message;
        server.reset(new WorkbenchServer(bench, token));
        // The limit and any setup must be applied before Bind and Run, while no request can yet
        // reach the server.
        if (receiveLimit.count() > 0)
            server->SetReceiveLimit(receiveLimit);
        if (setup)
            setup(*server);
        // Port 0 lets the system choose a free port, and Bind returns the one it chose.
        port = server->Bind(0);
        ASSERT_GT(port, 0);
        // Run blocks until Stop is called or a quit request arrives, so it gets its own thread,
        // and the test thread stays free to send requests.
        running = std::thread([this] { server->Run(); });
    }

    void TearDown() override {
        // Stop comes first. Otherwise join would wait forever on a Run that never returns. The
        // server is null when Start failed before creating it.
        if (server)
            server->Stop();
        if (running.joinable())
            running.join();
    }

    httplib::Headers Good() const {
        // A request counts as the page's own only with a Host of our loopback address and bound
        // port, plus the secret header. The refusal cases vary one of these at a time.
        return {{"Host", "127.0.0.1:" + std::to_string(port)}, {kTokenHeader, token}};
    }
    httplib::Client Client() const { return PatientClient(port); }
    httplib::Result Post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
        // An empty header list stands for the good headers, so only the cases that test headers
        // have to spell them out.
        if (headers.empty())
            headers = Good();
        return Client().Post(path.c_str(), headers, body, "application/json");
    }
    // Fetches the whole table as parsed JSON. It expects a 200, so tests can read columns from the
    // result directly.
    nlohmann::json Table() {
        auto res = Client().Get("/api/table", Good());
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return ParseJson(res->body);
    }
};

TEST_F(ServeTest, PageAndTableLoadWithTheSecretAndTextsExact) {
    Start(true);
    // The page takes the secret in the query, because a browser opening the address cannot set a
    // header. A Host of "localhost" with our port is accepted as well.
    auto page = Client().Get(("/?token=" + token).c_str(), {{"Host", "localhost:" + std::to_string(port)}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<script>"), std::string::npos);
    // The policy keeps the page's requests to its own origin.
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("connect-src 'self'"), std::string::npos);

    auto res = Client().Get("/api/table", Good());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // A lone surrogate goes over as an escape: the page gets the exact code units.
    EXPECT_NE(res->body.find(R"("x\ud800y")"), std::string::npos) << res->body;
    auto table = ParseJson(res->body);
    ASSERT_FALSE(table.is_discarded()) << res->body;
    // "count" is the size of the whole table, not of the part sent.
    EXPECT_EQ(table["count"], 5);
    EXPECT_EQ(table["index"], nlohmann::json({1, 2, 3, 4, 5}));
    EXPECT_EQ(table["name"][4], "テスト");
    EXPECT_EQ(table["text"][1], "one\r\ntwo");
    EXPECT_EQ(table["text"][4], "テスト");
    // A position whose name is absent from the source gets null rather than an empty string, so
    // "empty" text and "no source" stay distinct.
    EXPECT_EQ(table["source"], nlohmann::json({"Hello", "eins\r\nzwei", nullptr, "leer", nullptr}));
    // multi's source changed since old; empty is new in the source.
    EXPECT_EQ(table["sourceChanged"], nlohmann::json({1, 3}));
    // The lone surrogate as ParseJson leaves it.
    EXPECT_EQ(table["text"][2], "x?y");
    // The checks of quillkit check, with their reasons, per entry.
    EXPECT_EQ(table["problems"][0], nlohmann::json({0, "unchanged: 訳が原文と同じです"}));
    EXPECT_EQ(table["problems"][1], nlohmann::json({2, "missing-source: 原文にこの名前の項目がありません",
                                                    "code-page: \"\\uD800\""}));
    EXPECT_EQ(table["problems"][2], nlohmann::json({3, "empty: 訳が空です"}));
    // the console's line of statistics: title is the source itself, empty is empty
    EXPECT_EQ("翻訳済み 1、原文のまま 1、未翻訳 1 (作業 3 項目、原文 17 文字、4 語)", bench.StatisticsLine());

    // A part of the table: positions stay those of the whole.
    auto part = Client().Get("/api/table?from=3&count=9", Good());
    auto rest = ParseJson(part->body);
    EXPECT_EQ(rest["count"], 5);
    EXPECT_EQ(rest["from"], 3);
    EXPECT_EQ(rest["index"], nlohmann::json({4, 5}));
    EXPECT_EQ(rest["sourceChanged"], nlohmann::json({3}));
    EXPECT_EQ(rest["problems"][0][0], 3);
    // A start past the end is not an error: it gives empty columns.
    auto beyond = ParseJson(Client().Get("/api/table?from=99", Good())->body);
    EXPECT_TRUE(beyond["index"].empty());
}

TEST_F(ServeTest, EditsAreSavedExactlyAndOthersStayAsTheyWere) {
    Start(false);
    // Each case pairs a request body with the position it edits and the exact UTF-16 text the
    // saved file must then hold.
    struct Edit {
        const char* body;
        size_t entry;
        std::u16string text;
    } edits[] = {
        {R"({"entry":0,"text":"こんにちは 𠀋"})", 0, u"こんにちは 𠀋"},
        {R"({"entry":3,"text":"行1\r\n行2"})", 3, u"行1\r\n行2"},
        // A lone surrogate comes back as code units, which JSON strings cannot carry.
        {R"({"entry":1,"units":[97,56320,98]})", 1, std::u16string(u"a") + char16_t(0xDC00) + u"b"},
    };
    // Each edit's answer reports the position it touched and that it differs from the file's text.
    for (const Edit& edit : edits) {
        auto res = Post("/api/edit", edit.body);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << edit.body << ": " << res->body;
        auto facts = ParseJson(res->body);
        EXPECT_EQ(facts["entry"], edit.entry);
        EXPECT_EQ(facts["changed"], true);
    }
    // Three edits are held in the session, and the file on disk is still untouched.
    EXPECT_EQ(bench.UnsavedCount(), 3u);
    EXPECT_EQ(ReadBytes(tablePath), original) << "nothing is saved unasked";

    auto saved = Post("/api/save", "{}");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->status, 200) << saved->body;
    // The expected table is the first one with each edit laid over its position, so all other
    // entries must come back unchanged.
    std::vector<StfEntry> expected = TableEntries();
    for (const Edit& edit : edits)
        expected[edit.entry].text = edit.text;
    std::vector<StfEntry> written = ReadStf(ReadBytes(tablePath));
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(written[i].index, expected[i].index);
        EXPECT_EQ(written[i].name, expected[i].name);
        // UTF-16 strings are compared with == inside EXPECT_TRUE, which needs no printer for them.
        EXPECT_TRUE(written[i].text == expected[i].text) << "entry " << i;
    }
    EXPECT_EQ(bench.UnsavedCount(), 0u);
    // After the save only the three input files remain, so the write left no temporary or journal
    // file behind.
    EXPECT_EQ(testsupport::ListDirectory(dir.path()),
              (std::vector<std::string>{"old.stf", "source.stf", "table.stf"}));

    // Saved twice in a session: the file just written is the one loaded now.
    ASSERT_EQ(Post("/api/edit", R"({"entry":2,"text":"again"})")->status, 200);
    auto second = Post("/api/save", "{}");
    EXPECT_EQ(second->status, 200) << second->body;
    EXPECT_TRUE(ReadStf(ReadBytes(tablePath))[2].text == u"again");
}

TEST_F(ServeTest, AnEditBackToTheFilesTextIsNoEdit) {
    // Editing an entry back to the file's text removes the edit instead of storing an identical
    // one.
    Start(false);
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"changed"})")->status, 200);
    auto back = Post("/api/edit", R"({"entry":0,"text":"Hello"})");
    EXPECT_EQ(ParseJson(back->body)["changed"], false);
    EXPECT_EQ(bench.UnsavedCount(), 0u);
    // A save with nothing unsaved still answers 200.
    EXPECT_EQ(Post("/api/save", "{}")->status, 200);
    EXPECT_EQ(ReadBytes(tablePath), original) << "nothing to save: the file is not touched";
}

TEST_F(ServeTest, SavingRefusesWhenTheFileChangedOnDisk) {
    Start(false);
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"mine"})")->status, 200);
    // A different table written over ours after loading, as another program would.
    std::string theirs = StfImage({{9, "other", u"someone else's work"}});
    ASSERT_TRUE(WriteBytes(tablePath, theirs));
    auto res = Post("/api/save", "{}");
    ASSERT_TRUE(res);
    // The save compares the file with what was loaded, and refuses with 409 and a Japanese message
    // saying the file changed on disk.
    EXPECT_EQ(res->status, 409);
    EXPECT_NE(res->body.find("ディスク上で変更されています"), std::string::npos) << res->body;
    // The refusal leaves the other program's bytes in place.
    EXPECT_EQ(ReadBytes(tablePath), theirs);
    EXPECT_EQ(bench.UnsavedCount(), 1u) << "the edit is kept for another try";
}

TEST_F(ServeTest, RefusedRequestsChangeNothing) {
    Start(false);
    const std::string p = std::to_string(port);
    // The secret is copied so the cases can derive a wrong one from it.
    const std::string secret = token;
    struct Case {
        const char* what;
        const char* method;
        std::string path;
        httplib::Headers headers;
        std::string type;
        std::string body;
        int status;
    } cases[] = {
        {"no secret", "GET", "/api/table", {{"Host", "127.0.0.1:" + p}}, "", "", 403},
        {"no secret on the page", "GET", "/", {{"Host", "127.0.0.1:" + p}}, "", "", 403},
        {"a wrong secret", "POST", "/api/edit", {{"Host", "127.0.0.1:" + p}, {kTokenHeader, secret.substr(1) + "0"}},
         "application/json", R"({"entry":0,"text":"x"})", 403},
        {"a foreign Host (a renamed domain)", "POST", "/api/edit",
         {{"Host", "attacker.example:" + p}, {kTokenHeader, secret}}, "application/json",
         R"({"entry":0,"text":"x"})", 403},
        {"a foreign Host on the page", "GET", "/?token=" + secret, {{"Host", "attacker.example"}}, "", "", 403},
        {"another port in Host", "GET", "/api/table", {{"Host", "127.0.0.1:1"}, {kTokenHeader, secret}}, "", "", 403},
        // Host values that only start (or end) like ours.
        {"a domain under localhost", "GET", "/api/table", {{"Host", "localhost.example.com:" + p}, {kTokenHeader, secret}}, "", "", 403},
        {"a domain after our port", "GET", "/api/table", {{"Host", "127.0.0.1:" + p + ".evil"}, {kTokenHeader, secret}}, "", "", 403},
        {"our port as a prefix", "GET", "/api/table", {{"Host", "127.0.0.1:" + p + "0"}, {kTokenHeader, secret}}, "", "", 403},
        {"the next port", "GET", "/api/table", {{"Host", "127.0.0.1:" + std::to_string(port + 1)}, {kTokenHeader, secret}}, "", "", 403},
        {"no port", "GET", "/api/table", {{"Host", "127.0.0.1"}, {kTokenHeader, secret}}, "", "", 403},
        {"a name before ours", "GET", "/api/table", {{"Host", "evil127.0.0.1:" + p}, {kTokenHeader, secret}}, "", "", 403},
        {"a user part", "GET", "/api/table", {{"Host", "evil@localhost:" + p}, {kTokenHeader, secret}}, "", "", 403},
        {"another loopback address", "GET", "/api/table", {{"Host", "127.0.0.2:" + p}, {kTokenHeader, secret}}, "", "", 403},
        {"GET that would save", "GET", "/api/save", {}, "", "", 405},
        {"GET that would edit", "GET", "/api/edit?entry=0&text=x", {}, "", "", 405},
        {"GET that would quit", "GET", "/api/quit", {}, "", "", 405},
        {"a form post", "POST", "/api/edit", {}, "application/x-www-form-urlencoded", "entry=0&text=x", 415},
        {"malformed JSON", "POST", "/api/edit", {}, "application/json", R"({"entry":0,"text":)", 400},
        {"not an object", "POST", "/api/edit", {}, "application/json", "[0]", 400},
        {"an entry past the end", "POST", "/api/edit", {}, "application/json", R"({"entry":5,"text":"x"})", 400},
        {"a negative entry", "POST", "/api/edit", {}, "application/json", R"({"entry":-1,"text":"x"})", 400},
        {"a text that is no string", "POST", "/api/edit", {}, "application/json", R"({"entry":0,"text":7})", 400},
        {"both text and units", "POST", "/api/edit", {}, "application/json", R"({"entry":0,"text":"a","units":[97]})", 400},
        {"a unit out of range", "POST", "/api/edit", {}, "application/json", R"({"entry":0,"units":[65536]})", 400},
        {"a path to save to", "POST", "/api/save", {}, "application/json", R"({"path":"elsewhere.stf"})", 400},
        {"a path with the edit", "POST", "/api/edit", {}, "application/json",
         R"({"entry":0,"text":"x","file":"../elsewhere.stf"})", 400},
        {"a range that is no number", "GET", "/api/table?from=1x", {}, "", "", 400},
        {"a negative range", "GET", "/api/table?count=-1", {}, "", "", 400},
        {"a file beside the table", "GET", "/table.stf", {}, "", "", 404},
        {"a path outside", "GET", "/../../../../etc/passwd", {}, "", "", 404},
        {"an oversized body", "POST", "/api/edit", {}, "application/json",
         R"({"entry":0,"text":")" + std::string(kLargestRequestBody, 'a') + "\"}", 413},
    };
    for (const Case& c : cases) {
        // Cases with no headers of their own get the good ones, so they test only the method,
        // type, body or path.
        httplib::Headers headers = c.headers.empty() ? Good() : c.headers;
        httplib::Result res = std::string(c.method) == "GET"
                                  ? Client().Get(c.path.c_str(), headers)
                                  : Client().Post(c.path.c_str(), headers, c.body, c.type.c_str());
        // A refusal must still be an HTTP answer, not a dropped connection.
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, c.status) << c.what << ": " << res->body;
        // No refusal may carry a CORS allow header, which would let another origin read it.
        EXPECT_FALSE(res->has_header("Access-Control-Allow-Origin")) << c.what;
    }
    // After every refusal, nothing is pending, the page shows no edits, and a save writes the same
    // bytes. No file such as "elsewhere.stf" appears, so no refused path was written.
    EXPECT_EQ(bench.UnsavedCount(), 0u);
    EXPECT_TRUE(Table()["current"].empty());
    EXPECT_EQ(Post("/api/save", "{}")->status, 200);
    EXPECT_EQ(ReadBytes(tablePath), original);
    EXPECT_EQ(testsupport::ListDirectory(dir.path()),
              (std::vector<std::string>{"old.stf", "source.stf", "table.stf"}));
}

TEST_F(ServeTest, OurOwnHostValuesAreAccepted) {
    // The accepted Host values: the address or "localhost" with our port, where the name is
    // matched without regard to case.
    Start(false);
    const std::string p = std::to_string(port);
    for (const std::string& host : {"127.0.0.1:" + p, "localhost:" + p, "LocalHost:" + p}) {
        // Each Host gets a fresh client with the token header, so only the Host varies.
        auto res = Client().Get("/api/table", {{"Host", host}, {kTokenHeader, token}});
        ASSERT_TRUE(res) << host;
        EXPECT_EQ(res->status, 200) << host;
    }
}

TEST_F(ServeTest, TheTableAfterASaveIsTheFilesTable) {
    Start(false);
    // After this save the file's text for position 0 is "A", and that becomes the baseline for
    // "changed".
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"A"})")->status, 200);
    ASSERT_EQ(Post("/api/save", "{}")->status, 200);
    const std::string afterFirst = ReadBytes(tablePath);
    // What the page loads now: the saved text is the file's, nothing is changed.
    auto table = Table();
    // The "text" column holds the file's text and "current" holds the unsaved edits, so after the
    // save "A" is in text and current is empty.
    EXPECT_EQ(table["text"][0], "A");
    EXPECT_TRUE(table["current"].empty()) << table["current"];
    // The saved text again is no edit; a save then writes nothing.
    auto same = ParseJson(Post("/api/edit", R"({"entry":0,"text":"A"})")->body);
    EXPECT_EQ(same["changed"], false);
    EXPECT_EQ(same["unsaved"], 0);
    // Back to the text loaded first: an edit against the saved file.
    auto back = ParseJson(Post("/api/edit", R"({"entry":0,"text":"Hello"})")->body);
    EXPECT_EQ(back["changed"], true);
    EXPECT_EQ(back["unsaved"], 1);
    // "current" lists [position, text] pairs of unsaved edits, while "text" still shows the file.
    EXPECT_EQ(Table()["current"], nlohmann::json::parse(R"([[0,"Hello"]])"));
    EXPECT_EQ(Table()["text"][0], "A");
    EXPECT_EQ(ReadBytes(tablePath), afterFirst) << "nothing is saved unasked";
    // Another edit and back to the saved text: no longer changed.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"B"})")->status, 200);
    auto again = ParseJson(Post("/api/edit", R"({"entry":0,"text":"A"})")->body);
    EXPECT_EQ(again["changed"], false);
    EXPECT_EQ(bench.UnsavedCount(), 0u);
    // Saving "Hello" back must give exactly the first bytes, so the writer reproduces the STF
    // layout byte for byte.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"Hello"})")->status, 200);
    auto saved = Post("/api/save", "{}");
    EXPECT_EQ(saved->status, 200) << saved->body;
    EXPECT_EQ(ReadBytes(tablePath), original) << "the first text again: the same bytes as at first";
    EXPECT_TRUE(Table()["current"].empty());
    // A save after a save refuses nothing: the file written is the one loaded now.
    ASSERT_EQ(Post("/api/edit", R"({"entry":4,"text":"次"})")->status, 200);
    EXPECT_EQ(Post("/api/save", "{}")->status, 200);
    EXPECT_TRUE(ReadStf(ReadBytes(tablePath))[4].text == u"次");
}

TEST_F(ServeTest, ASecondServerOnTheSamePortFails) {
    Start(false);
    Workbench other;
    WorkbenchFiles files;
    files.table = tablePath;
    std::string message;
    ASSERT_EQ(other.Load(files, &message), 0) << message;
    // A second server with its own workbench and secret, on the port the first one holds.
    WorkbenchServer second(other, MakeServeToken());
    // Bind returns -1 rather than sharing the port.
    EXPECT_EQ(second.Bind(port), -1) << "two servers would split the requests between them";
    // The command says so, and exits 2.
    ServeOptions options;
    options.files = files;
    options.port = port;
    // Keeps the command from trying to open a browser.
    options.open = false;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The command meets the same busy port, so it must fail with status 2 and say so on stderr.
    int status = RunServe(options);
    // Stdout is read only to end its capture, because the two captures are stopped together.
    testing::internal::GetCapturedStdout();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2);
    // The message names the port and contains a Japanese phrase saying it is in use.
    EXPECT_NE(said.find(std::to_string(port)), std::string::npos) << said;
    EXPECT_NE(said.find("使われている"), std::string::npos) << said;
    // The first still answers, alone.
    EXPECT_EQ(Client().Get("/api/table", Good())->status, 200);
}

// A client that sends a header line now and then and never ends its request.
struct SlowClient {
    // A raw socket, so the test can send partial requests that no HTTP client would send. It stays
    // INVALID_SOCKET when connect fails, and tests check for that.
    socket_t sock = INVALID_SOCKET;
    explicit SlowClient(int port) {
        sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // On failure the socket is closed at once, so the destructor has nothing left to close.
        if (connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            close(sock);
            sock = INVALID_SOCKET;
        }
    }
    ~SlowClient() {
        if (sock != INVALID_SOCKET)
            close(sock);
    }
    bool Send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a send to a connection the server closed fail with an error instead
        // of raising SIGPIPE, which would end the test process. A partial send counts as failure.
        return send(sock, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // True when the server has closed (or answered): something or an end to read.
    bool Ended(int ms) {
        pollfd p = {sock, POLLIN, 0};
        // A zero-millisecond wait makes this an immediate check. It is true on data, on the
        // server's close (a readable end of file) and on errors.
        return poll(&p, 1, ms) > 0;
    }
    // One answer, whole by its Content-Length, or what came before the
    // server closed; 30 s at most.
    std::string ReadAnswer() {
        std::string got;
        char chunk[4096];
        // At most 300 rounds of 100 ms polls. Before reading more, each round checks whether the
        // head is complete and the body has reached its Content-Length.
        for (int i = 0; i < 300; ++i) {
            size_t head = got.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::smatch length;
                std::string top = got.substr(0, head);
                // The header name is matched without regard to case. An answer with no
                // Content-Length is read until the server closes or the rounds run out.
                if (std::regex_search(top, length, std::regex("Content-Length: (\\d+)", std::regex::icase)) &&
                    got.size() >= head + 4 + std::stoul(length[1]))
                    return got;
            }
            // Nothing ready yet: the loop goes on to the next round rather than blocking in recv.
            if (!Ended(100))
                continue;
            ssize_t n = recv(sock, chunk, sizeof chunk, 0);
            // A result of 0 means the server closed, and below 0 is an error. Either way, what
            // arrived so far is the answer.
            if (n <= 0)
                return got;
            got.append(chunk, static_cast<size_t>(n));
        }
        return got;
    }
};

// Reads the three digits after "HTTP/1.1 ", starting at offset 9. "HTTP/1.1 431 ..." gives 431; an
// answer too short to hold a status gives 0.
int StatusOf(const std::string& answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0; }

TEST_F(ServeTest, SlowClientsStallNoOne) {
    // No slow request is cut off for its time here, however slow the machine:
    // that is ARequestThatNeverEndsIsCutOff's.
    receiveLimit = kPatience;
    Start(false);
    // More slow clients than a fixed pool of workers would have.
    std::vector<std::unique_ptr<SlowClient>> slow;
    // Each of the 24 clients sends a request line and a Host but never the blank line, so every
    // request is unfinished and keeps its connection busy.
    for (int i = 0; i < 24; ++i) {
        slow.emplace_back(new SlowClient(port));
        ASSERT_NE(slow.back()->sock, INVALID_SOCKET);
        ASSERT_TRUE(slow.back()->Send("GET /api/table HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
    }
    // Three rounds, 300 ms apart, each adding a header line to every slow request. This way the
    // slow requests are active, not idle, while the normal one is served.
    std::thread dribble([&] {
        for (int round = 0; round < 3; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            for (auto& c : slow)
                c->Send("X-Slow: " + std::to_string(round) + "\r\n");
        }
    });
    // A normal request is answered while every slow one is still unanswered.
    auto res = Client().Get("/api/table", Good());
    // The header rounds must be over before the check that no slow client was answered or closed.
    dribble.join();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    for (auto& c : slow)
        EXPECT_FALSE(c->Ended(0)) << "a slow request was cut off before the normal one was answered";
}

TEST_F(ServeTest, ARequestThatNeverEndsIsCutOff) {
    WorkbenchFiles files;
    files.table = tablePath;
    // Half a second for a whole request, far shorter than the 100 ms steps times kPatience.
    receiveLimit = std::chrono::milliseconds(500);
    Start(files);
    struct Case {
        const char* what;
        std::string start;  // then a line every 100 ms
        // What is sent every 100 ms while the request is still open: one more header line, or ten
        // bytes of a body declared as 100,000 bytes.
        std::string more;
    } cases[] = {
        {"headers that never end", "GET /api/table HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n",
         "X-Slow: 1\r\n"},
        {"a body that never ends",
         "POST /api/edit HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
             "\r\nContent-Type: application/json\r\nContent-Length: 100000\r\nX-Quill-Token: " + token + "\r\n\r\n",
         "          "},
    };
    for (const Case& c : cases) {
        SlowClient client(port);
        ASSERT_TRUE(client.Send(c.start)) << c.what;
        // Well within the read timeout per read; only the limit on the whole request ends it.
        bool ended = false;
        // Each step stays well under any per-read timeout, so only the limit on the whole request
        // can end the connection within kPatience.
        for (auto until = std::chrono::steady_clock::now() + kPatience;
             !ended && std::chrono::steady_clock::now() < until;) {
            ended = client.Ended(100);
            if (!ended)
                client.Send(c.more);
        }
        // "Ended" is the server closing or answering. Either way, the never-ending request was cut
        // off.
        EXPECT_TRUE(ended) << c.what;
    }
    // Cutting requests off changes nothing in the session, and the server still answers a normal
    // request.
    EXPECT_EQ(bench.UnsavedCount(), 0u);
    EXPECT_EQ(Client().Get("/api/table", Good())->status, 200);
}

// A save request whose head has `headers` headers and `bytes` bytes in all
// (its blank line too), the space spread over filler headers.
std::string HeadOf(int port, const std::string& token, size_t headers, size_t bytes) {
    // The four headers of a real save (Host, secret, Content-Type and a Content-Length of 2) come
    // first and count toward `headers`.
    std::string head = "POST /api/save HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + kTokenHeader +
                       ": " + token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n";
    // `headers` must be at least four, since the fillers are what remains after the four own
    // headers.
    const size_t own = 4, fillers = headers - own;
    std::vector<std::string> names;
    // The 2 is the blank line that ends the head. Each filler adds its name and its CRLF, so
    // `size` is the head with empty filler values.
    size_t size = head.size() + 2;
    for (size_t k = 0; k < fillers; ++k) {
        names.push_back("X-Fill-" + std::to_string(k) + ": ");
        size += names.back().size() + 2;
    }
    EXPECT_LE(size, bytes);
    for (size_t k = 0; k < fillers; ++k) {
        // The remaining bytes are spread evenly over the fillers, and the first (remainder %
        // fillers) of them get one byte more. For six fillers and 100 bytes left, the values are
        // 17, 17, 17, 17, 16, 16.
        size_t value = (bytes - size) / fillers + (k < (bytes - size) % fillers);
        head += names[k] + std::string(value, 'v') + "\r\n";
    }
    head += "\r\n";
    // The head must come out at exactly `bytes`, the blank line included.
    EXPECT_EQ(head.size(), bytes);
    return head;
}

// A head beyond its bounds is refused as soon as they are passed: the rest of
// it, and the body, are never waited for.
TEST_F(ServeTest, HeadsBeyondTheirBoundsAreRefusedBeforeTheirBody) {
    Start(false);
    struct Case {
        const char* what;
        size_t headers, bytes;
        std::string more;  // sent after the head in place of its blank line
        int status;
    } cases[] = {
        {"as many headers as taken", kMostRequestHeaders, 4000, "", 200},
        {"the largest head taken", 20, kLargestRequestHead, "", 200},
        {"both bounds at once", kMostRequestHeaders, kLargestRequestHead, "", 200},
        // The head ends in the first byte of the next header: nothing more comes.
        {"one header more", kMostRequestHeaders, 4000, "X", 431},
        {"one header more, whole", kMostRequestHeaders, 4000, "X-More: 1\r\n\r\n", 431},
        {"one byte more", 20, kLargestRequestHead + 1, "", 431},
        {"one byte more, many headers", kMostRequestHeaders, kLargestRequestHead + 1, "", 431},
    };
    for (const Case& c : cases) {
        std::string head = HeadOf(port, token, c.headers, c.bytes);
        // The closing blank line is replaced, so the head goes past its bounds before it could
        // end.
        if (!c.more.empty())
            head.replace(head.size() - 2, 2, c.more);
        SlowClient client(port);
        ASSERT_NE(client.sock, INVALID_SOCKET);
        // The body only when the head is to be taken: a refusal comes without it.
        ASSERT_TRUE(client.Send(c.status == 200 ? head + "{}" : head)) << c.what;
        std::string answer = client.ReadAnswer();
        EXPECT_EQ(StatusOf(answer), c.status) << c.what << "\n" << answer.substr(0, 200);
        if (c.status == 431) {
            // The refusal closes the connection, so unread bytes are not parsed as a new request,
            // and it carries the same framing header as other answers.
            EXPECT_NE(answer.find("Connection: close"), std::string::npos) << c.what;
            EXPECT_NE(answer.find("X-Frame-Options: DENY"), std::string::npos) << c.what;
        }
    }
    // Host and secret too are looked at before the body is read.
    std::string head = HeadOf(port, (token[0] == '0' ? "1" : "0") + token.substr(1), 10, 1000);
    SlowClient client(port);
    ASSERT_TRUE(client.Send(head));
    EXPECT_EQ(StatusOf(client.ReadAnswer()), 403);
    // A blank line before a request (after a body, from some clients) is passed over.
    SlowClient blank(port);
    // A leading CRLF before the request line is skipped rather than refused.
    ASSERT_TRUE(blank.Send("\r\n" + HeadOf(port, token, 10, 1000) + "{}"));
    EXPECT_EQ(StatusOf(blank.ReadAnswer()), 200);
    // After all the refusals above, a normal request is still answered.
    EXPECT_EQ(Client().Get("/api/table", Good())->status, 200);
}

// Header lines of 8 KB sent as fast as they go, on one connection after
// another: each is refused, and a request with the secret is answered.
TEST_F(ServeTest, ARequestIsAnsweredAfterAHeaderFlood) {
    Start(false);
    // "X-Flood: " is 9 bytes, then 7,989 "f" and the CRLF: 8,000 bytes per line.
    const std::string line = "X-Flood: " + std::string(7989, 'f') + "\r\n";  // 8,000 bytes
    // Four rounds, each on a new connection, so one flood's refusal does not affect the next.
    for (int round = 0; round < 4; ++round) {
        SlowClient flood(port);
        ASSERT_NE(flood.sock, INVALID_SOCKET);
        // The request line and Host open a head that the flood lines then push past its bounds.
        ASSERT_TRUE(flood.Send("GET /api/table HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"));
        // Fewer bytes than the server drops after its refusal, so that the refusal is read whole.
        for (int i = 0; i < 100 && !flood.Ended(0) && flood.Send(line); ++i) {
        }
        // The server's 431 must be readable in full despite the flood.
        EXPECT_EQ(StatusOf(flood.ReadAnswer()), 431) << "round " << round;
    }
    // After the floods, the server still takes a request with the secret.
    auto res = Client().Get("/api/table", Good());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
}

// When every connection the server serves at once is taken by an idle one,
// a new request closes one of them and is answered; the others stay.
TEST_F(ServeTest, AnIdleConnectionMakesRoomForANewRequest) {
    WorkbenchFiles files;
    files.table = tablePath;
    struct Case {
        const char* what;
        // Whether each idle connection first completed a request and was kept alive, or connected
        // and sent nothing.
        bool askedOnce;  // idle between kept-alive requests, else nothing sent yet
    } cases[] = {{"nothing sent", false}, {"kept alive after a request", true}};
    for (const Case& c : cases) {
        // A server of its own for each, with room for two connections at
        // once; idle ones would hold theirs beyond the client's patience.
        if (server) {
            server->Stop();
            running.join();
        }
        Start(files, [](WorkbenchServer& s) {
            // Room for two connections at once, and an idle limit of a minute, so the idle ones
            // would outlast the test without this rule.
            s.SetMostConnections(2);
            s.SetIdleLimit(std::chrono::seconds(60));
        });
        // The secret goes in the query here, which the server accepts for this path as well.
        const std::string request =
            "GET /api/table?token=" + token + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        // The two raw connections take both places the server has.
        SlowClient first(port), second(port);
        SlowClient* idle[2] = {&first, &second};
        for (SlowClient* one : idle) {
            ASSERT_NE(one->sock, INVALID_SOCKET) << c.what;
            if (c.askedOnce) {
                ASSERT_TRUE(one->Send(request)) << c.what;
                // The answer is read in full, so the connection is idle again, and kept alive,
                // before the third request comes.
                ASSERT_EQ(StatusOf(one->ReadAnswer()), 200) << c.what;
            }
        }
        // A third connection while both places are held: it must be answered.
        auto res = Client().Get("/api/table", Good());
        ASSERT_TRUE(res) << c.what;
        EXPECT_EQ(res->status, 200) << c.what;
        // One idle connection was closed for it, only one.
        bool closed[2] = {false, false};
        // Up to 300 rounds. The first connection is waited on for 100 ms, the second checked at
        // once, until one of them shows a close.
        for (int i = 0; i < 300 && !closed[0] && !closed[1]; ++i) {  // 30 s at most
            closed[0] = idle[0]->Ended(100);
            closed[1] = idle[1]->Ended(0);
        }
        ASSERT_TRUE(closed[0] || closed[1]) << c.what;
        EXPECT_FALSE(closed[0] && closed[1]) << c.what;
        // The connection not closed must still be open, so exactly one was given up.
        EXPECT_FALSE(idle[closed[0] ? 1 : 0]->Ended(0)) << c.what << ": the other idle connection stays";
    }
}

TEST_F(ServeTest, NoCorsHeadersEvenWhenAnotherOriginAsks) {
    Start(false);
    httplib::Headers headers = Good();
    // An Origin from another site, which the server must ignore rather than echo.
    headers.emplace("Origin", "http://attacker.example");
    auto res = Client().Get("/api/table", headers);
    ASSERT_TRUE(res);
    for (const auto& header : res->headers)
        EXPECT_NE(header.first.rfind("Access-Control-", 0), 0u) << header.first;
    // A CORS preflight is refused with an error status and no allow header, so no cross-origin
    // POST is granted.
    auto preflight = Client().Options("/api/edit", headers);
    ASSERT_TRUE(preflight);
    EXPECT_GE(preflight->status, 400);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
}

TEST_F(ServeTest, AStaleEditIsRefusedWithTheCurrentText) {
    Start(false);
    // The "version" field is the entry's version the page based its edit on. An accepted edit
    // raises it by one, here from 0 to 1.
    auto first = Post("/api/edit", R"({"entry":0,"text":"tab one","version":0})");
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(ParseJson(first->body)["version"], 1);
    // A second page still based on version 0.
    auto stale = Post("/api/edit", R"({"entry":0,"text":"tab two","version":0})");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 409);
    // The 409 answer carries the entry's current state: the edit in force, the file's text and the
    // present version, so the page can show it.
    auto current = ParseJson(stale->body)["stale"];
    EXPECT_EQ(current["entry"], 0);
    EXPECT_EQ(current["text"], "tab one");
    EXPECT_EQ(current["file"], "Hello");
    EXPECT_EQ(current["version"], 1);
    // The refused edit left the accepted one in place.
    EXPECT_EQ(Table()["current"], nlohmann::json::parse(R"([[0,"tab one"]])"));
    // Based on the version it was told, the edit goes through.
    auto again = Post("/api/edit", R"({"entry":0,"text":"tab two","version":1})");
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(ParseJson(again->body)["version"], 2);
    // A negative version is malformed, not stale.
    EXPECT_EQ(Post("/api/edit", R"({"entry":0,"text":"x","version":-1})")->status, 400);
}

TEST_F(ServeTest, TwoPagesOnOneServerSeeEachOthersEditsAndSaves) {
    Start(false);
    // "changes" is the server's change counter at the time of reading, used as the starting point
    // for /api/changes.
    const uint64_t seen = Table()["changes"];
    auto changesSince = [&](uint64_t since) {
        auto res = Client().Get(("/api/changes?since=" + std::to_string(since)).c_str(), Good());
        EXPECT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        return ParseJson(res->body);
    };
    // Nothing has changed since the counter was read.
    EXPECT_TRUE(changesSince(seen)["entries"].empty());
    ASSERT_EQ(Post("/api/edit", R"({"entry":3,"text":"from the other tab","version":0})")->status, 200);
    auto after = changesSince(seen);
    ASSERT_EQ(after["entries"].size(), 1u) << after.dump();
    EXPECT_EQ(after["entries"][0]["entry"], 3);
    EXPECT_EQ(after["entries"][0]["text"], "from the other tab");
    // "file" is the file's text for that entry, which is empty at position 3.
    EXPECT_EQ(after["entries"][0]["file"], "");
    EXPECT_EQ(after["entries"][0]["version"], 1);
    // "versions" lists [position, version] for entries with a version above 0.
    EXPECT_EQ(Table()["versions"], nlohmann::json::parse("[[3,1]]"));
    // The other page's save: the entry's text is now the file's.
    const uint64_t beforeSave = after["changes"];
    ASSERT_EQ(Post("/api/save", "{}")->status, 200);
    // A save reports each saved entry as changed, with its "file" now the saved text.
    auto saved = changesSince(beforeSave);
    ASSERT_EQ(saved["entries"].size(), 1u);
    EXPECT_EQ(saved["entries"][0]["file"], "from the other tab");
    // Nothing is reported after the latest counter. A counter that is not a number is refused.
    EXPECT_TRUE(changesSince(saved["changes"])["entries"].empty());
    EXPECT_EQ(Client().Get("/api/changes?since=x", Good())->status, 400);
}

TEST_F(ServeTest, AnEditDuringASlowSaveIsNotAmongTheVersionsWritten) {
    // Save is held after it wrote the table until the test lets it go.
    std::mutex m;
    std::condition_variable cv;
    bool writing = false, release = false;
    // The hook runs on the server's thread after the table is written. It signals the test and
    // blocks until `release`, holding the save at that point.
    bench.afterWritingTable = [&] {
        std::unique_lock<std::mutex> hold(m);
        writing = true;
        cv.notify_all();
        cv.wait(hold, [&] { return release; });
    };
    Start(false);
    // Version 1 of entry 0 is what the save will write.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"first","version":0})")->status, 200);
    std::unique_ptr<httplib::Result> saved, edited;
    // The save runs on its own thread, because it will block in the hook.
    std::thread saving([&] { saved.reset(new httplib::Result(Post("/api/save", "{}"))); });
    {
        std::unique_lock<std::mutex> hold(m);
        // Waits for the hook to be reached, so the table has been written with version 1 before
        // the next edit is sent.
        ASSERT_TRUE(cv.wait_for(hold, std::chrono::seconds(60), [&] { return writing; }));
    }
    // The edit to version 2 is started while the save is held, then the save is let go.
    std::thread editing(
        [&] { edited.reset(new httplib::Result(Post("/api/edit", R"({"entry":0,"text":"second","version":1})"))); });
    {
        std::lock_guard<std::mutex> hold(m);
        release = true;
        cv.notify_all();
    }
    saving.join();
    editing.join();
    ASSERT_TRUE(saved && *saved);
    ASSERT_TRUE(edited && *edited);
    ASSERT_EQ((*saved)->status, 200) << (*saved)->body;
    ASSERT_EQ((*edited)->status, 200) << (*edited)->body;
    // The file holds version 1; the page's version 2 is still unsaved.
    EXPECT_EQ(ParseJson((*saved)->body)["written"], nlohmann::json::parse("[[0,1]]"));
    EXPECT_EQ(ParseJson((*edited)->body)["version"], 2);
    EXPECT_TRUE(ReadStf(ReadBytes(tablePath))[0].text == u"first");
    // The version 2 edit is left unsaved, and the page shows it as current.
    EXPECT_EQ(bench.UnsavedCount(), 1u);
    EXPECT_EQ(Table()["current"], nlohmann::json::parse(R"([[0,"second"]])"));
}

TEST_F(ServeTest, AServerEndedWithoutSavingLeavesItsEditsToTheNext) {
    Start(false);
    // The journal's path is derived from the table's path.
    const std::string journal = JournalPathFor(tablePath);
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"kept","version":0})")->status, 200);
    ASSERT_EQ(Post("/api/edit", R"({"entry":1,"text":"mine\r\nto compare","version":0})")->status, 200);
    ASSERT_EQ(Post("/api/edit", R"({"entry":3,"text":"新しい 𠀋","version":0})")->status, 200);
    ASSERT_EQ(Post("/api/edit", R"({"entry":4,"text":"back","version":0})")->status, 200);
    // Entry 4 goes to "back", then back to the file's own text, so its last journaled edit is no
    // change.
    ASSERT_EQ(Post("/api/edit", R"({"entry":4,"text":"テスト","version":1})")->status, 200);
    // Stopped as a crash would: nothing saved, only the journal.
    server->Stop();
    running.join();
    EXPECT_EQ(ReadBytes(tablePath), original);
    // Meanwhile another program changed entry 1 on disk.
    std::vector<StfEntry> onDisk = TableEntries();
    onDisk[1].text = u"theirs";
    ASSERT_TRUE(WriteBytes(tablePath, StfImage(onDisk)));

    Workbench next;
    WorkbenchFiles files;
    files.table = tablePath;
    std::string message;
    ASSERT_EQ(next.Load(files, &message), 0) << message;
    // Entries 0 and 3 come back as unsaved edits. Entry 4 is dropped because its last text is the
    // file's, and entry 1 is held back as a conflict.
    EXPECT_EQ(next.Restored(), 2u) << "entries 0 and 3; entry 4 came back to the file's text";
    EXPECT_EQ(next.UnsavedCount(), 2u);
    auto table = ParseJson(next.TableJson(0, 10));
    EXPECT_EQ(table["current"], nlohmann::json::parse(R"([[0,"kept"],[3,"新しい 𠀋"]])")) << table.dump();
    // A conflict shows three texts: the journal's edit, the text it was made against, and the
    // file's text now.
    ASSERT_EQ(table["conflicts"].size(), 1u);
    EXPECT_EQ(table["conflicts"][0]["entry"], 1);
    EXPECT_EQ(table["conflicts"][0]["journal"], "mine\r\nto compare");
    EXPECT_EQ(table["conflicts"][0]["before"], "one\r\ntwo");
    EXPECT_EQ(table["conflicts"][0]["file"], "theirs");

    // Saved: the journal keeps the conflict alone, until the entry is edited.
    ASSERT_EQ(next.Save(&message), Workbench::kSaved) << message;
    std::vector<StfEntry> written = ReadStf(ReadBytes(tablePath));
    EXPECT_TRUE(written[0].text == u"kept" && written[1].text == u"theirs");
    EXPECT_TRUE(written[3].text == u"新しい 𠀋");
    std::vector<JournalEdit> left;
    // The journal keeps only the unresolved conflict, so it survives the save.
    ASSERT_TRUE(ReadJournal(journal, &left, &message));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].entry, 1u);
    // Kept as the file has it: settled too, with nothing more to save.
    ASSERT_TRUE(next.Edit(1, u"theirs", nullptr));
    EXPECT_TRUE(next.Conflicts().empty());
    ASSERT_EQ(next.Save(&message), Workbench::kUnchanged) << message;
    EXPECT_FALSE(PlatformPathExists(journal.c_str()));
    // An edit after that is journaled again, and the save removes the journal once the edit is in
    // the file.
    ASSERT_TRUE(next.Edit(1, u"merged", nullptr));
    ASSERT_EQ(next.Save(&message), Workbench::kSaved) << message;
    EXPECT_FALSE(PlatformPathExists(journal.c_str())) << "every journaled edit is in the file";
    // Only the three input files remain: no journal and no temporary file.
    EXPECT_EQ(testsupport::ListDirectory(dir.path()),
              (std::vector<std::string>{"old.stf", "source.stf", "table.stf"}));
}

TEST_F(ServeTest, ReloadingAChangedFileKeepsTheEditsThatDoNotConflict) {
    Start(false);
    // Edits to entries 0 and 1. Then the disk copy changes entries 1 and 3, and the save is
    // refused.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"mine","version":0})")->status, 200);
    ASSERT_EQ(Post("/api/edit", R"({"entry":1,"text":"mine too","version":0})")->status, 200);
    std::vector<StfEntry> onDisk = TableEntries();
    onDisk[1].text = u"theirs";
    onDisk[3].text = u"theirs too";
    ASSERT_TRUE(WriteBytes(tablePath, StfImage(onDisk)));
    ASSERT_EQ(Post("/api/save", "{}")->status, 409);

    // Reloading reads the changed file again. Entry 0's edit is kept because the file still has
    // the text it was made against; entry 1's becomes a conflict; entry 3 takes the file's new
    // text.
    auto reloaded = Post("/api/reload", "{}");
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->status, 200) << reloaded->body;
    auto table = Table();
    EXPECT_EQ(table["current"], nlohmann::json::parse(R"([[0,"mine"]])"));
    EXPECT_EQ(table["text"][3], "theirs too");
    ASSERT_EQ(table["conflicts"].size(), 1u);
    EXPECT_EQ(table["conflicts"][0]["entry"], 1);
    EXPECT_EQ(table["conflicts"][0]["journal"], "mine too");
    EXPECT_EQ(table["conflicts"][0]["file"], "theirs");
    // A page's edit based on the table before is stale.
    EXPECT_EQ(Post("/api/edit", R"({"entry":0,"text":"old page","version":1})")->status, 409);
    EXPECT_EQ(Post("/api/edit", R"({"entry":3,"text":"old page","version":0})")->status, 409);

    // The save writes the disk copy with entry 0's edit over it, and entry 1 keeps the other
    // program's text.
    ASSERT_EQ(Post("/api/save", "{}")->status, 200);
    onDisk[0].text = u"mine";
    std::vector<StfEntry> written = ReadStf(ReadBytes(tablePath));
    ASSERT_EQ(written.size(), onDisk.size());
    for (size_t i = 0; i < onDisk.size(); ++i) EXPECT_TRUE(written[i].text == onDisk[i].text) << i;
}

TEST_F(ServeTest, AnEditThatCannotBeJournaledIsToldAndNothingIsReadAgainOverIt) {
    Start(false);
    // A directory where the journal goes: no edit can be appended to it.
    ASSERT_EQ(mkdir(JournalPathFor(tablePath).c_str(), 0700), 0);
    auto res = Post("/api/edit", R"({"entry":0,"text":"only here","version":0})");
    ASSERT_EQ(res->status, 200);
    // The edit is still answered 200, and "journaled": false tells the page its edit exists only
    // in memory.
    EXPECT_EQ(ParseJson(res->body)["journaled"], false);
    EXPECT_EQ(bench.UnsavedCount(), 1u) << "the edit itself stands";
    auto reload = Post("/api/reload", "{}");
    // A reload would replace the memory state with the file, so it is refused with 500, and the
    // unjournaled edit stays current.
    EXPECT_EQ(reload->status, 500) << "reading the table again would lose the edit";
    EXPECT_EQ(Table()["current"], nlohmann::json::parse(R"([[0,"only here"]])"));
}

TEST(ServeJournal, TornOrDamagedRecordsArePassedOverAndTheLastOfAnEntryCounts) {
    // Builds a journal edit whose index is its position plus one.
    auto edit = [](size_t entry, const char* name, std::u16string before, std::u16string after) {
        JournalEdit e;
        e.entry = entry;
        e.index = static_cast<uint32_t>(entry + 1);
        e.name = name;
        e.before = std::move(before);
        e.after = std::move(after);
        return e;
    };
    const std::string first = JournalRecord(edit(0, "title", u"Hello", u"a"));
    const std::string lone = JournalRecord(edit(2, "\x83\x65", u"", std::u16string(u"x") + char16_t(0xDC00) + u"\r\n"));
    const std::string again = JournalRecord(edit(0, "title", u"Hello", u"ab"));
    std::string flipped = lone;
    // Toggles one byte between '0' and '1' (any other byte becomes '0'), so the record no longer
    // matches its check and must be skipped.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::u16string> afters;
        size_t skipped;
    } cases[] = {
        {"whole", first + lone, {u"a", std::u16string(u"x") + char16_t(0xDC00) + u"\r\n"}, 0},
        {"the last of an entry", first + lone + again, {std::u16string(u"x") + char16_t(0xDC00) + u"\r\n", u"ab"}, 0},
        {"a damaged record", first + flipped + again, {u"ab"}, 1},
        {"empty", "", {}, 0},
    };
    for (const Case& c : cases) {
        // Starts at 99, so a result of 0 proves the reader wrote it.
        size_t skipped = 99;
        std::vector<JournalEdit> read = ReadJournalRecords(c.bytes, &skipped);
        ASSERT_EQ(read.size(), c.afters.size()) << c.what;
        for (size_t k = 0; k < read.size(); ++k) EXPECT_TRUE(read[k].after == c.afters[k]) << c.what << " " << k;
        EXPECT_EQ(skipped, c.skipped) << c.what;
    }
    std::vector<JournalEdit> whole = ReadJournalRecords(first + lone);
    // The name's raw bytes and the derived index come back exactly, and an empty "before" stays
    // empty.
    EXPECT_EQ(whole[1].name, "\x83\x65");
    EXPECT_EQ(whole[1].index, 3u);
    EXPECT_TRUE(whole[1].before.empty());
    // Cut anywhere in the last record (its line end included): the records before it stand.
    for (size_t cut = 0; cut < again.size(); ++cut) {
        size_t skipped = 0;
        std::vector<JournalEdit> read = ReadJournalRecords(first + lone + again.substr(0, cut), &skipped);
        ASSERT_EQ(read.size(), 2u) << cut;
        EXPECT_TRUE(read[0].after == u"a") << cut;
        EXPECT_EQ(skipped, cut ? 1u : 0u) << cut;
    }
}

TEST_F(ServeTest, QuitEndsTheServerWithoutSaving) {
    Start(false);
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"unsaved"})")->status, 200);
    // A quit request ends Run on its own, so no Stop comes before the join.
    auto res = Post("/api/quit", "{}");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    running.join();  // Run returns
    // Quitting saves nothing, so the file keeps its first bytes.
    EXPECT_EQ(ReadBytes(tablePath), original);
}

TEST(ServeOpen, TheBrowserGetsAPrivatePageThatGoesWithTheServer) {
    ScratchDir dir("quillkit-serve-test");
    ASSERT_TRUE(WriteBytes(dir / "table.stf", StfImage(TableEntries())));
    // A stand-in for xdg-open that notes its arguments.
    ASSERT_TRUE(WriteBytes(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.part\"\nmv \"$0.args.part\" \"$0.args\"\n"));
    ASSERT_EQ(chmod((dir / "xdg-open").c_str(), 0700), 0);
    // The environment as it was, afterwards.
    std::vector<std::pair<std::string, std::unique_ptr<std::string>>> saved;
    // Environment values are kept as copies, or null when unset, so they can be put back exactly.
    for (const char* name : {"PATH", "DISPLAY", "XDG_RUNTIME_DIR"})
        saved.emplace_back(name, getenv(name) ? new std::string(getenv(name)) : nullptr);
    struct Restore {
        decltype(saved)& all;
        // Runs on any exit from the test, a failed ASSERT included, and restores or unsets each
        // variable.
        ~Restore() {
            for (auto& [name, value] : all)
                value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
        }
    } restore{saved};
    std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
    // Our directory goes first in PATH, so the command finds this opener before any other.
    setenv("PATH", (dir.path() + ":" + path).c_str(), 1);
    // A display value and a private runtime directory, which the command uses to open a page and
    // to place it.
    setenv("DISPLAY", ":99", 1);
    ASSERT_EQ(mkdir((dir / "runtime").c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);

    ServeOptions options;
    options.files.table = dir / "table.stf";
    int status = -1;
    testing::internal::CaptureStdout();
    // RunServe blocks until quit, so it runs on its own thread while the test plays the browser.
    std::thread serving([&] { status = RunServe(options); });
    std::string args;
    // Polls every 100 ms for the argument file, within kPatience.
    for (auto until = std::chrono::steady_clock::now() + kPatience;
         args.empty() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        args = ReadBytes(dir / "xdg-open.args");
    }
    ASSERT_FALSE(args.empty()) << "the browser was not asked to open anything";
    const std::string page = args.substr(0, args.find('\n'));
    // The file holds exactly one line, so the opener got a single argument.
    EXPECT_EQ(args, page + "\n") << "one argument, a path";
    EXPECT_EQ(page.rfind(dir / "runtime/", 0), 0u) << page;
    // The secret is absent from the argument list, which other local users may be able to see.
    EXPECT_EQ(page.find("token"), std::string::npos) << "the secret is not in the opener's arguments";
    struct stat info;
    ASSERT_EQ(stat(page.c_str(), &info), 0);
    // The page file is readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The page leads to the address, which holds the secret.
    const std::string html = ReadBytes(page);
    std::smatch found;
    // The page holds the full address with the 64-hex-digit secret, and a refresh that leads the
    // browser to it.
    ASSERT_TRUE(std::regex_search(html, found, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{64}))"))) << html;
    EXPECT_NE(html.find("http-equiv=\"refresh\""), std::string::npos);
    const int port = std::stoi(found[1]);
    auto client = PatientClient(port);
    // Quitting through the address found in the page proves that address reaches the running
    // server.
    auto quit = client.Post("/api/quit", {{"Host", "127.0.0.1:" + found[1].str()}, {kTokenHeader, found[2].str()}}, "{}",
                            "application/json");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->status, 200);
    serving.join();
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    // The address is still printed on stdout, for use without a browser.
    EXPECT_NE(said.find(found[0].str()), std::string::npos) << "the address is still printed for the user";
    // Ending the server removes the page, and nothing is left in the runtime directory.
    EXPECT_NE(stat(page.c_str(), &info), 0) << "the page goes when the server ends";
    EXPECT_TRUE(testsupport::ListDirectory(dir / "runtime").empty());
}

// The positions the page is told to show as changed since the translation.
std::vector<int> SourceChanged(const nlohmann::json& table) { return table["sourceChanged"].get<std::vector<int>>(); }

TEST_F(ServeTest, AConfirmedReviewLastsBeyondTheServerUntilTheSourceChangesAgain) {
    Start(true);
    // Position 1 ("multi") has a changed source, and position 3 ("empty") has a source the old
    // file lacked.
    EXPECT_EQ(SourceChanged(Table()), (std::vector<int>{1, 3}));  // "multi" changed, "empty" is new
    // Confirming the review of position 1 removes it from the changed ones at once.
    auto res = Post("/api/review", R"({"entry":1})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(SourceChanged(Table()), (std::vector<int>{3}));
    // A confirmation goes to a ".review" file beside the table. Its record holds state, index,
    // name and source, with the CRLF written as \r\n, after a line that ties it to the table's
    // current bytes.
    EXPECT_EQ(ReadBytes(tablePath), original);  // a confirmation is no edit of the table
    EXPECT_EQ(ReadBytes(tablePath + ".review"), "# quillkit review 1\n" + TableLine(tablePath) +
                                                    "# state\tindex\tname\tsource\nreviewed\t2\tmulti\teins\\r\\nzwei\n");
    // Position 5 is past the end of a five-entry table.
    EXPECT_EQ(Post("/api/review", R"({"entry":5})")->status, 400);

    // The next session sees it; a mark given for another source counts as changed.
    ASSERT_TRUE(WriteBytes(tablePath + ".review", ReadBytes(tablePath + ".review") + "reviewed\t1\ttitle\tHi\n"));
    Workbench next;
    WorkbenchFiles files{tablePath, dir / "source.stf", dir / "old.stf"};
    std::string message;
    // A new workbench reads the review file at load, so confirmations outlive the server.
    ASSERT_EQ(next.Load(files, &message), 0) << message;
    EXPECT_EQ(SourceChanged(ParseJson(next.TableJson(0, 10))), (std::vector<int>{0, 3}));

    ASSERT_TRUE(WriteBytes(tablePath + ".review", "# quillkit review 1\nreviewed\t2\n"));
    EXPECT_NE(next.Load(files, &message), 0);
    EXPECT_NE(message.find("table.stf.review:2:"), std::string::npos) << message;
}

// "Hello" kept as "Hello" on purpose: confirmed in TABLE.review, or skipped
// for its name by the project file, it is neither untranslated nor `unchanged`.
TEST_F(ServeTest, ATextKeptAsItsSourceOnPurposeIsTranslated) {
    Start(true);
    // "mayKeep" lists positions whose text may equal its source. At first there are none, and
    // position 0 has the "unchanged" problem.
    auto before = Table();
    EXPECT_EQ(before["mayKeep"], nlohmann::json::array());
    EXPECT_EQ(before["problems"][0], nlohmann::json({0, "unchanged: 訳が原文と同じです"}));
    auto res = Post("/api/review", R"({"entry":0})");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    auto answer = ParseJson(res->body);
    // The review answer carries the entry's facts, now with no problems.
    EXPECT_EQ(answer["facts"]["entry"], 0);
    EXPECT_EQ(answer["facts"]["problems"], nlohmann::json::array());
    auto after = Table();
    EXPECT_EQ(after["mayKeep"], nlohmann::json({0}));
    // The first problem row now belongs to another entry.
    EXPECT_NE(after["problems"][0][0], 0);
    // Position 0 moves from "kept as source" to translated: 2 translated, 0 kept.
    EXPECT_EQ("翻訳済み 2、原文のまま 0、未翻訳 1 (作業 3 項目、原文 17 文字、4 語)", bench.StatisticsLine());

    // A second workbench with no review file, on a copy of the table, where a project file rule
    // skips "unchanged" for "title".
    Workbench skipping;
    WorkbenchFiles files;
    files.table = dir / "other.stf";
    files.source = dir / "source.stf";
    ASSERT_TRUE(WriteBytes(files.table, original));
    int line = 0;
    std::string error;
    // The rule is parsed into files.project, so the load applies it. `line` and `error` receive
    // where and why parsing failed.
    ASSERT_TRUE(ParseProjectFile("[title]\nskip = unchanged\n", [](std::string_view) { return true; }, files.project,
                                 line, error));
    ASSERT_EQ(skipping.Load(files, &error), 0) << error;
    // The skip has the same effect as a confirmation: position 0 may keep its source, and the
    // figures match.
    EXPECT_EQ(ParseJson(skipping.TableJson(0, 10))["mayKeep"], nlohmann::json({0}));
    EXPECT_EQ("翻訳済み 2、原文のまま 0、未翻訳 1 (作業 3 項目、原文 17 文字、4 語)", skipping.StatisticsLine());
}

// An entry merge filled with its source: untranslated in the filter, the
// figures and the problem column until its text changes.
TEST_F(ServeTest, AnEntryMarkedNewIsUntranslatedUntilItsTextChanges) {
    // A review file of format 2 marks "title" as "new", as a merge that filled it with its source
    // would.
    ASSERT_TRUE(WriteBytes(tablePath + ".review",
                           "# quillkit review 2\n" + TableLine(tablePath) + "new\t1\ttitle\tHello\n"));
    Start(true);
    auto table = Table();
    // The "new" mark makes position 0 untranslated. This is the "empty" kind with a note, not
    // "unchanged".
    EXPECT_EQ(table["problems"][0], nlohmann::json({0, "empty: 未翻訳です (merge が原文で埋めた新規の項目: 見直し状態が new)"}));
    EXPECT_EQ(table["mayKeep"], nlohmann::json::array());
    // Untranslated is not the same as changed in the source, so position 0 is not added.
    EXPECT_EQ(SourceChanged(table), (std::vector<int>{1, 3}));  // not changed: untranslated
    EXPECT_EQ("翻訳済み 1、原文のまま 0、未翻訳 2 (作業 3 項目、原文 17 文字、4 語)", bench.StatisticsLine());
    // Any new text ends the "new" state, and position 0 counts as translated.
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"こんにちは"})")->status, 200);
    EXPECT_EQ("翻訳済み 2、原文のまま 0、未翻訳 1 (作業 3 項目、原文 17 文字、4 語)", bench.StatisticsLine());
    EXPECT_NE(Table()["problems"][0][0], 0);
}

TEST_F(ServeTest, TwoWorkbenchesOnOneTableKeepEachOthersConfirmations) {
    Start(true);
    Workbench other;
    // The second workbench uses the same files as the server's, the project file included.
    WorkbenchFiles files{tablePath, dir / "source.stf", dir / "old.stf", ProjectFile()};
    std::string message;
    ASSERT_EQ(other.Load(files, &message), 0) << message;
    ASSERT_EQ(Post("/api/review", R"({"entry":1})")->status, 200);
    // One confirmation through the server, one through the other workbench. Each adds its record
    // to the file rather than writing its own list over the other's.
    ASSERT_TRUE(other.ConfirmReviewed(3, &message)) << message;
    EXPECT_EQ(ReadBytes(tablePath + ".review"), "# quillkit review 1\n" + TableLine(tablePath) +
                                                    "# state\tindex\tname\tsource\n"
                                                    "reviewed\t2\tmulti\teins\\r\\nzwei\nreviewed\t4\tempty\tleer\n");
    Workbench next;
    ASSERT_EQ(next.Load(files, &message), 0) << message;
    // A fresh load sees both confirmations, so nothing counts as changed.
    EXPECT_EQ(SourceChanged(ParseJson(next.TableJson(0, 10))), std::vector<int>());
}

TEST_F(ServeTest, AMarkWrittenMeanwhileByAnotherCommandSurvivesAConfirmation) {
    Start(true);
    // As `unpo --use-fuzzy` marks a fuzzy translation it took, whose source is the present one.
    ASSERT_TRUE(WriteBytes(tablePath + ".review",
                           "# quillkit review 1\n" + TableLine(tablePath) + "needs-review\t1\ttitle\tHello\n"));
    // Confirming another entry keeps the mark, so the write merges with the file as it is now.
    ASSERT_EQ(Post("/api/review", R"({"entry":1})")->status, 200);
    const std::string review = ReadBytes(tablePath + ".review");
    EXPECT_NE(review.find("\nneeds-review\t1\ttitle\tHello\n"), std::string::npos) << review;
    EXPECT_NE(review.find("\nreviewed\t2\tmulti\t"), std::string::npos) << review;
}

TEST_F(ServeTest, AnEntryMarkedForReviewShowsThoughItsSourceIsTheSameAsNow) {
    // Without --old: only the review file says what is to be looked at.
    ASSERT_TRUE(WriteBytes(tablePath + ".review", "# quillkit review 1\n" + TableLine(tablePath) +
                                                      "needs-review\t1\ttitle\tHello\n"
                                                      "reviewed\t2\tmulti\teins\\r\\nzwei\n"));
    // No old file: only the review marks decide what counts as changed.
    WorkbenchFiles files{tablePath, dir / "source.stf", "", ProjectFile()};
    Start(files);
    auto table = Table();
    EXPECT_EQ(table["source"][0], "Hello");  // the same source as the mark was given for
    // "needs-review" puts position 0 among the changed ones, although its source is as the mark
    // recorded. The "reviewed" record keeps position 1 out.
    EXPECT_EQ(SourceChanged(table), (std::vector<int>{0}));
    // Confirming replaces the mark, so nothing is left to review.
    ASSERT_EQ(Post("/api/review", R"({"entry":0})")->status, 200);
    EXPECT_EQ(SourceChanged(Table()), std::vector<int>());
}

TEST_F(ServeTest, SavingKeepsTheReviewFileTiedToTheTableItWrote) {
    Start(true);
    ASSERT_EQ(Post("/api/review", R"({"entry":1})")->status, 200);
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"Hallo"})")->status, 200);
    // The save rewrites the table, so the review file's table line must change with it.
    ASSERT_EQ(Post("/api/save", "{}")->status, 200);
    ASSERT_NE(ReadBytes(tablePath), original);
    // TableLine is computed from the bytes just saved, so an equal line proves the save updated
    // the tie.
    EXPECT_EQ(ReadBytes(tablePath + ".review"), "# quillkit review 1\n" + TableLine(tablePath) +
                                                    "# state\tindex\tname\tsource\nreviewed\t2\tmulti\teins\\r\\nzwei\n");
    WorkbenchFiles files{tablePath, dir / "source.stf", dir / "old.stf", ProjectFile()};
    Workbench next;
    std::string message;
    ASSERT_EQ(next.Load(files, &message), 0) << message;
    // The tie holds, so the load gives no warning, and position 1 stays confirmed.
    EXPECT_EQ(next.Warning(), "");
    EXPECT_EQ(SourceChanged(ParseJson(next.TableJson(0, 10))), (std::vector<int>{3}));  // still confirmed

    // Another program writes the table: the confirmation is no longer trusted, and loading says so.
    ASSERT_TRUE(WriteBytes(tablePath, original));
    ASSERT_EQ(next.Load(files, &message), 0) << message;
    // The warning names the review file, and its confirmations are ignored, so positions 1 and 3
    // count as changed again.
    EXPECT_NE(next.Warning().find("table.stf.review: "), std::string::npos) << next.Warning();
    EXPECT_EQ(SourceChanged(ParseJson(next.TableJson(0, 10))), (std::vector<int>{1, 3}));
    // Nor is a confirmation given for the table the page no longer shows.
    EXPECT_FALSE(bench.ConfirmReviewed(3, &message));
    EXPECT_NE(message.find("変更されています"), std::string::npos) << message;
}

TEST_F(ServeTest, WithoutASourceThereIsNothingToConfirm) {
    Start(false);
    auto res = Post("/api/review", R"({"entry":0})");
    ASSERT_TRUE(res);
    // With no source there is nothing to confirm against, so the request gets 409 and no review
    // file is created.
    EXPECT_EQ(res->status, 409);
    EXPECT_EQ(ReadBytes(tablePath + ".review", "missing"), "missing");
}

TEST(ServeToken, SecretsAreLongAndDiffer) {
    std::string a = MakeServeToken(), b = MakeServeToken();
    // 64 lowercase hex digits, which is the form the page address carries.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(ServeLoad, ATableChangedWhileItIsLoadedIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
    } cases[] = {
        {"rewritten", [](const std::string& path) { WriteBytes(path, StfImage({{9, "other", u"theirs"}})); }},
        {"the same size, one byte changed",
         [](const std::string& path) {
             // Flips the lowest bit of the last byte. The size stays the same, so only a check of
             // the content can see the change.
             std::string bytes = ReadBytes(path);
             bytes[bytes.size() - 1] ^= 1;
             WriteBytes(path, bytes);
         }},
        {"removed", [](const std::string& path) { remove(path.c_str()); }},
    };
    for (const Case& c : cases) {
        ScratchDir dir("quillkit-serve-test");
        const std::string path = dir / "table.stf";
        ASSERT_TRUE(WriteBytes(path, StfImage(TableEntries())));
        Workbench bench;
        // The hook changes the file after the table is read, before the load is done. The load
        // must notice the bytes no longer match and fail.
        bench.afterReadingTable = [&] { c.change(path); };
        WorkbenchFiles files;
        files.table = path;
        std::string message;
        // A load that took the changed file would later save its edits over the other program's
        // change.
        EXPECT_NE(bench.Load(files, &message), 0) << c.what << ": its edits could be saved over the change";
        EXPECT_NE(message.find("table.stf"), std::string::npos) << message;
    }
}

TEST(ServeLoad, ATableThatCannotBeLoadedIsNamed) {
    ScratchDir dir("quillkit-serve-test");
    // Bytes that cannot be an STF table must fail the load with the file's name in the message.
    ASSERT_TRUE(WriteBytes(dir / "bad.stf", "not a table"));
    Workbench bench;
    WorkbenchFiles files;
    files.table = dir / "bad.stf";
    std::string message;
    EXPECT_NE(bench.Load(files, &message), 0);
    EXPECT_NE(message.find("bad.stf"), std::string::npos) << message;
}

// What `quillkit check` prints for the two tables, as "kind: detail" per
// entry name.
std::map<std::string, std::vector<std::string>> CheckByName(const ScratchDir& dir) {
    const std::string out = dir / "check.tsv";
    // Buffered output is flushed before stdout is moved, so nothing earlier lands in the file.
    fflush(stdout);
    int saved = dup(1);
    int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Descriptor 1 is pointed at the file, so everything the check command prints goes there. Its
    // own descriptor is then closed, since fd 1 now holds it.
    dup2(file, 1);
    close(file);
    int status = RunQuillkit({"check", dir / "source.stf", dir / "table.stf"});
    // Flushed again before fd 1 is restored, so the check's buffered rows reach the file and not
    // the terminal.
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    // Status 2 is what RunServe used for its error; any other status is accepted, since finding
    // problems is a normal outcome.
    EXPECT_NE(2, status);
    std::map<std::string, std::vector<std::string>> byName;
    std::string rows = ReadBytes(out);
    for (size_t at = 0; at < rows.size();) {
        size_t end = rows.find('\n', at);
        std::string row = rows.substr(at, end - at);
        at = end + 1;
        // Rows are tab-separated. Column 0 is the kind, column 2 the entry name, and everything
        // from column 3 on is the detail. A row "inconsistent<TAB>2<TAB>menu_save<TAB>x" adds
        // "inconsistent: x" under "menu_save".
        size_t t1 = row.find('\t'), t2 = row.find('\t', t1 + 1), t3 = row.find('\t', t2 + 1);
        byName[row.substr(t2 + 1, t3 - t2 - 1)].push_back(row.substr(0, t1) + ": " + row.substr(t3 + 1));
    }
    return byName;
}

// The problem column of the workbench, per entry name.
std::map<std::string, std::vector<std::string>> ServeByName(const nlohmann::json& table) {
    std::map<std::string, std::vector<std::string>> byName;
    for (const nlohmann::json& entry : table["problems"]) {
        // Problem rows start with a position. A position past the name column is grouped under
        // "?", so a stray row still makes the comparison with check fail.
        std::vector<std::string>& reasons = byName[entry[0].get<size_t>() < table["name"].size()
                                                       ? table["name"][entry[0].get<size_t>()].get<std::string>()
                                                       : std::string("?")];
        // Only entries with a problem row get a key, just as only named entries appear in check's
        // output, so the two maps compare directly.
        for (size_t k = 1; k < entry.size(); ++k) reasons.push_back(entry[k]);
    }
    return byName;
}

std::vector<std::string> KindsOf(const std::vector<std::string>& reasons) {
    std::vector<std::string> kinds;
    // The kind is the text before the first colon: "inconsistent: ..." gives "inconsistent". A
    // reason with no colon is kept whole.
    for (const std::string& r : reasons) kinds.push_back(r.substr(0, r.find(':')));
    return kinds;
}

// A save lets go of the workbench while it writes: an edit made meanwhile is
// answered at once, stays unsaved (the file has the text from before it) and
// is written by the next save.
TEST_F(ServeTest, AnEditDuringASaveIsAnsweredAndStaysUnsavedForTheNext) {
    std::mutex m;
    std::condition_variable changed;
    bool writing = false, edited = false, released = false;
    // Runs after the save has written. The first time, it blocks until the test has made its edits
    // (at most kPatience) and then sets `released`, so a second save passes straight through.
    bench.afterWriting = [&] {
        std::unique_lock<std::mutex> hold(m);
        if (released) return;  // the second save goes straight on
        writing = true;
        changed.notify_all();
        changed.wait_for(hold, kPatience, [&] { return edited; });
        released = true;
    };
    Start(false);
    // An ASSERT inside Start returns only from Start, so the test must stop here itself.
    if (HasFatalFailure()) return;
    ASSERT_EQ(Post("/api/edit", R"({"entry":0,"text":"Saved"})")->status, 200);
    int saveStatus = 0;
    // The save runs on its own thread, because it will block in the hook.
    std::thread saver([&] {
        auto res = Post("/api/save", "{}");
        saveStatus = res ? res->status : -1;
    });
    {
        std::unique_lock<std::mutex> hold(m);
        // Waits until the save is held in the hook, with the file written.
        ASSERT_TRUE(changed.wait_for(hold, kPatience, [&] { return writing; }));
    }
    auto edit = Post("/api/edit", R"({"entry":1,"text":"Meanwhile"})");
    // Entry 0 is the one being saved, and it is edited again during the save.
    auto again = Post("/api/edit", R"({"entry":0,"text":"Again"})");  // one being written, edited again
    {
        std::lock_guard<std::mutex> hold(m);
        // If `released` is still false, both edits were answered while the save was held, so they
        // did not wait for it.
        EXPECT_FALSE(released) << "the edit waited for the save";
        edited = true;
        changed.notify_all();
    }
    saver.join();
    ASSERT_TRUE(edit && again);
    EXPECT_EQ(edit->status, 200);
    EXPECT_EQ(again->status, 200);
    EXPECT_EQ(saveStatus, 200);
    // Two unsaved at the time of the first edit: entry 0's "Saved" was not yet counted as written,
    // plus entry 1.
    EXPECT_EQ(2, ParseJson(edit->body)["unsaved"].get<int>());  // the save not done yet

    std::vector<StfEntry> expected = TableEntries();
    expected[0].text = u"Saved";
    // The file holds only what the save started with: "Saved" at position 0 and nothing of the
    // later edits.
    EXPECT_EQ(StfImage(expected), ReadBytes(tablePath));
    nlohmann::json table = Table();
    // Both later edits are current, while the text column shows what the file has.
    EXPECT_EQ(R"([[0,"Again"],[1,"Meanwhile"]])", table["current"].dump());
    // the file's texts, as saved
    EXPECT_EQ("Saved", table["text"][0].get<std::string>());
    EXPECT_EQ("one\r\ntwo", table["text"][1].get<std::string>());
    // back to the text the save wrote: no longer an edit
    auto back = Post("/api/edit", R"({"entry":0,"text":"Saved"})");
    ASSERT_TRUE(back);
    nlohmann::json facts = ParseJson(back->body);
    EXPECT_FALSE(facts["changed"].get<bool>());
    EXPECT_EQ(1, facts["unsaved"].get<int>());

    auto second = Post("/api/save", "{}");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    // The second save writes the edit made during the first, and nothing is left current.
    expected[1].text = u"Meanwhile";
    EXPECT_EQ(StfImage(expected), ReadBytes(tablePath));
    EXPECT_EQ("[]", Table()["current"].dump());
}

// Edits through the page, each followed by what check says of the saved table.
class ProblemColumnTest : public ServeTest {
protected:
    using Kinds = std::vector<std::string>;
    // One page edit with the problem kinds expected afterwards for the named entries. Entries not
    // named are checked only against check's output.
    struct Edit {
        const char* what;
        size_t entry;
        const char* text;
        std::map<std::string, Kinds> expected;  // entries whose kinds are then these
    };
    // Serves translations with sources beside them.
    void StartWith(const std::vector<StfEntry>& sources, const std::vector<StfEntry>& translations) {
        ASSERT_TRUE(WriteBytes(dir / "source.stf", StfImage(sources)));
        ASSERT_TRUE(WriteBytes(tablePath, StfImage(translations)));
        WorkbenchFiles files;
        files.table = tablePath;
        files.source = dir / "source.stf";
        // Loads and serves the two tables with no old file and no project file.
        Start(files);
    }
    // Each edit's problems are check's, for every entry; its answer names the
    // entry's problems and every other entry whose problems changed.
    // Returns the problems after the last edit.
    std::map<std::string, std::vector<std::string>> ExpectEditsAsCheckSays(const std::vector<Edit>& edits) {
        // At load, the workbench's problems must equal check's for the table as written.
        auto before = ServeByName(Table());
        EXPECT_EQ(CheckByName(dir), before);
        for (const Edit& e : edits) {
            // The JSON body is built by concatenation, so the texts must hold no quote or
            // backslash.
            auto res = Post("/api/edit", "{\"entry\":" + std::to_string(e.entry) + ",\"text\":\"" + e.text + "\"}");
            EXPECT_TRUE(res) << e.what;
            if (!res) return before;
            EXPECT_EQ(res->status, 200) << e.what;
            nlohmann::json facts = ParseJson(res->body);
            auto table = Table();
            auto after = ServeByName(table);
            // Each edit is saved, so check can read the table with it and its problems can be
            // compared as a whole.
            EXPECT_EQ(Post("/api/save", "{}")->status, 200) << e.what;
            EXPECT_EQ(CheckByName(dir), after) << e.what;
            for (const auto& [name, kinds] : e.expected) EXPECT_EQ(kinds, KindsOf(after[name])) << e.what << ": " << name;
            std::set<size_t> changed, told;
            for (size_t i = 0; i < table["name"].size(); ++i) {
                std::string name = table["name"][i];
                // The positions, other than the edited one, whose reasons differ from before the
                // edit.
                if (i != e.entry && before[name] != after[name]) changed.insert(i);
            }
            // "others" rows are [position, reasons...] for entries the edit affected. Each must
            // carry that entry's new reasons.
            for (const nlohmann::json& other : facts["others"]) {
                told.insert(other[0].get<size_t>());
                Kinds reasons(other.begin() + 1, other.end());
                EXPECT_EQ(after[table["name"][other[0].get<size_t>()].get<std::string>()], reasons) << e.what;
            }
            // The edit's answer must name exactly the entries whose problems changed: none
            // missing, so the page never shows stale problems, and none extra.
            EXPECT_EQ(changed, told) << e.what;
            // The answer's own "problems" must be the edited entry's new reasons.
            EXPECT_EQ(after[table["name"][e.entry].get<std::string>()],
                      Kinds(facts["problems"].begin(), facts["problems"].end()))
                << e.what;
            // Each edit is measured against the state left by the one before.
            before = after;
        }
        return before;
    }
};

// The workbench and check give the same problems for every entry, with the
// project file beside the tables (its limits and skips) and the table-wide
// kind, at load and after each edit; and an edit's answer names every other
// entry whose problems it changed, so that the page never shows stale ones.
TEST_F(ProblemColumnTest, TheProblemColumnIsWhatCheckSaysBeforeAndAfterEdits) {
    ASSERT_TRUE(WriteBytes(dir / "source.stf", StfImage({
                                                    {1, "btn_cancel", u"Cancel"},
                                                    {2, "menu_save", u"Save"},
                                                    {3, "dlg_save", u"Save"},
                                                    {4, "menu_load", u"Load"},
                                                    {5, "dlg_load", u"Load"},
                                                    {6, "menu_exit", u"Exit"},
                                                    {7, "title", u"Start"},
                                                    {8, "credit_name", u"Quill Team"},
                                                    {9, "msg", u"Open the door. Then run."},
                                                    {10, "line_help", u"One<br>Two"},
                                                    {12, "file_read", u"Read"},
                                                })));
    // Position 10 ("extra") has no source, and "credit_name" keeps its source text. Both menu_load
    // and dlg_load start as "読込".
    ASSERT_TRUE(WriteBytes(tablePath, StfImage({
                                          {1, "btn_cancel", u"キャンセル"},
                                          {2, "menu_save", u"保存"},
                                          {3, "dlg_save", u"セーブ"},
                                          {4, "menu_load", u"読込"},
                                          {5, "dlg_load", u"読込"},
                                          {6, "menu_exit", u"終了"},
                                          {7, "title", u"開始"},
                                          {8, "credit_name", u"Quill Team"},
                                          {9, "msg", u"扉を開けて走れ。"},
                                          {10, "line_help", u"一<br>二"},
                                          {11, "extra", u"追加"},
                                          {12, "file_read", u"読む"},
                                      })));
    // Character and byte limits for "btn_*" names, skips for "credit_*", and a single line for
    // "line_*".
    ASSERT_TRUE(WriteBytes(dir / "quillkit.ini",
                           "[btn_*]\nmax-chars = 6\nmax-bytes = 12\n"
                           "[credit_*]\nskip = unchanged, inconsistent\n"
                           "[line_*]\nmax-lines = 1\n"));
    WorkbenchFiles files;
    files.table = tablePath;
    files.source = dir / "source.stf";
    // found beside the tables, as the command finds it
    ASSERT_TRUE(LoadProjectFile(nullptr, {files.table, files.source}, files.project));
    Start(files);
    if (HasFatalFailure()) return;

    auto before = ServeByName(Table());
    EXPECT_EQ(Kinds{"inconsistent"}, KindsOf(before["menu_save"]));
    EXPECT_EQ(Kinds{"inconsistent"}, KindsOf(before["dlg_save"]));
    EXPECT_EQ(Kinds{"max-lines"}, KindsOf(before["line_help"]));
    // The source has two sentences and the translation one.
    EXPECT_EQ(Kinds{"sentence-count"}, KindsOf(before["msg"]));
    EXPECT_EQ(Kinds{"missing-source"}, KindsOf(before["extra"]));
    // credit_name would be "unchanged" but is skipped, so it has no row at all.
    EXPECT_EQ(0u, before.count("credit_name"));  // unchanged and inconsistent skipped by the project file

    // Positions: 0 btn_cancel, 2 dlg_save, 4 dlg_load, 5 menu_exit, 6 title, 7 credit_name, 11
    // file_read. Position 11's text equals menu_load's although their sources differ, so menu_load
    // is named twice: once in its source's group and once in its translation's.
    ExpectEditsAsCheckSays({
        {"one source translated two ways", 4, "ロード",
         {{"menu_load", {"inconsistent"}}, {"dlg_load", {"inconsistent"}}}},
        // menu_load is now in two groups: the other one must stay whole
        {"another source translated as one of them", 11, "読込",
         {{"file_read", {"inconsistent"}}, {"menu_load", {"inconsistent", "inconsistent"}}, {"dlg_load", {"inconsistent"}}}},
        {"the two ways made one", 2, "保存", {{"menu_save", {}}, {"dlg_save", {}}}},
        {"two sources translated the same way", 6, "終了",
         {{"title", {"inconsistent"}}, {"menu_exit", {"inconsistent"}}}},
        {"the other one of them changed", 5, "出口", {{"title", {}}, {"menu_exit", {}}}},
        {"over the button's limits", 0, "キャンセルします",
         {{"btn_cancel", {"max-chars", "max-bytes"}}}},
        {"back within them", 0, "取消", {{"btn_cancel", {}}}},
        {"a skipped name stays quiet", 7, "Quill", {{"credit_name", {}}}},
    });
}

// A group of one source where the edits move the majority: only the odd
// ones are named, with the counts of the group, and an edit tells every
// entry whose count it changed.
TEST_F(ProblemColumnTest, TheOddOnesOfAGroupFollowItsMajority) {
    // Five entries with the source "Save", plus btn_keep, which is reused when a Save entry takes
    // its translation.
    ASSERT_TRUE(WriteBytes(dir / "source.stf", StfImage({{1, "menu_save", u"Save"}, {2, "dlg_save", u"Save"},
                                                         {3, "pause_save", u"Save"}, {4, "quick_save", u"Save"},
                                                         {5, "slot_save", u"Save"}, {6, "btn_keep", u"Keep"}})));
    ASSERT_TRUE(WriteBytes(tablePath, StfImage({{1, "menu_save", u"保存"}, {2, "dlg_save", u"保存"},
                                                {3, "pause_save", u"保存"}, {4, "quick_save", u"セーブ"},
                                                {5, "slot_save", u"保存"}, {6, "btn_keep", u"保管"}})));
    WorkbenchFiles files;
    files.table = tablePath;
    files.source = dir / "source.stf";
    Start(files);
    if (HasFatalFailure()) return;
    auto before = ServeByName(Table());
    // Four of the five have "保存", so only quick_save is odd, and its reason gives the majority
    // text and its count, 4 of 5.
    EXPECT_EQ((std::map<std::string, Kinds>{{"quick_save", {"inconsistent: 同じ原文に別の訳: “保存” (同じ原文の 5 件中 4 件がこの訳)"}}}),
              before);

    const Kinds none;
    const Kinds odd{"inconsistent"};
    // Positions 0 to 5 are menu, dlg, pause, quick, slot and btn_keep. At the fourth edit the
    // count is 2, 2 and 1, with no majority, so every Save entry is odd. quick_save also shares
    // "保管" with btn_keep's other source.
    auto last = ExpectEditsAsCheckSays({
        {"the odd one joins the others", 3, "保存", {{"quick_save", none}}},
        {"one leaves them", 1, "セーブ", {{"dlg_save", odd}, {"menu_save", none}}},
        {"a second one leaves the same way", 2, "セーブ", {{"dlg_save", odd}, {"pause_save", odd}, {"slot_save", none}}},
        {"no way is had by more than any other", 3, "保管",
         {{"menu_save", odd}, {"dlg_save", odd}, {"pause_save", odd}, {"quick_save", {"inconsistent", "inconsistent"}},
          {"slot_save", odd}, {"btn_keep", odd}}},
        {"a majority again", 3, "保存",
         {{"menu_save", none}, {"dlg_save", odd}, {"pause_save", odd}, {"quick_save", none}, {"btn_keep", none}}},
    });
    // After the last edit "保存" has 3 of 5 (menu, quick, slot), and the reason says so.
    EXPECT_EQ(Kinds{"inconsistent: 同じ原文に別の訳: “保存” (同じ原文の 5 件中 3 件がこの訳)"}, last["dlg_save"]);
}

// A table as translation starts: most translations empty, and a large group
// of one source. Entries leave and join its groups through empty texts, the
// majority moves and ties form and break, and each edit's problems and the
// entries it names are those check gives of the saved table.
TEST_F(ProblemColumnTest, EditsOfEmptyEntriesInALargeGroupAreAsCheckSays) {
    std::vector<StfEntry> sources, translations;
    // Thirty "Save" entries: two "保存", one "セーブ" and 27 empty. Empty texts are not counted in a
    // group.
    for (uint32_t k = 0; k < 30; ++k) {
        char name[16];
        snprintf(name, sizeof name, "save_%02u", k);
        sources.push_back({k + 1, name, u"Save"});
        translations.push_back({k + 1, name, k < 2 ? u"保存" : k == 2 ? u"セーブ" : u""});
    }
    // load_b's source is "load." and exit's is "Exit". Both start empty.
    sources.push_back({31, "load_a", u"Load"});
    sources.push_back({32, "load_b", u"load."});
    sources.push_back({33, "exit", u"Exit"});
    translations.push_back({31, "load_a", u"読込"});
    translations.push_back({32, "load_b", u""});
    translations.push_back({33, "exit", u""});
    StartWith(sources, translations);
    if (HasFatalFailure()) return;

    const Kinds none;
    const Kinds odd{"inconsistent"};
    // Positions 30 to 32 are load_a, load_b and exit. The first edit makes "セーブ" 2 to 2, a tie in
    // which all four are odd; the second makes it 3 to 2, so only the "保存" pair stays odd.
    ExpectEditsAsCheckSays({
        {"an empty entry makes a tie", 10, "セーブ",
         {{"save_00", odd}, {"save_01", odd}, {"save_02", odd}, {"save_10", odd}}},
        {"another one breaks it", 11, "セーブ",
         {{"save_00", odd}, {"save_01", odd}, {"save_02", none}, {"save_10", none}, {"save_11", none}}},
        {"one of the majority emptied: a tie again", 2, "",
         {{"save_00", odd}, {"save_01", odd}, {"save_02", Kinds{"empty"}}, {"save_10", odd}, {"save_11", odd}}},
        {"one joins another source's translation", 0, "読込",
         {{"save_00", {"inconsistent", "inconsistent"}}, {"load_a", odd}, {"save_01", odd}, {"save_10", none}}},
        {"an empty entry of a source counted as one joins it", 31, "読込",
         {{"save_00", {"inconsistent", "inconsistent"}}, {"load_a", none}, {"load_b", Kinds{"end-punctuation"}}}},
        {"a text kept as its source", 32, "Exit", {{"exit", Kinds{"unchanged"}}}},
        {"back to empty: out of both groups", 0, "",
         {{"save_00", Kinds{"empty"}}, {"save_01", odd}, {"save_10", none}, {"save_11", none}}},
        {"the last of a way emptied", 1, "", {{"save_01", Kinds{"empty"}}, {"save_10", none}}},
    });
}

TEST_F(ProblemColumnTest, TheTableReadAgainIsCheckedAsCheckSays) {
    // "c" is empty, so at first the "Save" group has one translation.
    std::vector<StfEntry> sources{{1, "a", u"Save"}, {2, "b", u"Save"}, {3, "c", u"Save"}, {4, "d", u"Load"}};
    std::vector<StfEntry> translations{{1, "a", u"保存"}, {2, "b", u"保存"}, {3, "c", u""}, {4, "d", u"読込"}};
    StartWith(sources, translations);
    if (HasFatalFailure()) return;
    // Another program writes the table; the workbench reads it again and
    // checks it further as it is edited (the table-wide check included).
    translations[1].text = u"セーブ";
    ASSERT_TRUE(WriteBytes(tablePath, StfImage(translations)));
    // After the reload, the table-wide check covers the file's new texts. The edits below start
    // from that state, and before them ExpectEditsAsCheckSays compares the reloaded problems with
    // check.
    auto reloaded = Post("/api/reload", "{}");
    ASSERT_TRUE(reloaded);
    ASSERT_EQ(reloaded->status, 200) << reloaded->body;
    const Kinds odd{"inconsistent"};
    // "c" takes a third text, so every way has one and all are odd. Then "b" back to "保存" makes it
    // 2 to 1, leaving only "c" odd.
    ExpectEditsAsCheckSays({
        {"a third way", 2, "保管", {{"a", odd}, {"b", odd}, {"c", odd}}},
        {"a majority again", 1, "保存", {{"a", Kinds{}}, {"b", Kinds{}}, {"c", odd}}},
    });
}

}  // namespace
