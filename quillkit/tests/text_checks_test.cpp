#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "quillkit/checks.h"
#include "quillkit/checks/consistency.h"
#include "quillkit/serve/entry_problems.h"
#include "quillkit/text_forms.h"

namespace {

struct Case {
    std::u16string source, translation;
    bool reported;
};

// Runs one check of the shared table over its cases.
void ExpectCases(const char* kind, const std::vector<Case>& cases) {
    const CheckKindInfo* check = FindCheckKind(kind);
    ASSERT_NE(nullptr, check) << kind;
    ASSERT_NE(nullptr, check->check) << kind;
    for (const Case& c : cases) {
        std::vector<CheckProblem> problems;
        check->check(CheckInput(c.source, c.translation), problems);
        std::string detail = problems.empty() ? "" : problems[0].detail;
        EXPECT_EQ(c.reported, !problems.empty())
            << kind << ": " << ToUtf8(c.source) << " | " << ToUtf8(c.translation) << " | " << detail;
        for (const CheckProblem& problem : problems) {
            EXPECT_EQ(check->kind, problem.kind);
            EXPECT_NE("", problem.detail);
        }
    }
}

TEST(TextChecksTest, Unchanged) {
    ExpectCases("unchanged", {
        {u"Start game", u"Start game", true},
        {u"Start game", u"ゲーム開始", false},
        {u"100", u"100", false},                       // a number only
        {u"%s: %d", u"%s: %d", false},                 // placeholders only
        {u"{name} <b>{0}</b>", u"{name} <b>{0}</b>", false},
        {u"https://example.com/help", u"https://example.com/help", false},
        {u"A", u"A", false},                           // a single letter (a grade, a key)
        {u"OK", u"OK", true},
        {u"", u"", false},
    });
}

TEST(TextChecksTest, Numbers) {
    ExpectCases("numbers", {
        {u"Costs 100 gold", u"100ゴールド必要", false},
        {u"Costs 100 gold", u"1000ゴールド必要", true},
        {u"Costs 100 gold", u"ゴールドが必要", true},
        {u"3 of 10", u"10個中3個", false},              // another order
        {u"1,000 points", u"1000ポイント", false},
        {u"1,000 points", u"１０００ポイント", false},  // full-width digits
        {u"Version 1.10", u"バージョン1.1", true},
        {u"Code 0012", u"コード12", true},
        {u"100% sure", u"100%確実", false},
        {u"%1$s has %2$d", u"%2$d 個の %1$s", false},  // placeholders are not numbers
        {u"<font size=2>x</font> {0}", u"<font size=2>x</font> {0}", false},
        {u"Wave 1. 2 left", u"ウェーブ1。残り2", false},
        {u"", u"", false},
    });
    EXPECT_EQ((std::vector<std::u16string>{u"1000", u"2.5", u"12", u"3"}), NumbersIn(u"1,000 2.5 １２ 3."));
}

TEST(TextChecksTest, Markup) {
    ExpectCases("markup", {
        {u"<b>Warning</b>: hot", u"<b>警告</b>：熱い", false},
        {u"<b>Warning</b>", u"警告", true},                        // lost
        {u"<b>Warning</b>", u"<b>警告", true},                     // half lost
        {u"<b>Warning</b>", u"</b>警告<b>", true},                 // kept but not balanced
        {u"Warning", u"<i>警告</i>", true},                        // added
        {u"[color=red]Hot[/color]", u"[color=red]熱い[/color]", false},
        {u"[color=red]Hot[/color]", u"[color=blue]熱い[/color]", true},
        {u"[b]a[/b] [i]b[/i]", u"[i]b[/i]と[b]a[/b]", false},     // tags may move as pairs
        {u"Press [Enter]", u"[決定]を押す", false},                // a key's name, not a tag
        {u"a<br>b", u"a\r\nb", false},                             // line breaks are not tags here
        {u"1 < 2 > 0", u"1 < 2 > 0", false},
        {u"<img src=a.png/> ok", u"<img src=a.png/> 了解", false},
    });
    EXPECT_EQ((std::vector<std::u16string>{u"<b>", u"[color=red]", u"[/color]", u"</b>"}),
              MarkupTagsIn(u"<b>[color=red]x[/color]<br></b> [Enter]"));
}

TEST(TextChecksTest, Brackets) {
    ExpectCases("brackets", {
        {u"Level (max)", u"レベル（最大）", false},
        {u"Level (max)", u"レベル（最大)", false},      // half- and full-width alike
        {u"Level (max)", u"レベル（最大", true},
        {u"Level (max)", u"レベル最大)", true},
        {u"\"Hi\" [x]", u"「やあ」【x】", false},
        {u"\"Hi\"", u"「やあ", true},
        {u"(a [b)]", u"(a [b)]", false},                 // the source is unbalanced too
        {u"a (b [c] d)", u"a (b [c) d]", true},          // crossed
        {u"1) Start", u"1) 開始", false},
    });
}

TEST(TextChecksTest, EndPunctuation) {
    ExpectCases("end-punctuation", {
        {u"Saved.", u"保存しました。", false},
        {u"Saved.", u"保存しました", true},             // the full stop lost
        {u"Quit?", u"終了しますか？", false},
        {u"Quit?", u"終了しますか?", false},
        {u"Quit?", u"終了しますか。", true},             // the question mark lost
        {u"Loading...", u"読み込み中…", false},          // "..." and "…" are one mark
        {u"Loading…", u"読み込み中...", false},
        {u"Loading...", u"読み込み中。", true},
        {u"Name:", u"名前：", false},
        {u"Really?!", u"本当？！", false},
        {u"He said \"Hi.\"", u"彼は「やあ。」", false},   // closing quotes are skipped
        {u"<b>Done.</b>", u"<b>完了。</b>", false},       // so are closing tags
        {u"[color=red]Done![/color] ", u"[color=red]完了！[/color]", false},
        {u"100% sure", u"100%確実", false},
        {u"{b} and {a}", u"{b}と{a}", false},
        {u"Start", u"開始！", true},
    });
}

TEST(TextChecksTest, StartPunctuation) {
    ExpectCases("start-punctuation", {
        {u"...and then", u"…そして", false},
        {u"...and then", u"そして", true},               // a leading "..." lost
        {u"\"...what?\"", u"「…何？」", false},
        {u"<i>...later</i>", u"<i>……後で</i>", false},
        {u"- Item", u"－ 項目", false},
        {u"Item", u"・項目", false},
        {u"{0} left", u"残り{0}", false},
    });
}

TEST(TextChecksTest, DoubledWord) {
    ExpectCases("doubled-word", {
        {u"Open the door", u"Open the the door", true},
        {u"Open the door", u"Open The the door", true},
        {u"Bye bye!", u"Bye bye!", false},                 // the source doubles it too
        {u"Open the door", u"扉を開ける", false},
        {u"that that", u"that, that", false},               // punctuation between
        {u"x", u"はい はい", true},
        {u"a1 a", u"a1 a", false},
    });
}

TEST(TextChecksTest, Urls) {
    ExpectCases("urls", {
        {u"See https://example.com/help.", u"https://example.com/help を参照。", false},
        {u"See https://example.com/help.", u"https://example.com/hlep を参照。", true},
        {u"See https://example.com/help.", u"ヘルプを参照。", true},
        {u"Visit www.example.com now", u"今すぐwww.example.comへ", false},  // ends at the Japanese
        {u"Mail support@example.com", u"support@example.comへメール", false},
        {u"Mail support@example.com", u"suport@example.comへメール", true},
        {u"Mail support@example.com", u"support@example.co.jpへメール", true},
        {u"@everyone hi", u"@everyone やあ", false},        // not an address
        {u"Ratio 1:2", u"比 1:2", false},
    });
    EXPECT_EQ((std::vector<std::u16string>{u"http://a.example/x?y=1", u"me@b.example.org"}),
              UrlsIn(u"(http://a.example/x?y=1), me@b.example.org."));
}

TEST(TextChecksTest, TabsAndSpaces) {
    ExpectCases("tabs", {
        {u"Name\tValue", u"名前\t値", false},
        {u"Name\tValue", u"名前 値", true},
        {u"Name", u"名前\t", true},
    });
    ExpectCases("double-space", {
        {u"One two", u"One  two", true},
        {u"One two", u"一 二", false},
        {u"A.  B.", u"A.  B.", false},                  // the source has it too
        {u"x", u"  先頭と末尾  ", false},                // leading and trailing are other checks'
        {u"x", u"a  b  c", true},
    });
}

TEST(TextChecksTest, SentenceCount) {
    ExpectCases("sentence-count", {
        {u"Saved. Restart to apply. Bye.", u"保存しました。再起動で反映されます。さようなら。", false},
        {u"Saved. Restart to apply. Bye.", u"保存し、再起動で反映されます。", true},
        {u"Saved.", u"保存しました", false},
        {u"Wait... What?", u"待って…何？", false},       // an ellipsis trails off inside a sentence
        {u"Use e.g. this one.", u"例えばこれを使う。", false},
        {u"Version 1.5 is out.", u"バージョン1.5が出た。", false},
        {u"Hi! Bye?", u"やあ！またね？", false},
        {u"\"Run.\" He ran.", u"「走れ。」彼は走った。", false},
        {u"", u"", false},
        // a side without words: nothing to count (a lone U+0000 is the nul kind's)
        {u"x", std::u16string(1, u'\0'), false},
        {u"Yes. Go!", u"！", false},
        {u"...", u"はい。いいえ。", false},
    });
    EXPECT_EQ(0, SentenceCount(u"..."));
    EXPECT_EQ(2, SentenceCount(u"A. B"));
    EXPECT_EQ(1, SentenceCount(u"Line one\r\nline two"));
}

// Game texts with their markup, both sides counted the same way: a mark
// before a closing tag, "<br>" or a line break ends a sentence as one
// before a space does; the tags themselves are no words.
TEST(TextChecksTest, SentencesAroundMarkupAndBreaks) {
    struct Counted {
        std::u16string source, translation;
        int sourceSentences, translationSentences;
    } cases[] = {
        {u"[color=yellow]Level up![/color] You are now level %d.", u"[color=yellow]レベルアップ！[/color]レベル%dになった。", 2, 2},
        {u"%s!<br>You have been defeated.", u"%s！<br>あなたは倒された。", 2, 2},
        {u"%s!<br>%s?", u"%s！<br>%s？", 2, 2},  // a placeholder is a word
        {u"<b>Warning!</b> Saving overwrites your file.", u"<b>警告！</b>保存するとファイルが上書きされます。", 2, 2},
        {u"<b>Warning!</b>", u"<b>警告！</b>", 1, 1},
        {u"Quest complete!\nReturn to the guild.", u"クエスト完了！\nギルドに戻ろう。", 2, 2},
        {u"Gold: %d.<br>Items: %d.", u"ゴールド: %d。<br>アイテム: %d。", 2, 2},
        {u"Gold: %d.<br>Items: %d.", u"ゴールド: %d<br>アイテム: %d", 2, 1},  // the marks lost
        {u"Done.<br/>next step", u"完了。<br/>次の手順", 2, 2},  // a break ends it before lower case too
        {u"Done. \r\nnext step", u"完了。 \r\n次の手順", 2, 2},
        {u"Wait...<br>Who are you?", u"待って…<br>誰だ？", 1, 1},  // an ellipsis does not end one
        {u"<i>Hmm...</i> Fine.", u"<i>うーん…</i>いいだろう。", 1, 1},
        {u"Press [Enter] to continue.", u"[Enter] で続ける。", 1, 1},  // prose in brackets
        {u"[b]Note.[/b] Items drop on death.", u"[b]注意。[/b]死ぬとアイテムを落とす。", 2, 2},
        {u"Got it![color=red]Cursed![/color]", u"手に入れた！[color=red]呪われている！[/color]", 2, 2},
        {u"Use [b]e.g.[/b] this.", u"[b]例えば[/b]これを使う。", 1, 1},
        {u"Hi. [i]bye[/i]", u"やあ。[i]またね[/i]", 1, 2},  // lower case goes on, as after a space
        {u"[b]Ready![/b] go", u"[b]準備完了！[/b]行け", 1, 2},
        {u"[color=yellow][/color]", u"[color=yellow][/color]", 0, 0},  // tags alone have no words
    };
    for (const Counted& c : cases) {
        EXPECT_EQ(c.sourceSentences, SentenceCount(c.source)) << ToUtf8(c.source);
        EXPECT_EQ(c.translationSentences, SentenceCount(c.translation)) << ToUtf8(c.translation);
        std::vector<CheckProblem> problems;
        FindCheckKind("sentence-count")->check(CheckInput(c.source, c.translation), problems);
        EXPECT_EQ(c.sourceSentences != c.translationSentences, !problems.empty()) << ToUtf8(c.source);
    }
}

TEST(TextChecksTest, LineBreakStyle) {
    ExpectCases("line-break-style", {
        {u"One\r\nTwo", u"一<br>二", true},
        {u"One\r\nTwo", u"一<BR />二", true},
        {u"One\r\nTwo", u"一\r\n二", false},
        {u"One<br>Two", u"一\r\n二", true},
        {u"One<br>Two", u"一<br>二", false},
        {u"One two", u"一<br>二", false},                 // no breaks in the source: line-breaks' case
        {u"<b>bold</b>", u"<b>太字</b>", false},
        // the control breaks' forms: a spreadsheet's LF for CR LF, and the others
        {u"One\r\nTwo", u"一\n二", true},
        {u"One\r\nTwo\r\nThree", u"一\r\n二\n三", true},    // one of two
        {u"One\nTwo", u"一\r\n二", true},
        {u"One\r\nTwo", u"一\r二", true},                       // a lone CR
        {u"One\nTwo", u"一\r二", true},
        {u"One\rTwo", u"一\r二", false},
        {u"One\nTwo", u"一\n二", false},
        {u"One\r\nTwo\nThree", u"一\n二\n三", false},        // the source mixes forms: none is its own
        {u"One two", u"一\n二", false},                           // no breaks in the source: line-breaks' case
        {u"One\r\nTwo", u"一二", false},
    });
    std::string detail;
    ASSERT_TRUE(CheckLineBreakStyle(TextPair(u"a\r\nb", u"a\nb\rc"), detail));
    EXPECT_EQ("原文の改行は CR LF、訳には LF、CR があります", detail);
}

TEST(TextChecksTest, LengthRatio) {
    ExpectCases("length-ratio", {
        {u"No", u"いいえ", false},                         // the slack
        {u"Back", u"前の画面に戻る", false},               // 14 columns, limit 18
        {u"Back", u"前の画面に戻ります", false},           // 18 columns: the limit itself passes
        {u"Back", u"前の画面に戻りますか", true},          // 20
        {u"Attack", u"攻撃する攻撃する攻撃する", true},     // 24 > 22
        {u"Attack", u"攻撃する攻撃する攻撃", false},        // 20
        {u"", u"とても長い訳のテキストです", false},       // the empty source is another check's
        {u"Line\r\nnext", u"行\r\n次", false},
    });
    EXPECT_EQ(18, DisplayWidth(u"前の画面に戻ります"));
    EXPECT_EQ(4, DisplayWidth(u"ｱa\r\n\U0001F600"));  // a pair is one wide character
}

TEST(TextChecksTest, EveryKindOnceWithADescription) {
    std::set<std::string> names;
    for (const CheckKindInfo& info : CheckKinds()) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_EQ(&info, FindCheckKind(info.name));
        EXPECT_NE(std::string(), info.help);
    }
    // a clean pair of texts passes every check: no false alarm in common prose
    std::vector<CheckProblem> problems;
    CheckTranslation(u"Are you sure? You will lose 100 gold.", u"よろしいですか？100ゴールドを失います。", problems);
    for (const CheckProblem& problem : problems) ADD_FAILURE() << CheckKindName(problem.kind) << ": " << problem.detail;

    CheckKindSet kinds = 0;
    std::string bad;
    EXPECT_TRUE(ParseCheckKinds("numbers,urls", kinds, bad));
    EXPECT_EQ(KindBit(CheckKind::Numbers) | KindBit(CheckKind::Urls), kinds);
    EXPECT_FALSE(ParseCheckKinds("numbers,,urls", kinds, bad));
    EXPECT_EQ("", bad);
    EXPECT_FALSE(ParseCheckKinds("number", kinds, bad));
    EXPECT_EQ("number", bad);
    problems.clear();
    CheckTranslation(u"Saved 3.", u"保存した", problems, KindBit(CheckKind::Numbers));
    ASSERT_EQ(1u, problems.size());  // only the kinds asked for
    EXPECT_EQ(CheckKind::Numbers, problems[0].kind);
}

TEST(TextChecksTest, TheWorkbenchShowsTheKindsOfCheck) {
    std::u16string_view source = u"Saved 3 files.";
    std::u16string_view translation = u"保存した";
    std::vector<CheckProblem> problems;
    CheckTranslation(source, translation, problems);
    std::vector<std::string> expected;
    for (const CheckProblem& p : problems) expected.push_back(std::string(CheckKindName(p.kind)) + ": " + p.detail);
    EXPECT_EQ(2u, expected.size());  // numbers, end-punctuation
    EXPECT_EQ(expected, EntryProblems(&source, true, translation));
    // without a source a text is not checked against itself: only the code page counts
    EXPECT_EQ(std::vector<std::string>{}, EntryProblems(nullptr, false, u"Start game. Again"));
    ASSERT_EQ(1u, EntryProblems(nullptr, false, u"caf\u00E9").size());
    EXPECT_EQ(0u, EntryProblems(nullptr, false, u"caf\u00E9")[0].find("code-page: "));
}

// Each finding as "position: detail", in order.
std::vector<std::string> InconsistentLines(const std::vector<TranslatedText>& texts) {
    std::vector<std::string> lines;
    for (const Inconsistency& found : FindInconsistent(texts))
        lines.push_back(std::to_string(found.position) + ": " + found.detail);
    return lines;
}

std::vector<TranslatedText> Repeated(size_t count, TranslatedText text) { return std::vector<TranslatedText>(count, text); }

std::vector<TranslatedText> Joined(std::vector<std::vector<TranslatedText>> parts) {
    std::vector<TranslatedText> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The odd ones out of each group, once each, with the size of the group.
TEST(TextChecksTest, InconsistentReportsWhoDisagreesWithTheGroup) {
    using Lines = std::vector<std::string>;
    const TranslatedText attack{u"Attack", u"攻撃"}, attackOther{u"Attack", u"アタック"};
    struct {
        const char* what;
        std::vector<TranslatedText> texts;
        Lines expected;
    } cases[] = {
        {"twenty-one of one source, one of them odd",
         Joined({Repeated(7, attack), {attackOther}, Repeated(13, attack)}),
         {"7: 同じ原文に別の訳: “攻撃” (同じ原文の 21 件中 20 件がこの訳)"}},
        {"the odd one first", Joined({{attackOther}, Repeated(20, attack)}),
         {"0: 同じ原文に別の訳: “攻撃” (同じ原文の 21 件中 20 件がこの訳)"}},
        {"two ways, no majority", {attack, attackOther},
         {"0: 同じ原文に別の訳: “アタック” (同じ原文の 2 件に 2 通りの訳、多数の訳なし)",
          "1: 同じ原文に別の訳: “攻撃” (同じ原文の 2 件に 2 通りの訳、多数の訳なし)"}},
        {"a tie of two and two", {attack, attackOther, attackOther, attack},
         {"0: 同じ原文に別の訳: “アタック” (同じ原文の 4 件に 2 通りの訳、多数の訳なし)",
          "1: 同じ原文に別の訳: “攻撃” (同じ原文の 4 件に 2 通りの訳、多数の訳なし)",
          "2: 同じ原文に別の訳: “攻撃” (同じ原文の 4 件に 2 通りの訳、多数の訳なし)",
          "3: 同じ原文に別の訳: “アタック” (同じ原文の 4 件に 2 通りの訳、多数の訳なし)"}},
        {"the translation more have than any other", {attackOther, attack, {u"Attack", u"攻める"}, attack},
         {"0: 同じ原文に別の訳: “攻撃” (同じ原文の 4 件中 2 件がこの訳)",
          "2: 同じ原文に別の訳: “攻撃” (同じ原文の 4 件中 2 件がこの訳)"}},
        {"one translation of sources that are one but for case and mark",
         {{u"Defend", u"防御"}, {u"Guard", u"防御"}, {u" defend.", u"防御"}},
         {"1: 同じ訳の別の原文: “Defend” (同じ訳の 3 件中 2 件がこの原文)"}},
        {"one entry in two groups", {attack, attackOther, {u"Charge", u"アタック"}},
         {"0: 同じ原文に別の訳: “アタック” (同じ原文の 2 件に 2 通りの訳、多数の訳なし)",
          "1: 同じ原文に別の訳: “攻撃” (同じ原文の 2 件に 2 通りの訳、多数の訳なし)",
          "1: 同じ訳の別の原文: “Charge” (同じ訳の 2 件に 2 通りの原文、多数の原文なし)",
          "2: 同じ訳の別の原文: “Attack” (同じ訳の 2 件に 2 通りの原文、多数の原文なし)"}},
        {"agreeing ones, untranslated and empty ones",
         {{u"Save", u"保存"}, {u"save.", u"保存"}, {u"Retry", u"Retry"}, {u"Back", u"Retry"}, {u"Quit", u""},
          {u"Exit", u""}, attack, attack},
         {}},
        {"nothing", {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, InconsistentLines(c.texts)) << c.what;
        // hashed entry by entry and the two sides looked at on two threads: the same
        ComparedTexts compared;
        for (size_t i = 0; i < c.texts.size(); ++i) compared.Add(i, c.texts[i]);
        Lines sideBySide;
        for (const Inconsistency& found : FindInconsistent(compared, [&](size_t i) { return c.texts[i]; }, true))
            sideBySide.push_back(std::to_string(found.position) + ": " + found.detail);
        EXPECT_EQ(c.expected, sideBySide) << c.what;
    }
    ComparedTexts compared;
    for (const TranslatedText& text : {attack, TranslatedText{u"Retry", u"Retry"}, TranslatedText{u"Quit", u""}, attack})
        compared.Add(compared.positions.size() * 3, text);
    EXPECT_EQ((std::vector<uint32_t>{0, 3}), std::vector<uint32_t>(compared.positions.begin(), compared.positions.end()));
}

// What the workbench relies on: an entry's findings are those of its two
// groups alone, whatever else the texts given hold.
TEST(TextChecksTest, InconsistentOfAnEntryNeedsOnlyItsGroups) {
    const std::u16string sources[] = {u"Attack", u"attack.", u"Guard", u"Run", u"Open"};
    const std::u16string translations[] = {u"攻撃", u"アタック", u"防御", u"逃げる", u"開く", u"攻める"};
    std::vector<TranslatedText> texts;
    uint32_t seed = 12345;
    for (int i = 0; i < 120; ++i) {
        seed = seed * 1103515245u + 12345u;
        texts.push_back({sources[(seed >> 16) % 5], translations[(seed >> 8) % (i % 3 == 0 ? 6 : 2)]});
    }
    std::map<size_t, std::vector<std::string>> whole;
    for (const Inconsistency& found : FindInconsistent(texts)) whole[found.position].push_back(found.detail);
    ASSERT_GT(whole.size(), 10u);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::vector<TranslatedText> groups;
        size_t at = 0;
        for (size_t j = 0; j < texts.size(); ++j) {
            if (j == i) at = groups.size();
            if (texts[j].source == texts[i].source || texts[j].translation == texts[i].translation)
                groups.push_back(texts[j]);
        }
        std::vector<std::string> alone;
        for (const Inconsistency& found : FindInconsistent(groups))
            if (found.position == at) alone.push_back(found.detail);
        EXPECT_EQ(whole[i], alone) << i;
    }
}

// The check kept up to date edit by edit says what the whole check says of
// the texts after each edit, and names exactly the entries whose findings
// the edit changed: over empty translations, texts kept as their source,
// sources that count as one ("Save", "save."), majorities that move and
// ties that form and break, in groups large and small.
TEST(TextChecksTest, InconsistentKeptUpToDateIsTheWholeCheck) {
    const std::u16string sources[] = {u"Save", u"save.", u"Load", u"Exit", u""};
    const std::u16string translations[] = {u"", u"保存", u"セーブ", u"読込", u"Save", u"終了", u"保管"};
    uint32_t seed = 2024;
    auto next = [&](uint32_t below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % below;
    };
    for (size_t count : {1u, 2u, 7u, 40u}) {
        std::vector<std::u16string> source(count), translation(count);
        for (size_t i = 0; i < count; ++i) {
            // a large group of one source, most of it empty at first
            source[i] = i % 4 ? sources[0] : sources[next(5)];
            translation[i] = next(3) ? u"" : translations[next(7)];
        }
        auto textAt = [&](size_t i) { return TranslatedText{source[i], translation[i]}; };
        auto whole = [&] {
            std::vector<TranslatedText> texts;
            for (size_t i = 0; i < count; ++i) texts.push_back(textAt(i));
            std::map<size_t, std::vector<std::string>> found;
            for (const Inconsistency& problem : FindInconsistent(texts)) found[problem.position].push_back(problem.detail);
            return found;
        };
        InconsistencyIndex index;
        index.Reset(textAt);
        for (size_t i = 0; i < count; ++i) index.Add(i, textAt(i));
        index.Report();
        auto kept = [&] {
            std::map<size_t, std::vector<std::string>> found;
            for (size_t i = 0; i < count; ++i)
                if (!index.Details(i).empty()) found[i] = index.Details(i);
            return found;
        };
        auto before = whole();
        ASSERT_EQ(before, kept()) << count;
        for (int step = 0; step < 400; ++step) {
            const size_t i = next(static_cast<uint32_t>(count));
            const std::u16string was = translation[i];
            translation[i] = translations[next(7)];
            if (translation[i] == was) continue;
            std::vector<size_t> changed;
            index.Change(i, {source[i], was}, textAt(i), changed);
            auto after = whole();
            ASSERT_EQ(after, kept()) << count << " entries, step " << step;
            std::vector<size_t> expected;
            for (size_t j = 0; j < count; ++j)
                if ((before.count(j) ? before[j] : std::vector<std::string>()) !=
                    (after.count(j) ? after[j] : std::vector<std::string>()))
                    expected.push_back(j);
            ASSERT_EQ(expected, changed) << count << " entries, step " << step;
            before = std::move(after);
        }
    }
}

}  // namespace
