/*
 * Checks the size limits of the table writer. StfReadersTake judges from an entry count, the
 * longest text's length and the file's size whether readers accept a table. WriteUnicodeEntries
 * must refuse a table no reader takes by returning -5, with the target and its directory left as
 * they were.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stf/stf_records.h"
#include "stf/unicode_table.h"
#include "testsupport/test_support.h"

namespace {

TEST(WriterLimitsTest, SizesTheReadersTakeAndTheFirstTheyRefuse) {
    struct Case {
        uint64_t entries, longestText, fileBytes;
        bool taken;
    };
    // The rows come in pairs across one limit each: the last entry count, text length or file size
    // taken, then the first refused. The last row is the table the next test tries to write.
    const Case cases[] = {
        {0, 0, kStfHeaderSize, true},
        {0x7FFFFFFE, 0, kLargestFile, true},
        {0x7FFFFFFF, 0, kLargestFile, false},
        {1, kLargestTextLength - 1, kLargestFile, true},
        {1, kLargestTextLength, kLargestFile, false},
        {2, 1, uint64_t{kLargestFile} + 1, false},
        {2, 540000000, 2160000045, false},  // two texts of 540 million characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.taken, StfReadersTake(c.entries, c.longestText, c.fileBytes))
            << c.entries << " " << c.longestText << " " << c.fileBytes;
}

TEST(WriterLimitsTest, ATableNoReaderTakesIsRefusedBeforeTheTargetChanges) {
    testsupport::ScratchDir dir("quillkit-limits");
    const std::string target = dir / "t.stf";
    ASSERT_TRUE(testsupport::WriteBytes(target, "keep me"));
    // Two texts of 540 million characters each: 2.16 GB, over what a reader
    // takes. Only their sizes are looked at before the refusal.
    static const char16_t unit = u'x';
    auto entryAt = [](size_t i) {
        // Every entry views the same single char16_t at a length of 540 million, so no text of
        // that size is ever allocated.
        return UnicodeEntry{static_cast<uint32_t>(i), "n", std::u16string_view(&unit, 540000000)};
    };
    EXPECT_EQ(-5, WriteUnicodeEntries(2, entryAt, target.c_str()));
    EXPECT_EQ("keep me", testsupport::ReadBytes(target));
    // A listing holding only the target shows that the refused write left no other file behind.
    EXPECT_EQ(std::vector<std::string>{"t.stf"}, testsupport::ListDirectory(dir.path()));
}

}  // namespace
