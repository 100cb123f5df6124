// What the reader knows of the entries a row cannot give back: found in the
// same passes as the conversion, kept with each text, and the same whether a
// table is loaded or streamed.
#include <gtest/gtest.h>

#include <string>

#include "stf/rows.h"
#include "stf/stf_records.h"
#include "stf/stf_table.h"
#include "stf/tests/stf_fixtures.h"

namespace stf_test {
namespace {

// Fixture for the loss checks; it adds nothing to StfTest, so each test gets the shared setup, the
// temporary directory and the global table.
class LossTest : public StfTest {};

// One text with the loss flags its row should carry after a load in the code page and after a load
// in UTF-8. A flag is set only where the row, written back, would not give the file's text.
struct TextCase {
    const char* what;
    std::u16string text;
    unsigned char ansi;  // flags of the text read into the code page
    unsigned char utf8;  // and into UTF-8
};

// Order matters: TableOfTexts gives case i the index i, so sorted position i is kTexts[i]. E acute
// and the euro flag characters only under the code page, while a lone surrogate is flagged under
// both encodings.
const TextCase kTexts[] = {
    {"plain Japanese", u"\u65E5\u672C\u8A9E\uFF5E", 0, 0},
    {"line breaks in pairs", u"a\r\nb\r\n", 0, 0},
    {"a tag in other letters stays", u"<Br><bR><b>", 0, 0},
    {"e acute", u"caf\u00E9", kLossCharacters, 0},
    {"the euro sign", u"\u20AC5", kLossCharacters, 0},
    {"an emoji, every plane", u"\U0001F600 \U00020B9F \U0010FFFD", kLossCharacters, 0},
    {"a lone surrogate", std::u16string(u"a") + char16_t(0xD800), kLossCharacters, kLossCharacters},
    {"a lone CR", u"hi\rX>file x", kLossLineBreaks, kLossLineBreaks},
    {"a lone LF", u"a\nb", kLossLineBreaks, kLossLineBreaks},
    {"LF CR", u"a\n\rb", kLossLineBreaks, kLossLineBreaks},
    {"a CR at the end", u"a\r\nb\r", kLossLineBreaks, kLossLineBreaks},
    {"<br> typed", u"a<br>b", kLossLineBreaks, kLossLineBreaks},
    {"<BR> typed", u"<BR>", kLossLineBreaks, kLossLineBreaks},
    {"a NUL cuts the text", std::u16string(u"a\0b", 3), kLossLineBreaks, kLossLineBreaks},
    {"both kinds", u"\u00E9\n", kLossCharacters | kLossLineBreaks, kLossLineBreaks},
};

// Writes all text records, then all name records, with indices 0, 1, 2 … in case order and every
// name "n". Ascending indices leave the load's sort with nothing to reorder.
Bytes TableOfTexts() {
    Bytes texts, names;
    uint32_t index = 0;
    for (const TextCase& c : kTexts) {
        texts += TextRecord(index, c.text);
        names += NameRecord(index, "n");
        ++index;
    }
    return StfHeader(static_cast<int32_t>(index)) + texts + names;
}

// The same file is loaded as a table and opened as a stream, and for each entry both must report
// the same flags. This runs once for each encoding.
TEST_F(LossTest, EachTextKnowsWhatItsRowLosesInEitherEncoding) {
    const std::string path = Put(TableOfTexts());
    for (TextEncoding encoding : {kTextAnsi, kTextUtf8}) {
        // Reloading for each encoding matters, because the flags are worked out during the load
        // for the encoding it was given.
        ASSERT_EQ(0, LoadStfTable(path.c_str(), encoding));
        SortedStfReader streamed;
        // The stream's Open reports success with 1, whereas LoadStfTable reports it with 0.
        ASSERT_EQ(1, streamed.Open(path.c_str()));
        streamed.SetEncoding(encoding);
        for (int i = 0; i < static_cast<int>(sizeof kTexts / sizeof kTexts[0]); ++i) {
            const TextCase& c = kTexts[i];
            unsigned char expected = encoding == kTextUtf8 ? c.utf8 : c.ansi;
            EXPECT_EQ(expected, TextLossAt(i)) << c.what << (encoding == kTextUtf8 ? " (UTF-8)" : "");
            uint32_t index;
            const char *name, *text;
            int nameLength, textLength;
            // Starts at 0xFF rather than 0, so a Next that never wrote the flags cannot pass a
            // case that expects 0.
            unsigned char loss = 0xFF;
            ASSERT_EQ(1, streamed.Next(&index, &name, &nameLength, &text, &textLength, &loss));
            EXPECT_EQ(expected, loss) << c.what << ": streamed";
        }
    }
}

TEST_F(LossTest, TextsThatLoseNothingAreStoredAsBefore) {
    // The flags take a byte only where there is something to say.
    ASSERT_EQ(0, LoadStfTable(Put(TableOfTexts()).c_str()));
    for (int i = 0; i < g_stfTable.texts.count; ++i) {
        int size = 0;
        const char* block = g_stfTable.texts.GetAt(i, &size);
        int length = static_cast<int>(ReadU32(block + 8));
        EXPECT_EQ(size, kTextBlockTextOffset + length + 1 + (kTexts[i].ansi ? 1 : 0)) << kTexts[i].what;
    }
    // Position 3 is the e acute case. Building a std::string stops at the NUL, so the flag byte
    // after it stays out of the comparison.
    EXPECT_EQ("caf" "e", std::string(g_stfTable.texts.GetAt(3) + kTextBlockTextOffset)) << "the bytes of the plain conversion";
}

// NameLoss judges the name's raw bytes against the target encoding. A pair the code page accepts,
// such as 0x81 0x20, passes there but is flagged under UTF-8.
TEST_F(LossTest, NamesThatNoRowCanCarry) {
    struct Case {
        const char* what;
        Bytes name;
        unsigned char ansi, utf8;
    } cases[] = {
        {"plain", "greeting", 0, 0},
        {"Japanese", "\x96\xBC\x91\x4F", 0, 0},
        {"second byte 0x5C", "\x95\x5C", 0, 0},
        {"half-width katakana", "\xB1\xB2", 0, 0},
        {"printable ASCII up to DEL", "name_01 ~\x7F", 0, 0},
        {"a TAB shifts the fields", "a\tb", kLossName, kLossName},
        {"a CR", "a\rb", kLossName, kLossName},
        {"an LF", "a\n", kLossName, kLossName},
        {"a NUL cuts it", Bytes("a\0b", 3), kLossName, kLossName},
        {"a lead byte at the end eats the delimiter", "ab\x81", kLossName, kLossName},
        {"empty: a row without a name is refused when written back", "", kLossName, kLossName},
        {"a pair that is no character", "\x81\x20", 0, kLossName},
        {"a byte the code page reads as a dot", "\x85\x40", 0, kLossName},
    };
    for (const Case& c : cases) {
        // The length is passed explicitly so that the embedded-NUL case is judged on all three
        // bytes.
        int length = static_cast<int>(c.name.size());
        EXPECT_EQ(c.ansi, NameLoss(c.name.data(), length, kTextAnsi)) << c.what;
        EXPECT_EQ(c.utf8, NameLoss(c.name.data(), length, kTextUtf8)) << c.what << " (UTF-8)";
    }
}

// Entry 2's text loses e acute and entry 3's name holds a TAB, which gives 2 under the code page.
// Entry 4's name 0x81 0x20 is flagged only under UTF-8, which gives 3.
TEST_F(LossTest, TheEditorCountsWhatItsTextFileCannotGiveBack) {
    ASSERT_EQ(0, LoadStfTable(Put(StfHeader(4) + TextRecord(1, u"ok") + TextRecord(2, u"caf\u00E9") +
                                  TextRecord(3, u"ok") + TextRecord(4, u"ok") + NameRecord(1, "a") +
                                  NameRecord(2, "b") + NameRecord(3, "c\td") + NameRecord(4, "\x81\x20"))
                                  .c_str()));
    EXPECT_EQ(2, CountTableLosses(kTextAnsi));
    // The table lost the e acute when it was loaded; UTF-8 rows cannot bring it back.
    EXPECT_EQ(3, CountTableLosses(kTextUtf8));
}

}  // namespace
}  // namespace stf_test
