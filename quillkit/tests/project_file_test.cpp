/*
 * Checks the project file that sets limits per entry name. ParseProjectFile reads sections headed
 * by a name pattern with the keys max-chars, max-bytes, max-lines and skip, and on failure reports
 * the line and a message. LimitsFor merges, in file order, every section whose pattern matches a
 * name, and NameMatches is the pattern test itself. CharacterCount, CodePageBytes and LineCount
 * measure a text, and CheckLimits turns merged limits into problems, filtered by a mask of kinds.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "quillkit/checks/project_file.h"

namespace {

// The check kinds the parser is told to accept in skip lines; any other word is refused.
bool IsKind(std::string_view kind) { return kind == "unchanged" || kind == "length-ratio" || kind == "urls"; }

TEST(ProjectFileTest, SectionsApplyInOrder) {
    // The text mixes a UTF-8 byte-order mark, CRLF and LF line ends, whole-line comments with #
    // and ;, a trailing # comment, and spaces around = and commas, all of which must parse.
    const char* text =
        "\xEF\xBB\xBF# limits of the screens\r\n"
        "[*]\r\n"
        "skip = urls\r\n"
        "\r\n"
        "[btn_*]\n"
        "  max-chars = 8   # a button\n"
        "max-bytes=16\n"
        "; a comment\n"
        "max-lines = 1\n"
        "skip = unchanged ,length-ratio\n"
        "[btn_ok]\n"
        "max-chars = 4\n"
        "skip = unchanged\n";
    ProjectFile project;
    int line = 0;
    std::string error;
    ASSERT_TRUE(ParseProjectFile(text, IsKind, project, line, error)) << line << ": " << error;
    ASSERT_EQ(3u, project.sections.size());
    // Section lines are 1-based lines of the text: [btn_*] stands on the fifth.
    EXPECT_EQ(5, project.sections[1].line);

    // btn_ok matches all three sections. A later value wins (max-chars 4 over 8), and keys a later
    // section leaves out come from earlier ones. Skip lists add up in order without repeats: urls,
    // then unchanged and length-ratio, with btn_ok's second unchanged not added again.
    NameLimits ok = project.LimitsFor("btn_ok");
    EXPECT_EQ(4, ok.maxChars);  // the later section's limit
    EXPECT_EQ(16, ok.maxBytes);
    EXPECT_EQ(1, ok.maxLines);
    EXPECT_EQ((std::vector<std::string>{"urls", "unchanged", "length-ratio"}), ok.skip);

    // title matches only [*]: no limits, and only urls is skipped.
    NameLimits other = project.LimitsFor("title");
    EXPECT_FALSE(other.HasLimits());
    EXPECT_TRUE(other.Skips("urls"));
    EXPECT_FALSE(other.Skips("unchanged"));

    // Parsing into the same project again clears the earlier sections; empty text gives none.
    ASSERT_TRUE(ParseProjectFile("", IsKind, project, line, error));
    EXPECT_TRUE(project.sections.empty());
}

// Each broken text must fail, set line to the 1-based line at fault and give a message containing
// the fragment. Numbers must lie between 0 and 999999999, and a key may appear once per section. A
// pattern seen twice is refused at its second header, the fourth line, with the earlier line
// named.
TEST(ProjectFileTest, BrokenInputIsNamedWithItsLine) {
    struct Case {
        const char* text;
        int line;
        const char* message;  // a piece of it
    } cases[] = {
        {"max-chars = 8\n", 1, "最初の [名前のパターン] より前"},
        {"[a]\nmax-chars = eight\n", 2, "max-chars には 0 から 999999999"},
        {"[a]\nmax-chars = -1\n", 2, "max-chars には"},
        {"[a]\nmax-chars = 1000000000\n", 2, "max-chars には"},
        {"[a]\nmax-chars =\n", 2, "max-chars には"},
        {"[a]\nmax-lines = 2\nmax-lines = 3\n", 3, "2 度"},
        {"[a]\nwidth = 3\n", 2, "知らないキーです: “width”"},
        {"[a]\nskip = unchanged, typo\n", 2, "知らない検査の種類です: “typo”"},
        {"[a]\nskip = unchanged,\n", 2, "skip の検査の種類が空です"},
        {"[a]\njust words\n", 2, "読めない行です"},
        {"[a\n", 1, "節の見出し"},
        {"[]\n", 1, "名前のパターンが空です"},
        {"[a]\n[b]\n\n[a]\n", 4, "1 行目にも"},
        {"[\xC3\xA9]\n", 1, "コード ページ 932"},
        {"[a]\nskip = \xFF\n", 2, "UTF-8"},
    };
    for (const Case& c : cases) {
        ProjectFile project;
        int line = 0;
        std::string error;
        EXPECT_FALSE(ParseProjectFile(c.text, IsKind, project, line, error)) << c.text;
        EXPECT_EQ(c.line, line) << c.text;
        EXPECT_NE(std::string::npos, error.find(c.message)) << c.text << " -> " << error;
    }
}

// A star takes any run, the empty one included, and is retried after a false start. A question
// mark takes one character, a lead byte with its trail byte counting as one, and a match never
// begins or ends inside such a pair. Case counts, and an empty pattern matches only the empty
// name.
TEST(ProjectFileTest, NamesMatchTheirGlob) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"btn_*", "btn_ok", true},
        {"btn_*", "btn_", true},
        {"btn_*", "xbtn_ok", false},
        {"*_title", "menu_title", true},
        {"*_title", "menu_title2", false},
        {"a*b*c", "aXXbYYbc", true},   // the star comes back after a false start
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "acb", false},
        {"?", "a", true},
        {"?", "\x83\x41", true},         // one double-byte character
        {"??", "\x83\x41", false},
        {"\x83?", "\x83\x41", false},    // a lead byte does not match alone
        {"*\x41", "\x83\x41", false},    // nor does a trail byte
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"BTN", "btn", false},           // names keep their case
    };
    for (const Case& c : cases) EXPECT_EQ(c.matches, NameMatches(c.pattern, c.name)) << c.pattern << " " << c.name;
}

TEST(ProjectFileTest, LimitsMeasureWhatTheScreenHolds) {
    // Line breaks are not characters and a surrogate pair is one, so "a", the pair and the last
    // character make 3. In bytes, a, b, CR and LF take one each and the two kana take two each: 8.
    EXPECT_EQ(3, CharacterCount(u"a\r\n\U0001F600\u3042"));
    EXPECT_EQ(8, CodePageBytes(u"ab\u3042\r\n\u30A2"));
    EXPECT_EQ(5, CodePageBytes(u"hello"));
    // counted a character at a time, each one's answer kept: what the whole
    // conversion gives, for what it cannot hold too
    std::u16string every;
    // Every 13th code point from 0x80 to the end of the basic plane, surrogates left out, so that
    // many single characters go through the conversion.
    for (char32_t c = 0x80; c < 0x10000; c += 13)
        if (c < 0xD800 || c > 0xDFFF) every += static_cast<char16_t>(c);
    const std::u16string texts[] = {
        u"caf\u00E9 \uFF71\uFF9F \u3000\u2460\u301C\uFF5E",  // best fit, half-width kana, NEC and IBM rows
        u"\U0001F600 and \U00020B9F",                       // pairs
        std::u16string(u"a\xD800b\xDC00", 4),               // halves alone
        every, every,                                        // the second time from what was kept
    };
    for (const std::u16string& text : texts) {
        // PlatformWideToAnsi with no buffer returns the number of bytes the whole text would need;
        // CodePageBytes must give the same for each text, lone surrogates included.
        int whole = PlatformWideToAnsi(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()),
                                       nullptr, 0);
        EXPECT_EQ(whole, CodePageBytes(text)) << text.size();
    }
    // Both CRLF and <br> start a new line, so a, b and c make 3; an empty text has no line at all.
    EXPECT_EQ(0, LineCount(u""));
    EXPECT_EQ(3, LineCount(u"a\r\nb<br>c"));

    NameLimits limits;
    limits.maxChars = 4;
    limits.maxBytes = 8;
    limits.maxLines = 1;
    struct Case {
        std::u16string text;
        std::vector<std::string> kinds;
    } cases[] = {
        {u"はいはい", {}},                          // 4 characters, 8 bytes: both limits exactly
        {u"はいはいは", {"max-chars", "max-bytes"}},
        {u"abcdefgh", {"max-chars"}},
        {u"はい\r\nはい", {"max-bytes", "max-lines"}},  // the line break is no character, but 2 bytes
        {u"ab\r\ncd", {"max-lines"}},                 // more units than the limit, 4 characters all the same
        {u"\U0001F600\U0001F600\U0001F600\U0001F600", {}},  // 8 units, measured: 4 characters, at most 8 bytes
        {u"", {}},
    };
    // Problems come out in the order chars, bytes, lines, and a text exactly at a limit raises
    // none.
    for (const Case& c : cases) {
        std::vector<CheckProblem> problems;
        CheckLimits(limits, c.text, problems);
        std::vector<std::string> kinds;
        for (const CheckProblem& p : problems) kinds.push_back(CheckKindName(p.kind));
        EXPECT_EQ(c.kinds, kinds) << c.text.size();
    }
    std::vector<CheckProblem> problems;
    // The last argument is a mask of the kinds to check: with max-chars alone there is one
    // problem, whose detail gives the count and the limit.
    CheckLimits(limits, u"はいはいは", problems, KindBit(CheckKind::MaxChars));
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ("文字数 5 (上限 4)", problems[0].detail);
    EXPECT_EQ("上限: 4 文字、8 バイト、1 行", DescribeLimits(limits));
    // A NameLimits with nothing set is described as an empty string.
    EXPECT_EQ("", DescribeLimits(NameLimits()));
    limits.skip = {"numbers", "max-lines"};
    // KindsFor removes the skip list's kinds from the mask it is given.
    EXPECT_EQ(kAllKinds & ~KindBit(CheckKind::Numbers) & ~KindBit(CheckKind::MaxLines), KindsFor(limits, kAllKinds));
}

}  // namespace
