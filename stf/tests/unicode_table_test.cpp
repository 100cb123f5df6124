#include <random>
#include <string>
#include <vector>

#include "stf/stf_records.h"
#include "stf/tests/stf_fixtures.h"
#include "stf/unicode_table.h"

namespace {

using namespace stf_test;

class UnicodeTableTest : public StfTest {};

// A file whose two sections list the same entries in their own orders.
Bytes FileOf(const std::vector<testsupport::StfEntry>& texts, const std::vector<testsupport::StfEntry>& names) {
    Bytes file = StfHeader(static_cast<int32_t>(texts.size()));
    for (const auto& e : texts) file += TextRecord(e.index, e.text);
    for (const auto& e : names) file += NameRecord(e.index, e.name);
    return file;
}

// The text of the ANSI table for a Unicode text: what LoadStfTable stores.
std::string AnsiOf(const std::u16string& text) {
    if (text.empty()) return "";
    TextScratch scratch;
    const char* converted = nullptr;
    int length = 0;
    EXPECT_EQ(0, ConvertText(reinterpret_cast<const unsigned char*>(text.data()), static_cast<uint32_t>(text.size()),
                             scratch, &converted, &length));
    return std::string(converted, length);
}

// A literal with every unit it holds, NULs included.
template <size_t N>
std::u16string Units(const char16_t (&literal)[N]) {
    return std::u16string(literal, N - 1);
}

// Whatever order the sections stand in, and however the indices repeat, the
// Unicode table holds the entries in LoadStfTable's order with its pairing.
TEST_F(UnicodeTableTest, OrderAndPairingAreTheReadersOnShuffledAndRepeatedIndices) {
    std::mt19937 random(12);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        int count = 1 + static_cast<int>(random() % 40);
        std::vector<testsupport::StfEntry> entries;
        for (int i = 0; i < count; ++i) {
            uint32_t index = round % 3 == 0 ? static_cast<uint32_t>(random() % 5)  // many repeats
                                            : static_cast<uint32_t>(random());
            if (round % 7 == 0 && i == 0) index = 0xFFFFFFFFu;
            std::u16string text = u"t" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n\u3042";
            entries.push_back({index, "n" + std::to_string(i), text});
        }
        std::vector<testsupport::StfEntry> names = entries;
        if (round % 2) std::shuffle(names.begin(), names.end(), random);
        std::shuffle(entries.begin(), entries.end(), random);
        std::string path = Put(FileOf(entries, names));

        ASSERT_EQ(0, LoadStfTable(path.c_str()));
        UnicodeTable table;
        ASSERT_EQ(0, LoadUnicodeTable(path.c_str(), table));
        std::vector<LoadedText> texts = LoadedTexts();
        std::vector<LoadedName> loadedNames = LoadedNames();
        ASSERT_EQ(texts.size(), table.Count());
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(loadedNames[i].index, table.Index(i)) << i;
            EXPECT_EQ(loadedNames[i].name, table.Name(i)) << i;
            EXPECT_EQ(texts[i].text, AnsiOf(std::u16string(table.Text(i)))) << i;
        }
    }
}

TEST_F(UnicodeTableTest, KeepsEveryCodeUnitAndNameByteThatTheAnsiTableLoses) {
    const std::u16string texts[] = {
        u"\U0001F600 emoji, \u00E9, \uAC00 (no code page 932 form)",
        Units(u"lone \xD800 and \xDC00 surrogates"),
        Units(u"NUL \0 inside, CR \r, LF \n, CR LF \r\n, <br>"),
        u"",
    };
    std::vector<testsupport::StfEntry> entries;
    for (uint32_t i = 0; i < 4; ++i) entries.push_back({i, std::string("name\0\xFF", 6) + char('0' + i), texts[i]});
    std::string path = Put(FileOf(entries, entries));
    UnicodeTable table;
    ASSERT_EQ(0, LoadUnicodeTable(path.c_str(), table));
    ASSERT_EQ(4u, table.Count());
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(i, table.Index(i));
        EXPECT_EQ(entries[i].name, table.Name(i));
        EXPECT_TRUE(entries[i].text == table.Text(i)) << i;
    }
}

// Every way a file can be broken gives the reader's own result, and leaves
// the table empty.
TEST_F(UnicodeTableTest, FailsWhereAndAsLoadStfTableFails) {
    Bytes whole = FileOf({{2, "b", u"two"}, {1, "a", u"one"}}, {{1, "a", u""}, {2, "b", u""}});
    std::vector<Bytes> files = {"", "\xAB\xCD", "\xCD\xAB\x00", StfHeader(1) + TextRecordRaw(1, 0x3FFFFFFF, "xx"),
                                StfHeader(1) + TextRecord(1, u"x") + NameRecordRaw(1, 0x7FFFFFFF, "n")};
    for (size_t cut = 0; cut < whole.size(); ++cut) files.push_back(whole.substr(0, cut));
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        std::string path = Put(files[i]);
        int expected = LoadStfTable(path.c_str());
        UnicodeTable table;
        ASSERT_TRUE(table.Append(9, "stale", u"stale"));
        EXPECT_EQ(expected, LoadUnicodeTable(path.c_str(), table));
        if (expected != 0) {
            EXPECT_TRUE(table.Empty());
        }
    }
    UnicodeTable table;
    EXPECT_EQ(-1, LoadUnicodeTable(PathOf("missing.stf").c_str(), table));
    EXPECT_EQ(-1, LoadUnicodeTable(nullptr, table));
}

// A file as the writers lay it out comes back byte for byte.
TEST_F(UnicodeTableTest, WritesBackTheFileItLoaded) {
    std::vector<testsupport::StfEntry> entries = {
        {1, "a", u"one\r\n\U0001F600"}, {1, "a2", u""}, {7, std::string("\x82\xA0", 2), std::u16string(u"\xDC00", 1)},
        {0xFFFFFFFFu, "last", u"end"}};
    Bytes original = testsupport::StfImage(entries);
    std::string path = Put(original);
    UnicodeTable table;
    ASSERT_EQ(0, LoadUnicodeTable(path.c_str(), table));
    std::string out = PathOf("out.stf");
    ASSERT_EQ(0, WriteUnicodeTable(table, out.c_str()));
    EXPECT_EQ(original, ReadFileBytes(out));
    EXPECT_EQ((std::vector<std::string>{"out.stf", "t.stf"}), Listing()) << "no temporary file stays";
}

TEST_F(UnicodeTableTest, WritesAnEmptyTableAsAFileOfNoEntries) {
    std::string out = PathOf("empty.stf");
    ASSERT_EQ(0, WriteUnicodeTable(UnicodeTable(), out.c_str()));
    EXPECT_EQ(StfHeader(0), ReadFileBytes(out));
    UnicodeTable table;
    EXPECT_EQ(0, LoadUnicodeTable(out.c_str(), table));
    EXPECT_TRUE(table.Empty());
}

TEST_F(UnicodeTableTest, AFileThatCannotBeCreatedLeavesNothing) {
    UnicodeTable table;
    ASSERT_TRUE(table.Append(1, "a", u"x"));
    EXPECT_EQ(-3, WriteUnicodeTable(table, PathOf("no/such/dir/x.stf").c_str()));
    EXPECT_EQ(-3, WriteUnicodeTable(table, ""));
    EXPECT_TRUE(Listing().empty());
}

// The reader's window and the quick sort's working arrays are the
// allocations that can fail: the window fails the load as LoadStfTable
// fails; without the arrays the slow sort gives the same order.
TEST_F(UnicodeTableTest, EachAllocationFailureFailsCleanlyOrChangesNothing) {
    std::string path = Put(FileOf({{3, "c", u"3"}, {1, "a", u"1"}, {2, "b", u"2"}}, {{2, "b", u""}, {3, "c", u""}, {1, "a", u""}}));
    ForEachAllocationFailure([&](long n) {
        UnicodeTable table;
        MemFailAt(n);
        int result = LoadUnicodeTable(path.c_str(), table);
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        if (result == 0) {
            EXPECT_EQ(3u, table.Count());
            for (uint32_t i = 0; i < table.Count(); ++i) {
                EXPECT_EQ(i + 1, table.Index(i));
                EXPECT_EQ(std::string(1, static_cast<char>('a' + i)), table.Name(i));
                EXPECT_TRUE(std::u16string(1, static_cast<char16_t>(u'1' + i)) == table.Text(i));
            }
        } else {
            // The reader's window (-5), the pools (-8) or the order (-8):
            // each a code that says memory ran out.
            EXPECT_TRUE(result == -5 || result == -8) << result;
            EXPECT_TRUE(table.Empty());
        }
        return reached;
    });
}

// A file saved in order streams entry by entry exactly as it loads; any
// other file (out of order, or broken anywhere) is left to the load.
TEST_F(UnicodeTableTest, StreamGivesTheLoadedEntriesOfAnOrderedFileAndRefusesOthers) {
    std::vector<testsupport::StfEntry> sorted = {
        {1, "a", u"one\r\n"}, {1, std::string("b\0", 2), u""}, {5, "c", Units(u"x\0\xD800")}, {9, "d", u"\U0001F600"}};
    std::vector<testsupport::StfEntry> namesOutOfOrder = {sorted[1], sorted[0], sorted[2], sorted[3]};
    std::vector<testsupport::StfEntry> textsOutOfOrder = {sorted[2], sorted[0], sorted[1], sorted[3]};
    Bytes ordered = FileOf(sorted, sorted);
    struct Case {
        Bytes file;
        int streams;
    } cases[] = {
        {ordered, 1},
        {FileOf(sorted, namesOutOfOrder), 1},  // equal indices: the order among them is the sort's
        {FileOf(textsOutOfOrder, sorted), 0},
        {FileOf({sorted[3], sorted[0]}, {sorted[3], sorted[0]}), 0},
        {ordered.substr(0, ordered.size() - 1), 0},
        {StfHeader(0), 1},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        SCOPED_TRACE(c);
        std::string path = Put(cases[c].file);
        UnicodeTableStream stream;
        ASSERT_EQ(cases[c].streams, stream.Open(path.c_str()));
        if (!cases[c].streams) continue;
        UnicodeTable table;
        ASSERT_EQ(0, LoadUnicodeTable(path.c_str(), table));
        ASSERT_EQ(table.Count(), stream.Count());
        for (size_t i = 0; i < table.Count(); ++i) {
            UnicodeEntry entry;
            ASSERT_TRUE(stream.Next(entry));
            EXPECT_EQ(table.Index(i), entry.index);
            EXPECT_EQ(table.Name(i), entry.name);
            EXPECT_TRUE(table.Text(i) == entry.text);
        }
    }
}

// Changes go to the end of the pools; what the views of other entries see
// stays, and a table written after changes holds the changed entries.
TEST_F(UnicodeTableTest, ChangedEntriesAreWrittenAsChanged) {
    UnicodeTable table;
    ASSERT_TRUE(table.Append(2, "b", u"two"));
    ASSERT_TRUE(table.Append(1, "a", u"one"));
    ASSERT_TRUE(table.SetText(0, u"\U0001F600 zwei"));
    ASSERT_TRUE(table.SetName(1, std::string("a\0", 2)));
    table.SetIndex(1, 3);
    table.Reorder({1, 0});
    EXPECT_EQ(3u, table.Index(0));
    EXPECT_EQ(std::string("a\0", 2), table.Name(0));
    EXPECT_TRUE(table.Text(1) == u"\U0001F600 zwei");
    std::string out = PathOf("changed.stf");
    ASSERT_EQ(0, WriteUnicodeTable(table, out.c_str()));
    EXPECT_EQ(testsupport::StfImage({{3, std::string("a\0", 2), u"one"}, {2, "b", u"\U0001F600 zwei"}}),
              ReadFileBytes(out));
    EXPECT_FALSE(table.SetText(0, std::u16string_view(u"x", 0x3FFFFFFF))) << "longer than a record can say";
    EXPECT_TRUE(table.Text(0) == u"one");
}

// What the table holds, entry by entry, to compare with a model of it.
struct Contents {
    std::vector<std::string> names;
    std::vector<std::u16string> texts;
    bool operator==(const Contents& o) const { return names == o.names && texts == o.texts; }
};

Contents ContentsOf(const UnicodeTable& table) {
    Contents c;
    for (size_t i = 0; i < table.Count(); ++i) {
        c.names.emplace_back(table.Name(i));
        c.texts.emplace_back(table.Text(i));
    }
    return c;
}

// A text of n units that tells entry and round apart.
std::u16string TextOf(size_t entry, int round, size_t n) {
    std::u16string text;
    for (size_t k = 0; k < n; ++k) text += static_cast<char16_t>(u'\u3041' + (entry * 7 + static_cast<size_t>(round) + k) % 80);
    return text;
}

// Many edits that grow, shrink and keep the length of texts and names, some
// taking their new value from the table itself: every entry always reads as
// the model says, and the memory of the replaced values is used again, so
// that the table stays about its size however long the session.
TEST_F(UnicodeTableTest, EditsReuseTheSpaceOfWhatTheyReplace) {
    std::mt19937 random(5);
    UnicodeTable table;
    Contents model;
    const size_t count = 500;
    for (size_t i = 0; i < count; ++i) {
        model.names.push_back("name" + std::to_string(i));
        model.texts.push_back(TextOf(i, 0, 10 + i % 30));
        ASSERT_TRUE(table.Append(static_cast<uint32_t>(i), model.names.back(), model.texts.back()));
    }
    const size_t start = table.MemoryBytes();
    size_t largest = start;
    for (int round = 1; round <= 40000; ++round) {
        size_t i = random() % count;
        switch (random() % 8) {
        case 0: {  // a text of another entry, straight from the pool
            size_t j = random() % count;
            model.texts[i] = model.texts[j];
            ASSERT_TRUE(table.SetText(i, table.Text(j)));
            break;
        }
        case 1:  // the entry's own text, longer by a character typed at the end
            model.texts[i] += u'!';
            ASSERT_TRUE(table.SetText(i, model.texts[i]));
            break;
        case 2: {  // a part of its own text
            std::u16string_view own = table.Text(i);
            model.texts[i] = model.texts[i].substr(model.texts[i].size() / 2);
            ASSERT_TRUE(table.SetText(i, own.substr(own.size() - model.texts[i].size())));
            break;
        }
        case 3:
            model.names[i] = "n" + std::to_string(round % 1000) + std::string(random() % 20, 'x');
            ASSERT_TRUE(table.SetName(i, model.names[i]));
            break;
        default:
            model.texts[i] = TextOf(i, round, random() % 60);
            ASSERT_TRUE(table.SetText(i, model.texts[i]));
        }
        if (model.texts[i].size() > 80) {
            model.texts[i].resize(80);
            ASSERT_TRUE(table.SetText(i, model.texts[i]));
        }
        largest = std::max(largest, table.MemoryBytes());
        if (round % 997 == 0) ASSERT_TRUE(ContentsOf(table) == model) << "round " << round;
    }
    EXPECT_TRUE(ContentsOf(table) == model);
    // The texts grew from 25 units on average to about 35: a table holding
    // every text ever set would be forty times its size.
    EXPECT_LE(largest, 2 * start) << "started with " << start << " bytes";
}

// An edit that runs out of memory at any of its allocations (the copy of a
// value taken from the pool, the new pool, the order of an in-place pass)
// fails with the table as it was, or succeeds by another way with the same
// result. Pools with no space to take back, a little and much, and new
// texts from one that fits at the end to one larger than the whole pool,
// take every way an edit makes room.
TEST_F(UnicodeTableTest, AnEditOutOfMemoryLeavesTheTableAsItWasOrAsTheMainPathLeavesIt) {
    for (int shrinks : {0, 3, 60}) {
        for (size_t n : {50, 400, 1500, 3000, 6000}) {
            for (bool fromPool : {false, true}) {
                SCOPED_TRACE(std::to_string(shrinks) + " shrunk, " + std::to_string(n) + " units" +
                             (fromPool ? ", from the pool" : ""));
                auto prepare = [&](UnicodeTable& table) {
                    for (size_t i = 0; i < 64; ++i)
                        ASSERT_TRUE(table.Append(static_cast<uint32_t>(i), "n", TextOf(i, 0, 40)));
                    for (int k = 0; k < shrinks; ++k) ASSERT_TRUE(table.SetText(static_cast<size_t>(k), TextOf(k, 1, 2)));
                    if (fromPool) ASSERT_TRUE(table.SetText(63, TextOf(63, 2, n)));
                };
                const std::u16string text = TextOf(99, 9, n);
                auto edit = [&](UnicodeTable& table) {
                    return fromPool ? table.SetText(62, table.Text(63)) : table.SetText(62, text);
                };
                UnicodeTable mainPath;
                prepare(mainPath);
                const Contents before = ContentsOf(mainPath);
                ASSERT_TRUE(edit(mainPath));
                const Contents after = ContentsOf(mainPath);
                ASSERT_FALSE(before == after);
                ForEachAllocationFailure([&](long nth) {
                    UnicodeTable table;
                    prepare(table);
                    MemFailAt(nth);
                    bool done = edit(table);
                    bool reached = MemCallCount() >= nth;
                    MemFailAt(0);
                    EXPECT_TRUE(ContentsOf(table) == (done ? after : before))
                        << "allocation " << nth << (done ? ", done" : ", failed");
                    return reached;
                });
            }
        }
    }
}

}  // namespace
