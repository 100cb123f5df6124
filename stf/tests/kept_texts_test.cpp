// A load that keeps the file's texts, and the writer that puts kept texts
// and names back instead of what the rows give.
#include <random>
#include <string>
#include <vector>

#include "common/memory.h"
#include "common/messages.h"
#include "stf/rows.h"
#include "stf/stf_table.h"
#include "stf/stf_writer.h"
#include "stf/tests/stf_fixtures.h"

namespace {

using namespace stf_test;

// The kept bytes of every position, as KeptTextAt gives them.
std::vector<Bytes> KeptBytes() {
    std::vector<Bytes> out;
    for (int i = 0; i < g_stfTable.texts.count; ++i) {
        const char* bytes = nullptr;
        int units = -1;
        EXPECT_EQ(1, KeptTextAt(i, &bytes, &units)) << i;
        out.push_back(units >= 0 && bytes ? Bytes(bytes, 2 * static_cast<size_t>(units)) : "(none)");
    }
    return out;
}

class KeptTexts : public StfTest {};

// Which texts the code page shows exactly: what it lacks comes back as
// another character (best fit or '?').
TEST_F(KeptTexts, ALoadCountsTheTextsTheCodePageCannotShowExactly) {
    struct Case {
        std::u16string text;
        bool exact;
    } cases[] = {
        {u"plain ASCII", true},
        {u"\u65E5\u672C\u8A9E", true},        // 日本語
        {u"\uFF5E and \uFFE2", true},         // ～ ¬: code page 932's own
        {u"line\r\nbreak\nand\rmore", true},  // shown as <br> and raw bytes
        {u"", true},
        {u"caf\u00E9", false},                // é: best fit e
        {u"\u20AC", false},                   // €: '?'
        {u"\u301C wave", false},              // 〜 comes back as ～
        {u"\u00A5", false},                   // ¥ becomes the backslash
        {u"emoji \U0001F600", false},
        {u"lone \xD800 surrogate", false},
        {std::u16string(u"cut\0short", 9), true},  // a NUL is no character it lacks
        {std::u16string(u"\0", 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(Utf16Le(c.text)));
        ResetState();
        const std::string path = Put(StfHeader(1) + TextRecord(4, c.text) + NameRecord(4, "n"));
        ASSERT_EQ(0, LoadStfTable(path.c_str(), kTextAnsi, FileTexts::Keep));
        EXPECT_EQ(c.exact ? 0 : 1, g_stfTable.inexactTexts);
        EXPECT_EQ(std::vector<Bytes>{Utf16Le(c.text)}, KeptBytes());
        EXPECT_EQ(c.exact ? 0 : kLossCharacters, TextLossAt(0) & kLossCharacters);
    }
}

// The kept bytes follow their entry through the sort, the table itself is
// the one a plain load gives, and the counter starts again at every load.
TEST_F(KeptTexts, KeptBytesFollowTheirEntryThroughTheSort) {
    const Bytes file = StfHeader(3) + TextRecord(30, u"thirty \u20AC") + TextRecord(10, u"ten") +
                       TextRecord(20, u"caf\u00E9\r\n") + NameRecord(20, "b") + NameRecord(30, "c") +
                       NameRecord(10, "a");
    const std::string path = Put(file);
    ASSERT_EQ(0, LoadStfTable(path.c_str()));
    const std::vector<LoadedText> plainTexts = LoadedTexts();
    const std::vector<LoadedName> plainNames = LoadedNames();
    EXPECT_EQ(0, g_stfTable.inexactTexts) << "only a keeping load counts";

    ASSERT_EQ(0, LoadStfTable(path.c_str(), kTextAnsi, FileTexts::Keep));
    EXPECT_EQ(2, g_stfTable.inexactTexts);
    EXPECT_EQ((std::vector<Bytes>{Utf16Le(u"ten"), Utf16Le(u"caf\u00E9\r\n"), Utf16Le(u"thirty \u20AC")}),
              KeptBytes());
    EXPECT_EQ(plainNames, LoadedNames());
    for (int i = 0; i < 3; ++i) {
        int size = 0;
        const char* block = g_stfTable.texts.GetAt(i, &size);
        uint32_t length = ReadU32(block + 8);
        EXPECT_EQ(plainTexts[i], (LoadedText{ReadU32(block), ReadU32(block + 4),
                                             Bytes(block + kTextBlockTextOffset, length)}));
        EXPECT_EQ('\0', block[kTextBlockTextOffset + length]);
    }

    ASSERT_EQ(0, LoadStfTable(Put(StfHeader(1) + TextRecord(1, u"x") + NameRecord(1, "n"), "x.stf").c_str(),
                              kTextAnsi, FileTexts::Keep));
    EXPECT_EQ(0, g_stfTable.inexactTexts);
}

// Each allocation failing in turn: a load fails as a load fails, or (the
// sort without memory of its own) ends with the very table the main path gives.
TEST_F(KeptTexts, EveryAllocationFailureOfAKeepingLoadFailsOrGivesTheSameTable) {
    const std::string path =
        Put(StfHeader(2) + TextRecord(2, u"\u20AC x") + TextRecord(1, u"\u65E5 ok") + NameRecord(1, "a") +
            NameRecord(2, "b"));
    const std::vector<Bytes> kept = {Utf16Le(u"\u65E5 ok"), Utf16Le(u"\u20AC x")};
    ForEachAllocationFailure([&](long n) {
        MemFailAt(n);
        int result = LoadStfTable(path.c_str(), kTextAnsi, FileTexts::Keep);
        bool reached = MemCallCount() >= n;
        MemFailAt(0);
        SCOPED_TRACE("allocation " + std::to_string(n));
        if (result == 0) {
            EXPECT_EQ(kept, KeptBytes());
            EXPECT_EQ(1, g_stfTable.inexactTexts);
        } else {
            EXPECT_TRUE(result == -5 || result == -6 || result == -8 || result == -10 || result == -12) << result;
        }
        return reached;
    });
}

// Rows' entries as a table would keep them: a null pointer leaves the field
// to the row.
class FixedKept : public KeptEntries {
public:
    std::vector<KeptEntry> entries;
    KeptEntry At(int row) const override { return entries[static_cast<size_t>(row)]; }
};

TEST_F(KeptTexts, TheWriterPutsKeptTextsAndNamesInPlaceOfTheRowsFields) {
    const Bytes euro = Utf16Le(std::u16string(u"\u20AC<br>\0x", 7));
    const Bytes tabbed("na\tme\0!", 7);
    BlockList rows;
    for (const char* row : {"1\tone\tfirst<br>", "2\ttwo\tsecond", "-1\tthree\tthird", "4\tfour\tfourth",
                            "5\tna\tme\tvalue"})
        rows.AddString(row);
    FixedKept kept;
    kept.entries = {
        {euro.data(), static_cast<int>(euro.size() / 2), nullptr, 0, nullptr},  // text kept
        {nullptr, 0, tabbed.data(), static_cast<int>(tabbed.size()), nullptr},  // name kept
        {euro.data(), 0, "", 0, nullptr},                                       // both, and empty
        {nullptr, 0, nullptr, 0, nullptr},                                      // nothing kept
        {nullptr, 0, "na\tme", 5, "val<br>ue"},                         // the value whole
    };
    const std::string path = PathOf("out.stf");
    StderrCapture err;
    ASSERT_EQ(0, WriteStfFile(rows, path.c_str(), kTextAnsi, nullptr, &kept));
    EXPECT_EQ("", err.Take());
    const Bytes expected = StfHeader(5) + TextRecordRaw(1, 7, euro) + TextRecord(2, u"second") +
                           TextRecord(0xFFFFFFFFu, u"") + TextRecord(4, u"fourth") + TextRecord(5, u"val\r\nue") +
                           NameRecord(1, "one") + NameRecord(2, tabbed) + NameRecord(0xFFFFFFFFu, "") +
                           NameRecord(4, "four") + NameRecord(5, "na\tme");
    EXPECT_EQ(expected, ReadFileBytes(path));

    // SaveRowList hands them on.
    const std::string saved = PathOf("saved.stf");
    StderrCapture saveErr;
    RowFileOptions options;
    options.kept = &kept;
    ASSERT_EQ(0, SaveRowList(Stf, saved.c_str(), rows, true, &options));
    EXPECT_EQ(NoticeBox(kMsgSaved), saveErr.Take());
    EXPECT_EQ(expected, ReadFileBytes(saved));
}

// Every entry of a loaded table, all kept: text and name as the file held them.
class AllKept : public KeptEntries {
public:
    KeptEntry At(int row) const override {
        KeptEntry entry = {};
        KeptTextAt(row, &entry.text, &entry.textUnits);
        int size = 0;
        const char* name = g_stfTable.names.GetAt(row, &size);
        entry.name = name + kNameBlockNameOffset;
        entry.nameLength = static_cast<int>(ReadU32(name + 4));
        return entry;
    }
};

// Generated tables with anything in their texts (every plane, lone
// surrogates, NUL, CR, LF, "<br>" written out) and names (TAB, NUL, bytes
// above 0x7F): loaded keeping the texts, rows built, written with every
// entry kept, the file comes back byte for byte.
TEST_F(KeptTexts, AnyTableWrittenWithEveryEntryKeptIsTheFileItself) {
    std::mt19937 random(16);
    const std::u16string pieces[] = {u"a", u"\u65E5", u"\u00E9", u"\u20AC", u"\U0001F600", u"\U00100000",
                                     std::u16string(1, u'\xD800'), std::u16string(1, u'\xDC00'),
                                     std::u16string(1, u'\0'), u"\r", u"\n", u"\r\n", u"<br>", u"<BR>",
                                     u"\t", u"\uFF5E", u"\u301C"};
    const std::string nameBytes[] = {"n", "\t", std::string(1, '\0'), "\x93\xFA", "\x81", "<br>", "\r\n"};
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        ResetState();
        std::vector<Bytes> texts, names;
        int count = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            std::u16string text;
            for (int n = static_cast<int>(random() % 5); n > 0; --n)
                text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
            std::string name;
            for (int n = static_cast<int>(random() % 4); n > 0; --n)
                name += nameBytes[random() % (sizeof nameBytes / sizeof nameBytes[0])];
            // Ascending indices, some repeated: the order the writer keeps.
            uint32_t index = static_cast<uint32_t>(i / 2 * 3);
            texts.push_back(TextRecord(index, text));
            names.push_back(NameRecord(index, name));
        }
        Bytes file = StfHeader(count);
        for (const Bytes& t : texts)
            file += t;
        for (const Bytes& n : names)
            file += n;
        const std::string path = Put(file);
        ASSERT_EQ(0, LoadStfTable(path.c_str(), kTextAnsi, FileTexts::Keep));
        RowList rows;
        ASSERT_EQ(0, BuildRowList(rows));
        AllKept kept;
        const std::string out = PathOf("out.stf");
        ASSERT_EQ(0, WriteStfFile(rows, out.c_str(), kTextAnsi, nullptr, &kept));
        EXPECT_EQ(file, ReadFileBytes(out));
    }
}

// UTF-8 rows take a kept text's own characters, where Shift-JIS rows can
// only take what the code page shows; entries without a kept text go as
// their rows are.
TEST_F(KeptTexts, Utf8RowsCarryEveryCharacterOfAKeptText) {
    const std::string path = Put(StfHeader(3) + TextRecord(1, u"caf\u00E9 \U0001F600\r\nx") +
                                 TextRecord(2, u"\u20AC") + TextRecord(3, u"\u65E5") + NameRecord(1, "a") +
                                 NameRecord(2, "b") + NameRecord(3, "\x96\xBC"));
    ASSERT_EQ(0, LoadStfTable(path.c_str(), kTextAnsi, FileTexts::Keep));
    RowList rows;
    ASSERT_EQ(0, BuildRowList(rows));
    class KeptButTheSecond : public AllKept {
    public:
        KeptEntry At(int row) const override {
            KeptEntry entry = AllKept::At(row);
            if (row == 1)
                entry.text = nullptr;
            return entry;
        }
    } kept;
    RowFileOptions options;
    options.utf8 = true;
    options.kept = &kept;
    const std::string out = PathOf("rows.txt");
    StderrCapture err;
    ASSERT_EQ(0, SaveRowList(Text, out.c_str(), rows, true, &options));
    EXPECT_EQ(NoticeBox(kMsgSaved), err.Take());
    EXPECT_EQ(u8"\uFEFFindex\tname\tvalue\r\n"
              u8"1\ta\tcaf\u00E9 \U0001F600<br>x\r\n"
              u8"2\tb\t?\r\n"
              u8"3\t\u540D\t\u65E5\r\n",
              ReadFileBytes(out));
}

}  // namespace
