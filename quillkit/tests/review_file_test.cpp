/*
 * Checks ReviewFile, which keeps a review mark, notes and dismissed check kinds per entry (index
 * and name), each tied to the source text it was given for. It also checks the text form that
 * ReviewFileText writes and that ParseReviewFile and ParseReviewSections read back. Lines are
 * sorted by index, then name, then kind; a file with only reviewed and needs-review marks is
 * written as version 1, and any other as version 2. Sections tagged with a FileFingerprint tie
 * marks to one table, and RecordsForTable picks the section for a table. UnitReview rebuilds a
 * review file from returned units, and the last test follows a filler entry through PlanUpdate and
 * BuildUnits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/fingerprint.h"
#include "quillkit/commands/support.h"
#include "quillkit/review_file.h"
#include "quillkit/update_plan.h"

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
    // Writing what was read gives the same text byte for byte.
    EXPECT_EQ(text, ReviewFileText(back));
}

// MarkFor finds a mark only when index, name and source all equal those given to Set; a source
// that changes again hides it.
TEST(ReviewFileTest, AMarkHoldsOnlyForTheSourceItWasGivenFor) {
    ReviewFile file;
    file.Set(ReviewMark::Reviewed, 3, "door", u"Close the door");
    ASSERT_NE(nullptr, file.MarkFor(3, "door", u"Close the door"));
    EXPECT_EQ(ReviewMark::Reviewed, *file.MarkFor(3, "door", u"Close the door"));
    EXPECT_EQ(nullptr, file.MarkFor(3, "door", u"Close the doors"));  // changed again
    EXPECT_EQ(nullptr, file.MarkFor(4, "door", u"Close the door"));
    EXPECT_EQ(nullptr, file.MarkFor(3, "doo", u"Close the door"));
    // Remove reports whether there was a record to remove, so a second call returns false.
    EXPECT_TRUE(file.Remove(3, "door"));
    EXPECT_FALSE(file.Remove(3, "door"));
    EXPECT_TRUE(file.Empty());
}

// CRLF line ends, blank lines and # comments are skipped, and the largest 32-bit index is
// accepted. The last line may end without a line break and with an empty source.
TEST(ReviewFileTest, CommentsBlankLinesAndWindowsLineEndsAreRead) {
    ReviewFile file;
    std::string error;
    ASSERT_TRUE(ParseReviewFile("# quillkit review 1\r\n\r\n# a note\r\nreviewed\t1\tx\tX\r\n"
                                "needs-review\t4294967295\ty\t", file, error)) << error;
    ASSERT_EQ(2u, file.Records().size());
    EXPECT_EQ(u"X", file.Records()[0].source);
    EXPECT_EQ(4294967295u, file.Records()[1].index);
    EXPECT_EQ(u"", file.Records()[1].source);
    // Parsing into a file that already holds records replaces them: a header alone leaves it
    // empty.
    ASSERT_TRUE(ParseReviewFile("# quillkit review 1\n", file, error)) << error;
    EXPECT_TRUE(file.Empty());
}

// Every case must fail, start its message with the 1-based line at fault and a colon, and leave
// the file empty. Version 1 allows only reviewed and needs-review lines, with exactly four fields
// and a plain decimal index within 32 bits. Version 2 adds new, note, comment and dismiss, the
// last with a comma list of lower-case kinds, and refuses an empty note or kind. The same line
// kind twice for one entry, or two marks for it, is refused at the later line.
TEST(ReviewFileTest, BrokenFilesAreRefusedWithTheirLine) {
    const std::string head = "# quillkit review 1\n";
    struct Case {
        std::string data;
        std::string line;
    } cases[] = {
        {"", "1: "},
        {"reviewed\t1\tx\tX\n", "1: "},
        {"# quillkit review 3\n", "1: "},
        {"# quillkit review 2\nnew\t1\tx\n", "2: "},
        {"# quillkit review 2\nnote\t1\tx\t\n", "2: "},
        {"# quillkit review 2\ncomment\t1\tx\tbad\xe3\x81\n", "2: "},
        {"# quillkit review 2\ndismiss\t1\tx\tX\n", "2: "},
        {"# quillkit review 2\ndismiss\t1\tx\tX\t\n", "2: "},
        {"# quillkit review 2\ndismiss\t1\tx\tX\tlength,,empty\n", "2: "},
        {"# quillkit review 2\ndismiss\t1\tx\tX\tLength\n", "2: "},
        {"# quillkit review 2\nnote\t1\tx\tA\ncomment\t1\tx\tB\nnote\t1\tx\tC\n", "4: "},
        {"# quillkit review 2\ndismiss\t1\tx\tX\tlength\nnew\t1\tx\tX\ndismiss\t1\tx\tY\tempty\n", "4: "},
        {"# quillkit review 2\nnew\t1\tx\tX\nreviewed\t1\tx\tX\n", "3: "},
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
        // A stale record put in first shows that a failed parse clears the file instead of keeping
        // old or partial content.
        file.Set(ReviewMark::Reviewed, 9, "stale", u"");
        std::string error;
        EXPECT_FALSE(ParseReviewFile(c.data, file, error)) << c.data;
        EXPECT_EQ(c.line, error.substr(0, c.line.size())) << c.data << " -> " << error;
        EXPECT_TRUE(file.Empty()) << c.data;
    }
}

// The records as "mark index name source" lines, for comparing files.
std::string Listed(const ReviewFile& file) {
    std::string out;
    for (const ReviewRecord& r : file.Records())
        out += std::string(ReviewMarkName(r.mark)) + " " + std::to_string(r.index) + " " + r.name + " " +
               std::string(r.source.begin(), r.source.end()) + "\n";
    return out;
}

// Line k gives index k / 3, name n(k % 3) and source s(k): k = 7 is index 2, name n1, source s7.
std::string Line(size_t k, const char* mark = "reviewed") {
    // Several names under one index, so that the order by name counts too.
    return std::string(mark) + "\t" + std::to_string(k / 3) + "\tn" + std::to_string(k % 3) + "\ts" + std::to_string(k) +
           "\n";
}

// In k order the lines are already sorted by index and name; descending and shuffled copies must
// read to the same records and write the same text.
TEST(ReviewFileTest, LinesInAnyOrderReadAsTheSortedFile) {
    const size_t n = 2000;
    std::vector<std::string> lines;
    for (size_t k = 0; k < n; ++k) lines.push_back(Line(k, k % 2 ? "reviewed" : "needs-review"));
    auto text = [&](const std::vector<std::string>& order) {
        std::string out = "# quillkit review 1\n";
        for (const std::string& line : order) out += line;
        return out;
    };
    ReviewFile sorted;
    std::string error;
    ASSERT_TRUE(ParseReviewFile(text(lines), sorted, error)) << error;
    ASSERT_EQ(n, sorted.Records().size());
    std::vector<std::string> descending(lines.rbegin(), lines.rend()), shuffled(lines);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const std::vector<std::string>* order : {&descending, &shuffled}) {
        ReviewFile file;
        ASSERT_TRUE(ParseReviewFile(text(*order), file, error)) << error;
        EXPECT_EQ(Listed(sorted), Listed(file));
        EXPECT_EQ(ReviewFileText(sorted), ReviewFileText(file));
    }
    // A repeated entry stays an error, at the first line that repeats one,
    // wherever its twin stands.
    std::vector<std::string> repeated(shuffled);
    // Copies of keys 4 and 1234 are put in with another mark or source, at 1500 and then 900, so
    // each key now has two lines.
    repeated.insert(repeated.begin() + 1500, Line(4, "needs-review"));
    repeated.insert(repeated.begin() + 900, Line(1234));
    auto laterOf = [&](const std::string& line) {  // the line number of its second copy (line 1 is the header)
        std::vector<size_t> at;
        for (size_t k = 0; k < repeated.size(); ++k)
            if (repeated[k].substr(repeated[k].find('\t')) == line.substr(line.find('\t'))) at.push_back(k + 2);
        return at.at(1);
    };
    // The error must name the earlier of the two second copies.
    const size_t first = std::min(laterOf(Line(4)), laterOf(Line(1234)));
    repeated.push_back("nonsense\n");  // a later fault does not hide the repeat
    ReviewFile file;
    EXPECT_FALSE(ParseReviewFile(text(repeated), file, error));
    EXPECT_EQ(std::to_string(first) + ": ", error.substr(0, std::to_string(first).size() + 2)) << error;
    EXPECT_TRUE(file.Empty());
}

TEST(ReviewFileTest, MarksGatheredInAnyOrderEqualThoseSetOneByOne) {
    // The later mark of an entry replaces the earlier, as Set does.
    std::vector<ReviewRecord> records;
    std::mt19937 random(11);
    // 3000 records spread over 500 indices and 3 names repeat many entries, so which record counts
    // as the later one decides the result.
    for (int k = 0; k < 3000; ++k) {
        uint32_t index = random() % 500;
        records.push_back({random() % 2 ? ReviewMark::Reviewed : ReviewMark::NeedsReview, index,
                           "n" + std::to_string(random() % 3), u"s" + std::u16string(1, char16_t(u'a' + k % 26))});
    }
    for (int order = 0; order < 2; ++order) {
        if (order == 1) std::reverse(records.begin(), records.end());
        ReviewFile oneByOne;
        for (const ReviewRecord& r : records) oneByOne.Set(r.mark, r.index, r.name, r.source);
        // The gathering constructor must keep the last record of each entry in the vector, as Set
        // called in order does; reversing the vector checks both directions.
        ReviewFile gathered(records);
        EXPECT_EQ(Listed(oneByOne), Listed(gathered)) << order;
    }
    EXPECT_TRUE(ReviewFile(std::vector<ReviewRecord>()).Empty());
}

// ReviewFileText on sections writes a # table line with the size and a 16-digit lower-case hex
// hash before each section's records, and the column header once. RecordsForTable returns Matches
// with the marks of the section whose fingerprint equals the table's.
TEST(ReviewFileTest, AFileTiedToItsTableHoldsOnlyForThatTable) {
    FileFingerprint table{true, 178, 0x1c40eb2e2895df8full}, previous{true, 150, 0x00000000000000ffull};
    std::vector<ReviewSection> sections(2);
    sections[0].tagged = true;
    sections[0].table = table;
    sections[0].records.Set(ReviewMark::Reviewed, 2, "multi", u"eins");
    sections[0].records.Set(ReviewMark::NeedsReview, 3, "x", u"X");
    sections[1].tagged = true;
    sections[1].table = previous;
    sections[1].records.Set(ReviewMark::Reviewed, 3, "x", u"X");
    const std::string text = ReviewFileText(sections);
    EXPECT_EQ("# quillkit review 1\n# table 178 1c40eb2e2895df8f\n# state\tindex\tname\tsource\n"
              "reviewed\t2\tmulti\teins\nneeds-review\t3\tx\tX\n"
              "# table 150 00000000000000ff\nreviewed\t3\tx\tX\n",
              text);
    std::vector<ReviewSection> back;
    std::string error;
    ASSERT_TRUE(ParseReviewSections(text, back, error)) << error;
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(text, ReviewFileText(back));

    ReviewFile file;
    EXPECT_EQ(ReviewFit::Matches, RecordsForTable(back, table, file));
    EXPECT_EQ("reviewed 2 multi eins\nneeds-review 3 x X\n", Listed(file));
    EXPECT_EQ(ReviewFit::Matches, RecordsForTable(back, previous, file));
    EXPECT_EQ("reviewed 3 x X\n", Listed(file));
    // Another table (one byte more, or the same size and another hash): the
    // first section's marks, none of them trusted as reviewed.
    for (FileFingerprint other : {FileFingerprint{true, 179, table.hash}, FileFingerprint{true, 178, 1},
                                  FileFingerprint()}) {
        // For a fingerprint no section has, the default one included, the result is Foreign, and
        // the first section's marks all come back as needs-review.
        EXPECT_EQ(ReviewFit::Foreign, RecordsForTable(back, other, file));
        EXPECT_EQ("needs-review 2 multi eins\nneeds-review 3 x X\n", Listed(file));
    }
    // A file written before fingerprints: trusted for any table, as it was.
    ASSERT_TRUE(ParseReviewSections("# quillkit review 1\nreviewed\t1\ta\tA\n", back, error)) << error;
    // A file without table lines is Untagged, and its marks are returned unchanged.
    EXPECT_EQ(ReviewFit::Untagged, RecordsForTable(back, table, file));
    EXPECT_EQ("reviewed 1 a A\n", Listed(file));
    // One section alone reads as before through ParseReviewFile too.
    ASSERT_TRUE(ParseReviewFile(text, file, error)) << error;
    EXPECT_EQ("reviewed 2 multi eins\nneeds-review 3 x X\n", Listed(file));
}

// A table line needs a decimal size within 64 bits and exactly 16 lower-case hex digits, and it
// must come before any mark of its section. A repeat inside one section is still refused, and each
// failure also empties the sections vector passed in.
TEST(ReviewFileTest, BrokenTableLinesAreRefusedWithTheirLine) {
    const std::string head = "# quillkit review 1\n";
    struct Case {
        std::string data;
        std::string line;
    } cases[] = {
        {head + "# table 12 1c40eb2e2895df8\n", "2: "},    // 15 digits
        {head + "# table 12 1C40EB2E2895DF8F\n", "2: "},   // upper case
        {head + "# table -1 1c40eb2e2895df8f\n", "2: "},
        {head + "# table 99999999999999999999 1c40eb2e2895df8f\n", "2: "},  // over 64 bits
        {head + "# table  1c40eb2e2895df8f\n", "2: "},
        {head + "reviewed\t1\tx\tX\n# table 12 1c40eb2e2895df8f\n", "3: "},  // marks before it
        {head + "# table 12 1c40eb2e2895df8f\nreviewed\t1\tx\tX\nreviewed\t1\tx\tY\n", "4: "},
    };
    for (const Case& c : cases) {
        std::vector<ReviewSection> sections(1);
        std::string error;
        EXPECT_FALSE(ParseReviewSections(c.data, sections, error)) << c.data;
        EXPECT_EQ(c.line, error.substr(0, c.line.size())) << c.data << " -> " << error;
        EXPECT_TRUE(sections.empty()) << c.data;
    }
    // One entry in two sections is no repeat: each is another table's.
    std::vector<ReviewSection> sections;
    std::string error;
    EXPECT_TRUE(ParseReviewSections(head + "# table 12 1c40eb2e2895df8f\nreviewed\t1\tx\tX\n"
                                           "# table 13 1c40eb2e2895df8f\nneeds-review\t1\tx\tX\n",
                                    sections, error))
        << error;
    // Each table line starts a new section, so the two table lines give two sections.
    EXPECT_EQ(2u, sections.size());
}

// FingerprintHasher takes bytes in pieces, and Finish gives a fingerprint with exists set, the
// total size and the hash; none of these may depend on where the pieces were cut.
TEST(ReviewFileTest, TheFingerprintOfBytesDoesNotDependOnHowTheyAreCut) {
    std::string bytes;
    for (int k = 0; k < 1000; ++k) bytes += static_cast<char>(k * 37 % 256);
    FingerprintHasher whole;
    whole.Add(bytes.data(), bytes.size());
    const FileFingerprint expected = whole.Finish();
    EXPECT_TRUE(expected.exists);
    EXPECT_EQ(1000u, expected.size);
    // Pieces that end on a word, inside one, and of one byte each.
    for (size_t piece : {1, 3, 7, 8, 9, 16, 999}) {
        FingerprintHasher cut;
        // std::min cuts the last piece short, so piece sizes that do not divide 1000 cover a
        // partial tail.
        for (size_t at = 0; at < bytes.size(); at += piece)
            cut.Add(bytes.data() + at, std::min(piece, bytes.size() - at));
        EXPECT_EQ(expected, cut.Finish()) << piece;
    }
    // A zero byte more, or one byte changed, is another file.
    FingerprintHasher longer = whole;
    // One zero byte added to a copy of the hasher must change the hash itself, not only the size.
    longer.Add("", 1);
    EXPECT_NE(expected.hash, longer.Finish().hash);
    std::string changed = bytes;
    changed[500] ^= 1;
    FingerprintHasher other;
    other.Add(changed.data(), changed.size());
    EXPECT_NE(expected.hash, other.Finish().hash);
    // The values are fixed, the same on every platform: review files travel with their tables.
    FingerprintHasher fixed;
    fixed.Add("quillkit", 8);
    EXPECT_EQ(0x7eb24d83fa6805f1u, fixed.Finish().hash);
    EXPECT_EQ(0x8b4680fc7524341cu, FingerprintHasher().Finish().hash);
    EXPECT_EQ(0u, FingerprintHasher().Finish().size);
}

// The review file sits beside its translation: the same path with .review added.
TEST(ReviewFileTest, ItsPathIsBesideTheTranslation) {
    EXPECT_EQ("ja/ui.stf.review", ReviewFilePath("ja/ui.stf"));
}

}  // namespace

// Marks of kind New, notes and dismissals make the file version 2. Within an entry the lines come
// as mark, translator note (note), extracted note (comment), then dismiss; an entry without a mark
// still gets its other lines, as index 2 shows. Dismissed kinds are kept once each and sorted, so
// length, ascii-only, length gives ascii-only,length. Note texts are escaped like sources.
TEST(ReviewFileTest, NewMarksNotesAndDismissalsRoundTripInVersion2) {
    ReviewFile file;
    file.Set(ReviewMark::New, 7, "farewell", u"Goodbye.");
    file.SetNote(NoteKind::Translator, 7, "farewell", "短く\nボタンに出る\t(\\)");
    file.SetNote(NoteKind::Extracted, 7, "farewell", "Said by the innkeeper");
    file.Dismiss(7, "farewell", u"Goodbye.", "length");
    file.Dismiss(7, "farewell", u"Goodbye.", "ascii-only");
    file.Dismiss(7, "farewell", u"Goodbye.", "length");  // once
    file.SetNote(NoteKind::Translator, 2, "only_note", "x");
    file.Dismiss(9, "only_dismissed", u"S\tT", "placeholders");
    file.Set(ReviewMark::Reviewed, 9, "only_dismissed", u"S\tT");
    const std::string text = ReviewFileText(file);
    EXPECT_EQ("# quillkit review 2\n"
              "# state\tindex\tname\tsource\n"
              "note\t2\tonly_note\tx\n"
              "new\t7\tfarewell\tGoodbye.\n"
              "note\t7\tfarewell\t短く\\nボタンに出る\\t(\\\\)\n"
              "comment\t7\tfarewell\tSaid by the innkeeper\n"
              "dismiss\t7\tfarewell\tGoodbye.\tascii-only,length\n"
              "reviewed\t9\tonly_dismissed\tS\\tT\n"
              "dismiss\t9\tonly_dismissed\tS\\tT\tplaceholders\n",
              text);
    ReviewFile back;
    std::string error;
    ASSERT_TRUE(ParseReviewFile(text, back, error)) << error;
    EXPECT_EQ(text, ReviewFileText(back));
    ASSERT_NE(nullptr, back.Note(NoteKind::Translator, 7, "farewell"));
    EXPECT_EQ("短く\nボタンに出る\t(\\)", *back.Note(NoteKind::Translator, 7, "farewell"));
    // A note of one kind says nothing of the other: index 2 has a translator note only.
    EXPECT_EQ(nullptr, back.Note(NoteKind::Extracted, 2, "only_note"));

    // "new" holds only while the text is the filler: a translation clears it.
    EXPECT_TRUE(back.IsNew(7, "farewell", u"Goodbye."));
    EXPECT_FALSE(back.IsNew(7, "farewell", u"さようなら。"));
    EXPECT_FALSE(back.IsNew(9, "only_dismissed", u"S\tT"));  // reviewed, not new

    // A dismissal holds for its source; a changed source brings the kinds back.
    EXPECT_TRUE(back.IsDismissed(7, "farewell", u"Goodbye.", "length"));
    EXPECT_FALSE(back.IsDismissed(7, "farewell", u"Goodbye.", "empty"));
    EXPECT_FALSE(back.IsDismissed(7, "farewell", u"Good bye.", "length"));
    back.Dismiss(7, "farewell", u"Good bye.", "empty");  // for the new source: the old kinds go
    ASSERT_NE(nullptr, back.DismissedFor(7, "farewell", u"Good bye."));
    EXPECT_EQ(std::vector<std::string>{"empty"}, *back.DismissedFor(7, "farewell", u"Good bye."));
    // Undismiss reports whether the kind was there; removing the last kind removes the whole
    // dismissal, so DismissedFor returns null.
    EXPECT_TRUE(back.Undismiss(7, "farewell", "empty"));
    EXPECT_FALSE(back.Undismiss(7, "farewell", "empty"));
    EXPECT_EQ(nullptr, back.DismissedFor(7, "farewell", u"Good bye."));

    // An empty note drops it; with marks of the first kinds alone, version 1 again.
    back.SetNote(NoteKind::Translator, 2, "only_note", "");
    back.SetNote(NoteKind::Translator, 7, "farewell", "");
    back.SetNote(NoteKind::Extracted, 7, "farewell", "");
    back.Undismiss(9, "only_dismissed", "placeholders");
    // Remove drops farewell's New mark, the last record that needed version 2.
    back.Remove(7, "farewell");
    EXPECT_EQ("# quillkit review 1\n# state\tindex\tname\tsource\nreviewed\t9\tonly_dismissed\tS\\tT\n",
              ReviewFileText(back));
}

TEST(ReviewFileTest, Version2LinesInAnyOrderReadAsTheSortedFile) {
    // Every kind of line, shuffled: read in n log n like the marks, and the
    // lines of each entry come back together and in order.
    const size_t n = 3000;
    std::vector<std::string> lines;
    const char* kinds[] = {"new", "note", "comment", "dismiss"};
    // Line k has kind k % 4 and key k / 4: index k / 12 and name n(k / 4 % 3). So each key gets
    // one line of every kind, in the written order, and the k order is already the sorted file.
    for (size_t k = 0; k < n; ++k) {
        std::string key = std::to_string(k / 4 / 3) + "\tn" + std::to_string(k / 4 % 3) + "\t";
        std::string kind = kinds[k % 4];
        lines.push_back(kind + "\t" + key + "t" + std::to_string(k) + (kind == "dismiss" ? "\tlength\n" : "\n"));
    }
    std::vector<std::string> shuffled(lines);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
    auto text = [&](const std::vector<std::string>& order) {
        std::string out = "# quillkit review 2\n";
        for (const std::string& line : order) out += line;
        return out;
    };
    ReviewFile file;
    std::string error;
    ASSERT_TRUE(ParseReviewFile(text(shuffled), file, error)) << error;
    // 3000 lines make 750 marks, 1500 notes (note and comment together) and 750 dismissals.
    EXPECT_EQ(n / 4, file.Records().size());
    EXPECT_EQ(n / 2, file.Notes().size());
    EXPECT_EQ(n / 4, file.Dismissals().size());
    // The written file has the column header after the 20-character version line; erasing it
    // leaves exactly the text the sorted lines give.
    EXPECT_EQ(text(lines), ReviewFileText(file).erase(20, sizeof "# state\tindex\tname\tsource\n" - 1));
}

// Only reviewed is downgraded for a foreign table: New marks, notes and dismissals come through as
// they were.
TEST(ReviewFileTest, AForeignTableKeepsNewMarksNotesAndDismissals) {
    std::vector<ReviewSection> sections(1);
    sections[0].tagged = true;
    sections[0].table = FileFingerprint{true, 10, 0x1234};
    sections[0].records.Set(ReviewMark::Reviewed, 1, "a", u"A");
    sections[0].records.Set(ReviewMark::New, 2, "b", u"B");
    sections[0].records.SetNote(NoteKind::Translator, 2, "b", "memo");
    sections[0].records.Dismiss(1, "a", u"A", "length");
    std::vector<ReviewSection> back;
    std::string error;
    ASSERT_TRUE(ParseReviewSections(ReviewFileText(sections), back, error)) << error;
    ReviewFile file;
    EXPECT_EQ(ReviewFit::Foreign, RecordsForTable(back, FileFingerprint{true, 11, 0x1234}, file));
    EXPECT_EQ(ReviewMark::NeedsReview, file.Find(1, "a")->mark);  // a "reviewed" is not trusted
    EXPECT_TRUE(file.IsNew(2, "b", u"B"));
    ASSERT_NE(nullptr, file.Note(NoteKind::Translator, 2, "b"));
    EXPECT_TRUE(file.IsDismissed(1, "a", u"A", "length"));
}

// What a reader's unit leaves in the review file, against what the table
// being replaced was marked with.
TEST(UnitReviewTest, EachUnitLeavesTheMarkOfWhatTheTranslatorDid) {
    // The review file as it stood before the units came back: marks for several sources, a note,
    // and two dismissals, one of them for a source the unit no longer has.
    ReviewFile before;
    before.Set(ReviewMark::NeedsReview, 1, "changed", u"Old source");
    before.Set(ReviewMark::NeedsReview, 2, "cleared", u"Old source");
    before.Set(ReviewMark::New, 3, "translated", u"Source");
    before.Set(ReviewMark::New, 4, "kept_as_is", u"Source");
    before.Set(ReviewMark::Reviewed, 5, "confirmed", u"Source");
    before.Set(ReviewMark::Reviewed, 6, "confirmed_before", u"Old source");
    before.SetNote(NoteKind::Translator, 7, "plain", "old note");
    before.Dismiss(7, "plain", u"Source", "unchanged");
    before.Dismiss(8, "filled", u"Other source", "unchanged");  // for another source: gone
    // Every unit has the source "Source". fill and useFuzzy go to TextToKeep, which gives the text
    // kept for the unit, and record is what the new file must hold for the entry.
    struct Case {
        uint32_t index;
        const char* name;
        ReviewState state;
        const char16_t* target;
        bool fill, useFuzzy;
        const char* record;  // "mark source", or "" for none
    } cases[] = {
        {1, "changed", ReviewState::NeedsReview, u"訳", true, true, "needs-review Old source"},
        {2, "cleared", ReviewState::Translated, u"訳", true, true, "reviewed Source"},
        {3, "translated", ReviewState::Translated, u"訳", true, true, ""},
        {4, "kept_as_is", ReviewState::Translated, u"Source", true, true, "reviewed Source"},
        {5, "confirmed", ReviewState::Translated, u"訳", true, true, "reviewed Source"},
        {6, "confirmed_before", ReviewState::Translated, u"訳", true, true, "reviewed Source"},
        {7, "plain", ReviewState::Translated, u"訳", true, true, ""},
        {8, "filled", ReviewState::Untranslated, u"", true, true, "new Source"},
        {9, "fuzzy_filled", ReviewState::NeedsReview, u"訳", true, false, "new Source"},
        {10, "fuzzy_empty", ReviewState::NeedsReview, u"訳", false, false, ""},
        {11, "fuzzy_taken", ReviewState::NeedsReview, u"訳", false, true, "needs-review Source"},
        {12, "said_reviewed", ReviewState::Reviewed, u"訳", false, false, "reviewed Source"},
    };
    // UnitReview reads the earlier marks from before, and Take returns the file built from the
    // units added.
    UnitReview review(&before, false);
    for (const Case& c : cases) {
        Unit unit;
        unit.index = c.index;
        unit.name = c.name;
        unit.source = u"Source";
        unit.target = c.target;
        unit.state = c.state;
        review.Add(unit, TextToKeep(unit, c.fill, c.useFuzzy));
    }
    ReviewFile after = review.Take();
    // The cases show that a unit still needing review keeps its old needs-review mark and old
    // source. A translated unit whose entry had a mark becomes reviewed for Source, except after a
    // New mark with a target now unlike the source, which leaves no record. An untranslated unit
    // filled with the source is new, and a fuzzy unit is needs-review only when its text is used.
    for (const Case& c : cases) {
        const ReviewRecord* record = after.Find(c.index, c.name);
        std::string got = record ? std::string(ReviewMarkName(record->mark)) + " " + std::string(record->source.begin(),
                                                                                             record->source.end())
                                 : "";
        EXPECT_EQ(c.record, got) << c.name;
    }
    // The format carries no notes: the old ones stay; dismissals for the source stay.
    ASSERT_NE(nullptr, after.Note(NoteKind::Translator, 7, "plain"));
    EXPECT_TRUE(after.IsDismissed(7, "plain", u"Source", "unchanged"));
    // Only the dismissal for the unit's current source survives; entry 8's was for "Other source".
    EXPECT_EQ(1u, after.Dismissals().size());

    // A format that carries notes: the unit's, and none where it has none.
    UnitReview carried(&before, true);
    Unit unit;
    unit.index = 7;
    unit.name = "plain";
    unit.source = u"Source";
    unit.target = u"訳";
    unit.comment = "new note";
    // The unit's comment becomes its translator note, replacing "old note".
    carried.Add(unit, unit.target);
    ReviewFile withNotes = carried.Take();
    ASSERT_NE(nullptr, withNotes.Note(NoteKind::Translator, 7, "plain"));
    EXPECT_EQ("new note", *withNotes.Note(NoteKind::Translator, 7, "plain"));
}

// Entry 2's translation still equals its source and carries a New mark, so the plan treats it as
// untranslated: status New, no translation (-1) and no suggestion. Entry 3 also has a New mark,
// but its translation differs from the source, so it is kept, which gives kept 2 and added 1.
TEST(UnitReviewTest, AnEntryStillHoldingMergesFillerIsPlannedAndBuiltAsUntranslated) {
    UnicodeTable fresh, translation;
    ASSERT_TRUE(fresh.Append(1, "kept", u"Hello") && fresh.Append(2, "filled", u"Goodbye.") &&
                fresh.Append(3, "translated_since", u"Yes"));
    ASSERT_TRUE(translation.Append(1, "kept", u"こんにちは") && translation.Append(2, "filled", u"Goodbye.") &&
                translation.Append(3, "translated_since", u"はい"));
    ReviewFile review;
    review.Set(ReviewMark::New, 2, "filled", u"Goodbye.");
    review.Set(ReviewMark::New, 3, "translated_since", u"Yes");
    review.SetNote(NoteKind::Translator, 2, "filled", "said at the inn");
    UpdatePlan plan;
    // There is no OLD here: nullptr takes its place.
    ASSERT_TRUE(PlanUpdate(fresh, translation, nullptr, review, {}, true, plan));
    EXPECT_EQ(UpdateStatus::Kept, plan.entries[0].status);
    EXPECT_EQ(UpdateStatus::New, plan.entries[1].status);
    EXPECT_EQ(-1, plan.entries[1].translation);
    EXPECT_FALSE(plan.Detail(1).suggested);  // the filler is no translation to offer
    EXPECT_EQ(UpdateStatus::Kept, plan.entries[2].status);  // the mark went with the filler
    EXPECT_EQ(2u, plan.kept);
    EXPECT_EQ(1u, plan.added);

    std::vector<Unit> units;
    std::vector<std::string> notes;
    // BuildUnits turns the filler entry into an untranslated unit with an empty target, and its
    // translator note becomes the unit's comment.
    ASSERT_TRUE(BuildUnits(fresh, &translation, units, notes, &review));
    EXPECT_EQ(ReviewState::Untranslated, units[1].state);
    EXPECT_TRUE(units[1].target.empty());
    EXPECT_EQ("said at the inn", std::string(units[1].comment));
    EXPECT_EQ(ReviewState::Translated, units[2].state);
    EXPECT_EQ(u"はい", units[2].target);
}

