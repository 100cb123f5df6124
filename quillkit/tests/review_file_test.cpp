#include <gtest/gtest.h>

#include <string>

#include "quillkit/review_file.h"

namespace {

TEST(ReviewFileTest, WrittenSortedAndReadBackWhole) {
    ReviewFile file;
    file.Set(ReviewMark::Reviewed, 40, "title", u"Version 1.1");
    file.Set(ReviewMark::NeedsReview, 12, std::string("a\\b\x01", 4), u"tab\there\r\nback\\slash");
    file.Set(ReviewMark::Reviewed, 12, "a", u"\xD800 lone");
    file.Set(ReviewMark::NeedsReview, 40, "title", u"Version 1.2");  // replaces
    const std::string text = ReviewFileText(file);
    EXPECT_EQ("# quillkit review 1\n"
              "# state\tindex\tname\tsource\n"
              "reviewed\t12\ta\t\\ud800 lone\n"
              "needs-review\t12\ta\\\\b\\x01\ttab\\there\\r\\nback\\\\slash\n"
              "needs-review\t40\ttitle\tVersion 1.2\n",
              text);
    ReviewFile back;
    std::string error;
    ASSERT_TRUE(ParseReviewFile(text, back, error)) << error;
    ASSERT_EQ(3u, back.Records().size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(file.Records()[i].mark, back.Records()[i].mark);
        EXPECT_EQ(file.Records()[i].index, back.Records()[i].index);
        EXPECT_EQ(file.Records()[i].name, back.Records()[i].name);
        EXPECT_EQ(file.Records()[i].source, back.Records()[i].source);
    }
    EXPECT_EQ(text, ReviewFileText(back));
}

TEST(ReviewFileTest, AMarkHoldsOnlyForTheSourceItWasGivenFor) {
    ReviewFile file;
    file.Set(ReviewMark::Reviewed, 3, "door", u"Close the door");
    ASSERT_NE(nullptr, file.MarkFor(3, "door", u"Close the door"));
    EXPECT_EQ(ReviewMark::Reviewed, *file.MarkFor(3, "door", u"Close the door"));
    EXPECT_EQ(nullptr, file.MarkFor(3, "door", u"Close the doors"));  // changed again
    EXPECT_EQ(nullptr, file.MarkFor(4, "door", u"Close the door"));
    EXPECT_EQ(nullptr, file.MarkFor(3, "doo", u"Close the door"));
    EXPECT_TRUE(file.Remove(3, "door"));
    EXPECT_FALSE(file.Remove(3, "door"));
    EXPECT_TRUE(file.Empty());
}

TEST(ReviewFileTest, CommentsBlankLinesAndWindowsLineEndsAreRead) {
    ReviewFile file;
    std::string error;
    ASSERT_TRUE(ParseReviewFile("# quillkit review 1\r\n\r\n# a note\r\nreviewed\t1\tx\tX\r\n"
                                "needs-review\t4294967295\ty\t", file, error)) << error;
    ASSERT_EQ(2u, file.Records().size());
    EXPECT_EQ(u"X", file.Records()[0].source);
    EXPECT_EQ(4294967295u, file.Records()[1].index);
    EXPECT_EQ(u"", file.Records()[1].source);
    ASSERT_TRUE(ParseReviewFile("# quillkit review 1\n", file, error)) << error;
    EXPECT_TRUE(file.Empty());
}

TEST(ReviewFileTest, BrokenFilesAreRefusedWithTheirLine) {
    const std::string head = "# quillkit review 1\n";
    struct Case {
        std::string data;
        std::string line;
    } cases[] = {
        {"", "1: "},
        {"reviewed\t1\tx\tX\n", "1: "},
        {"# quillkit review 2\n", "1: "},
        {head + "reviewed\t1\tx\n", "2: "},
        {head + "reviewed\t1\tx\tX\textra\n", "2: "},
        {head + "# c\nfuzzy\t1\tx\tX\n", "3: "},
        {head + "reviewed\t-1\tx\tX\n", "2: "},
        {head + "reviewed\t4294967296\tx\tX\n", "2: "},
        {head + "reviewed\t1 \tx\tX\n", "2: "},
        {head + "reviewed\t1\t\xff\tX\n", "2: "},
        {head + "reviewed\t1\tx\t\xe3\x81\n", "2: "},
        {head + "reviewed\t1\tx\tX\nreviewed\t2\tx\tX\nneeds-review\t1\tx\tY\n", "4: "},
    };
    for (const Case& c : cases) {
        ReviewFile file;
        file.Set(ReviewMark::Reviewed, 9, "stale", u"");
        std::string error;
        EXPECT_FALSE(ParseReviewFile(c.data, file, error)) << c.data;
        EXPECT_EQ(c.line, error.substr(0, c.line.size())) << c.data << " -> " << error;
        EXPECT_TRUE(file.Empty()) << c.data;
    }
}

TEST(ReviewFileTest, ItsPathIsBesideTheTranslation) {
    EXPECT_EQ("ja/ui.stf.review", ReviewFilePath("ja/ui.stf"));
}

}  // namespace
