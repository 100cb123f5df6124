#include <gtest/gtest.h>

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

TEST(TextChecksTest, InconsistentAcrossTheTable) {
    std::vector<TranslatedText> texts = {
        {u"Attack", u"攻撃"},      // 0
        {u"Defend", u"防御"},      // 1
        {u"Attack", u"アタック"},  // 2: the same source, another translation
        {u"Guard", u"防御"},       // 3: another source, the same translation
        {u"Save", u"保存"},        // 4
        {u"save.", u"保存"},       // 5: the same source in another case and with a mark
        {u"Retry", u"Retry"},      // 6: untranslated, not compared
        {u"Back", u"Retry"},       // 7
        {u"Quit", u""},            // 8
        {u"Exit", u""},            // 9
        {u"Attack", u"攻撃"},      // 10: agrees with 0, but 0 disagrees with 2
    };
    std::vector<size_t> positions;
    for (const Inconsistency& found : FindInconsistent(texts)) positions.push_back(found.position);
    EXPECT_EQ((std::vector<size_t>{0, 1, 2, 3, 10}), positions);
    std::vector<Inconsistency> found = FindInconsistent(texts);
    EXPECT_EQ("同じ原文に別の訳: “攻撃”", found[2].detail);
    EXPECT_EQ("同じ訳の別の原文: “Defend”", found[3].detail);
    EXPECT_TRUE(FindInconsistent({}).empty());
    // hashed entry by entry and the two sides looked at on two threads: the same
    ComparedTexts compared;
    for (size_t i = 0; i < texts.size(); ++i) compared.Add(i, texts[i]);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7, 10}), std::vector<uint32_t>(compared.positions.begin(),
                                                                                   compared.positions.end()));
    std::vector<Inconsistency> sideBySide = FindInconsistent(compared, [&](size_t i) { return texts[i]; }, true);
    ASSERT_EQ(found.size(), sideBySide.size());
    for (size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k].position, sideBySide[k].position);
        EXPECT_EQ(found[k].detail, sideBySide[k].detail);
    }
}

}  // namespace
