#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quillkit/checks.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> KindsOf(std::u16string_view source, std::u16string_view translation) {
    std::vector<CheckProblem> problems;
    int count = CheckTranslation(source, translation, problems);
    EXPECT_EQ(static_cast<size_t>(count), problems.size());
    std::vector<std::string> kinds;
    for (const CheckProblem& p : problems) kinds.push_back(CheckKindName(p.kind));
    return kinds;
}

using Kinds = std::vector<std::string>;

TEST(ChecksTest, EachProblemAndWhatIsNone) {
    struct Case {
        std::u16string source, translation;
        Kinds kinds;
    } cases[] = {
        {u"plain", u"\u5E73\u6587", {}},
        {u"a<br>b", u"a\r\nb", {"line-break-style"}},  // as many breaks, of the other style
        {u"a<br>b", u"a<BR>b", {}},
        {u"a<br>b", u"ab", {"line-breaks"}},
        {u"a\nb\rc", u"a\r\nb\r\nc", {}},
        {u"a<Br>b", u"ab", {}},  // not a tag the writer turns into a line break
        {u"%s has %d", u"%s \u306F %d", {}},
        {u"%s has %d", u"%d \u306F %s", {"printf"}},  // the arguments come in order
        {u"%1$s has %2$d", u"%2$d \u306F %1$s", {}},
        {u"%s", u"%ls", {"printf"}},
        {u"%1$s and %2$s", u"%1$s \u3068", {"printf"}},  // a numbered one lost, not moved
        {u"%1$s and %1$s", u"%1$s", {}},                 // a repeat of the same argument
        {u"100%% %s", u"%s 100%%", {}},                  // "%%" beside "%s" is a percent sign
        {u"100%%s", u"100%s", {"printf"}},               // "%%s" is no placeholder; "%s" is
        {u"{0} {1}", u"{1} {0}", {}},
        {u"{0} {1}", u"{0}", {"placeholders"}},
        {u"100% sure", u"100%\u78BA\u5B9F", {}},
        {u"50%% off %5.2f", u"%5.2f 50%%", {}},
        {u"{0} and {name}", u"{name} \u3068 {0}", {}},
        {u"{0} and {name}", u"{0} \u3068 {nom}", {"placeholders"}},
        {u"{{literal}} {0:N2}", u"{0:N2}", {}},
        {u"text", u"", {"empty"}},
        {u"", u"", {}},
        {u" x", u"x", {"leading-space"}},
        {u"x", u"\u3000x", {"leading-space"}},
        {u"x ", u"x ", {}},
        {u"x", u"x\t", {"trailing-space", "tabs"}},
        {u"x", u"\u00E9", {"code-page"}},
        {u"a<br>%s", u" b \U0001F600", {"line-breaks", "printf", "leading-space", "code-page"}},
        // Each kind's twins: what is fine beside what is not.
        {u"a<br>%s{0} ", u"", {"empty"}},  // an empty translation says it all
        {u"", u"x", {}},
        {u"a\rb", u"a\nb", {"line-break-style"}},  // as many breaks, of another form
        {u"a\r\nb", u"a\n\nb", {"line-breaks", "line-break-style"}},
        {u"%2$s %1$s", u"%1$s %2$s", {}},
        {u"%2$s %1$s", u"%1$s", {"printf"}},
        {u"%1$s", u"%1$s %1$s", {}},
        {u"%d%% off %s", u"%s %d%%", {"printf"}},
        {u"%d%% off %s", u"%d%% %s", {}},
        {u"%d%% off %s", u"%d%% \u5F15", {"printf"}},
        {u"%%s", u"%%s", {}},
        {u"%%s", u"%s", {"printf"}},
        {u"{0}", u"{0}{0}", {}},
        {u"{0}", u"{{0}}", {"placeholders"}},
        {u"x\u3000", u"x", {"trailing-space"}},
        {u"x", u"\u3042", {}},
        {u"a", u"a\0"s, {"nul"}},
        {u"a\0b"s, u"ab", {}},
        {u"a", u"\0"s, {"nul"}},
    };
    for (const Case& c : cases) {
        std::string label(c.source.begin(), c.source.end());
        EXPECT_EQ(c.kinds, KindsOf(c.source, c.translation)) << label;
    }
}

// The one table: every kind has its own name, and --help lists each.
TEST(ChecksTest, EveryKindIsNamedOnceAndListedInTheHelp) {
    std::vector<std::string> names;
    const std::string help = CheckKindsHelp();
    size_t runOn = 0;  // descriptions that go on to a second line
    for (const CheckKindInfo& info : CheckKinds()) {
        EXPECT_EQ(0, std::count(names.begin(), names.end(), info.name)) << info.name;
        names.push_back(info.name);
        EXPECT_EQ(info.name, std::string(CheckKindName(info.kind)));
        EXPECT_NE(std::string::npos, help.find("  " + std::string(info.name) + " ")) << info.name;
        runOn += static_cast<size_t>(std::count(info.help, info.help + strlen(info.help), '\n'));
    }
    EXPECT_EQ(names.size() + runOn, static_cast<size_t>(std::count(help.begin(), help.end(), '\n')));
}

TEST(ChecksTest, PiecesAreFoundWhereTheyStand) {
    EXPECT_EQ(3, CountLineBreaks(u"a\r\nb\nc<br>"));
    EXPECT_EQ(4, CountLineBreaks(u"<br><BR>\r\r\n"));  // one right after another
    EXPECT_EQ((std::vector<std::u16string>{u"%-08.3lf", u"%*d", u"%3$s"}), PrintfPlaceholders(u"%-08.3lf %*d %3$s %%"));
    EXPECT_EQ((std::vector<std::u16string>{u"%0-5d", u"%0+3i", u"%'0#x"}), PrintfPlaceholders(u"%0-5d %0+3i %'0#x"));
    EXPECT_EQ((std::vector<std::u16string>{u"{0}", u"{x_1,5}"}), BracePlaceholders(u"{x_1,5} {0} {0} {{0}} { }"));
    std::vector<CheckProblem> problems;
    CheckTranslation(u"a<br>b", u"ab", problems);
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ("原文 1、訳 0", problems[0].detail);
    problems.clear();
    CheckTranslation(u"x", u"ab\0"s, problems);
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ("3 文字目に U+0000 があります", problems[0].detail);
}

}  // namespace
