/*
 * Tests the XML side of the exchange formats. AppendXmlEscaped output must parse back through
 * ParseXml to the text itself or to a visible backslash escape, and ParseXml must resolve
 * namespace prefixes per scope. ReadTmxUnits must pick the tuvs whose language tags are closest to
 * those asked. The XLIFF and TMX writers must number inline codes alike in source and target, and
 * read back to the exact texts. The XLIFF reader must derive review state, target and notes from
 * what an editing tool leaves. Small handlers record what the parser reports so that each test
 * compares it with a table of cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quillkit/formats/format.h"
#include "quillkit/xml_reading.h"

namespace {

// Each element's local name with its namespace.
struct Collector : XmlHandler {
    // One pair per element in document order: the name given to Start and the handler's
    // elementNamespace at that moment.
    std::vector<std::pair<std::string, std::string>> elements;
    bool Start(std::string_view name, const char**, size_t, std::string&) override {
        elements.emplace_back(std::string(name), std::string(elementNamespace));
        return true;
    }
    bool End(std::string_view, size_t, std::string&) override { return true; }
    void Text(std::string_view) override {}
};

TEST(XmlWritingTest, EveryTextIsWellFormedWithAVisibleEscapeForWhatXmlCannotCarry) {
    struct Case {
        std::string utf8, shown;
    } cases[] = {
        {"a&<>\"b", "a&<>\"b"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {std::string("nul\0.", 5), "nul\\u0000."},
        {"\x01\x1F\x7F", "\\u0001\\u001F\x7F"},                     // DEL is XML's
        {"\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD", "\\uFFFE\\uFFFF\xEF\xBF\xBD"},
        {"\xED\xA0\x80|\xED\xBF\xBF", "\\uD800|\\uDFFF"},           // lone surrogates as ToUtf8 gives them
        {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},
        {"\xC3\xA9\xE3\x81\x82", "\xC3\xA9\xE3\x81\x82"},
        {"\xFF\xC0\xAF\xF5\x80", "\\xFF\\xC0\\xAF\\xF5\\x80"},     // no UTF-8, overlong
        {"\xE0\x80\xAF\xF0\x80\x80\xAF", "\\xE0\\x80\\xAF\\xF0\\x80\\x80\\xAF"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},              // past U+10FFFF
        // A sequence cut short by the end of the text, or by the next one.
        {"end\xE3\x81", "end\\xE3\\x81"},
        {"end\xC3", "end\\xC3"},
        {"\xE3\x81\xE3\x81\x82", "\\xE3\\x81\xE3\x81\x82"},
    };
    for (const Case& c : cases) {
        for (bool inAttribute : {false, true}) {
            std::string escaped;
            AppendXmlEscaped(c.utf8, inAttribute, escaped);
            // The same escaped string must serve both as element content and inside a
            // double-quoted attribute.
            std::string xml = inAttribute ? "<r a=\"" + escaped + "\"/>" : "<r>" + escaped + "</r>";
            struct : XmlHandler {
                std::string value;
                bool Start(std::string_view, const char** attributes, size_t, std::string&) override {
                    // In attribute form the value is taken at Start; in content form it is
                    // gathered by Text below.
                    if (const char* a = XmlAttribute(attributes, "a")) value = a;
                    return true;
                }
                bool End(std::string_view, size_t, std::string&) override { return true; }
                // Appended rather than assigned, so the value holds however many Text calls the
                // content arrives in.
                void Text(std::string_view t) override { value.append(t); }
            } handler;
            std::string error;
            ASSERT_TRUE(ParseXml(xml, handler, error)) << c.shown << ": " << error;
            EXPECT_EQ(c.shown, handler.value) << c.shown << (inAttribute ? " in an attribute" : "");
        }
    }
}

// The inner xmlns:x on b rebinds x only within b, so the first c is in urn:y and the c after b is
// back in urn:x. xmlns='' unbinds the default for d, while e keeps urn:d since xml:lang is no
// binding. The unbound prefix q gives f an empty namespace without failing the parse.
TEST(XmlReadingTest, EachElementHasTheNamespaceItsPrefixIsBoundToThere) {
    Collector handler;
    std::string error;
    ASSERT_TRUE(ParseXml("<x:a xmlns='urn:d' xmlns:x='urn:x'><b xmlns:x='urn:y'><x:c/></b><x:c/><d xmlns=''/>"
                         "<e xml:lang='en'/><q:f/></x:a>",
                         handler, error))
        << error;
    std::vector<std::pair<std::string, std::string>> expected = {
        {"a", "urn:x"}, {"b", "urn:d"}, {"c", "urn:y"}, {"c", "urn:x"}, {"d", ""}, {"e", "urn:d"}, {"f", ""}};
    EXPECT_EQ(expected, handler.elements);
}

// The table fixes the order of preference: the same tag, compared without case, before the bare
// language, before a sibling region. Among equals the first tuv wins. A different language ("jav")
// or "*all*" matches nothing, and a unit lacking either side yields no unit at all.
TEST(TmxReadingTest, TheTuvsClosestToTheLanguagesAskedAreTheUnit) {
    struct Case {
        const char* source;
        const char* target;
        std::vector<const char*> tuvs;  // the languages of a unit's tuvs, in order; the text is the language
        const char* wantSource;         // null: no unit
        const char* wantTarget;
    } cases[] = {
        {"en", "ja", {"en", "ja"}, "en", "ja"},
        {"en-US", "ja", {"en", "ja"}, "en", "ja"},
        {"EN-us", "JA", {"en-US", "ja"}, "en-US", "ja"},
        {"en-US", "ja", {"en-GB", "ja"}, "en-GB", "ja"},                 // only a sibling region
        {"en-US", "ja", {"en-GB", "en", "ja"}, "en", "ja"},              // the language before a sibling
        {"en-US", "ja", {"en", "en-us", "ja"}, "en-us", "ja"},           // the same tag before all
        {"en", "ja", {"en-GB", "en-US", "ja"}, "en-GB", "ja"},           // of equals, the first
        {"en", "ja-JP", {"ja", "en"}, "en", "ja"},
        {"fr", "de", {"en", "ja"}, nullptr, nullptr},
        {"en", "ja", {"en", "jav"}, nullptr, nullptr},                   // another language, not a region
        {"en", "ja", {"en", "*all*"}, nullptr, nullptr},
        {"en", "ja", {"en"}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::string data = "<tmx version=\"1.4\"><header srclang=\"*all*\"/><body><tu tuid=\"t\">";
        // Each seg's text is its own language tag, so the unit read back shows which tuv was
        // chosen on each side.
        for (const char* lang : c.tuvs) data += std::string("<tuv xml:lang=\"") + lang + "\"><seg>" + lang + "</seg></tuv>";
        data += "</tu></body></tmx>";
        std::vector<std::pair<std::u16string, std::u16string>> units;
        UnitSink sink = [&](const Unit& unit, std::string&) {
            units.emplace_back(std::u16string(unit.source), std::u16string(unit.target));
            return true;
        };
        std::string error;
        ASSERT_TRUE(ReadTmxUnits(data, c.source, c.target, sink, error)) << error;
        std::string what = std::string(c.source) + " to " + c.target + " in " + data;
        if (!c.wantSource) {
            EXPECT_TRUE(units.empty()) << what;
            continue;
        }
        ASSERT_EQ(1u, units.size()) << what;
        // A byte-by-byte widening that holds only for the ASCII tags of the table.
        auto widen = [](const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); };
        EXPECT_EQ(widen(c.wantSource), units[0].first) << what;
        EXPECT_EQ(widen(c.wantTarget), units[0].second) << what;
    }
}

// The codes of each text of a unit as written, "ph2:%1$s bpt1:<b> ept1:</b> x3"
// (element, number, content), the texts in order of <source> and <target>
// of the trans-unit or tuv (an <alt-trans>'s as well, after them).
struct CodeLister : XmlHandler {
    // One list per source, target or seg element, in document order, each a space-separated list
    // of codes.
    std::vector<std::string> texts;
    // The code being built: element name, number, optional rid, then its content.
    std::string code;
    // Nonzero between a code's Start and End, so that Text appends the code's content and ignores
    // text outside codes.
    int inCode = 0;
    bool Start(std::string_view name, const char** attributes, size_t, std::string&) override {
        // Each text element starts a new list; other elements that are no code are passed over.
        if (name == "source" || name == "target" || name == "seg") {
            texts.emplace_back();
            return true;
        }
        if (name != "ph" && name != "bpt" && name != "ept" && name != "x" && name != "it") return true;
        const char* number = XmlAttribute(attributes, "id");
        // Without an id the number comes from x for ph and from i for the other code elements.
        if (!number) number = XmlAttribute(attributes, name == "ph" ? "x" : "i");
        const char* rid = XmlAttribute(attributes, "rid");
        code = std::string(name) + (number ? number : "?");
        if (rid && std::string(rid) != number) code += "(rid " + std::string(rid) + ")";
        // Only x gets no colon, so an x code lists as "x1".
        if (name != "x") code += ":";
        inCode = 1;
        return true;
    }
    bool End(std::string_view name, size_t, std::string&) override {
        if (inCode && (name == "ph" || name == "bpt" || name == "ept" || name == "x" || name == "it")) {
            // Codes in one text are separated by a single space, with none before the first.
            if (!texts.back().empty()) texts.back() += ' ';
            texts.back() += code;
            inCode = 0;
        }
        return true;
    }
    void Text(std::string_view text) override {
        if (inCode) code.append(text);
    }
};

// Converts the test's UTF-8 literals to UTF-16, trusting them to be valid. The lead byte gives the
// number of continuation bytes, whose low six bits are shifted in. For example, E3 81 AB gives 3,
// then 0xC1, then 0x306B.
std::u16string Widen(std::string_view utf8) {
    std::u16string text;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t value = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
        for (int k = 1; k <= extra; ++k) value = value << 6 | (utf8[i + k] & 0x3F);
        i += extra + 1;
        if (value >= 0x10000) {
            // A value past the BMP is split into a surrogate pair: U+1F600 less 0x10000 is 0xF600,
            // giving 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            text += static_cast<char16_t>(0xD800 + ((value - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            text += static_cast<char16_t>(value);
        }
    }
    return text;
}

// A whole document holding one unit, built by Begin, Append and End in that order into one string.
std::string WriteOne(UnitWriter& writer, const Unit& unit) {
    std::string out;
    writer.Begin("t.stf", out);
    writer.Append(unit, out);
    writer.End(out);
    return out;
}

// Codes are numbered in source order, and the target reuses the number of the same code, a
// repeated one pairing first with first. A code found only in the target gets a number past the
// source's: "a %s" against "%d a %s %s" gives ph2, ph1, ph3. Tags that pair and nest become
// bpt/ept, while unpaired, crossing or self-closing tags become ph. The check runs through both
// the XLIFF and the TMX writer, and reading each file back must give the source and target
// unchanged.
TEST(XmlCodesTest, EachCodeHasOneNumberInSourceAndTargetAndEveryTextComesBackExactly) {
    struct Case {
        const char* source;
        const char* target;
        const char* sourceCodes;
        const char* targetCodes;
    } cases[] = {
        // placeholders a translation reorders
        {"Deal %2$d damage to %1$s", "%1$sに%2$dのダメージ", "ph1:%2$d ph2:%1$s", "ph2:%1$s ph1:%2$d"},
        {"{0} of {name}", "{name}の{0}", "ph1:{0} ph2:{name}", "ph2:{name} ph1:{0}"},
        // a repeated code pairs first with first; one only in the target gets a number past the source's
        {"%s and %s, {0}", "{0}: %s、%s", "ph1:%s ph2:%s ph3:{0}", "ph3:{0} ph1:%s ph2:%s"},
        {"a %s", "%d a %s %s", "ph1:%s", "ph2:%d ph1:%s ph3:%s"},
        {"no code", "%s", "", "ph1:%s"},
        // tags that nest, in pairs the target may reorder
        {"<b>bold <i>both</i></b>", "<i>両方</i>と<b>太</b>", "bpt1:<b> bpt2:<i> ept2:</i> ept1:</b>",
         "bpt2:<i> ept2:</i> bpt1:<b> ept1:</b>"},
        {"[color=red]Red[/color] [b]bold[/b]", "[b]太[/b][color=red]赤[/color]",
         "bpt1:[color=red] ept1:[/color] bpt2:[b] ept2:[/b]", "bpt2:[b] ept2:[/b] bpt1:[color=red] ept1:[/color]"},
        {"<b>x</b> <b>y</b>", "<b>y</b><b>x</b>", "bpt1:<b> ept1:</b> bpt2:<b> ept2:</b>",
         "bpt1:<b> ept1:</b> bpt2:<b> ept2:</b>"},
        // a tag without its pair, crossing tags, tags that close themselves
        {"<b>open [/color] <br> <img src=x/>", "<br>[/color]<b>開", "ph1:<b> ph2:[/color] ph3:<br> ph4:<img src=x/>",
         "ph3:<br> ph2:[/color] ph1:<b>"},
        {"<b><i>x</b></i>", "<b><i>x</b></i>", "bpt1:<b> ph2:<i> ept1:</b> ph3:</i>",
         "bpt1:<b> ph2:<i> ept1:</b> ph3:</i>"},
        {"<b>x</b>", "<b>x", "bpt1:<b> ept1:</b>", "ph2:<b>"},
        // "[b]" is no "<b>"; the tag left open inside a pair is lone
        {"[b]x</b> <b>[/b]", "[b]x[/b]</b>", "bpt1:[b] ph2:</b> ph3:<b> ept1:[/b]", "bpt1:[b] ept1:[/b] ph2:</b>"},
        {"<b>a <i>b</b> c</i>", "<b>a <i>b</b> c</i>", "bpt1:<b> ph2:<i> ept1:</b> ph3:</i>",
         "bpt1:<b> ph2:<i> ept1:</b> ph3:</i>"},
        // a key name alone is prose; with its closing tag it is markup
        {"Press [Enter] [b]now[/b]", "[Enter] を[b]今[/b]", "bpt1:[b] ept1:[/b]", "bpt1:[b] ept1:[/b]"},
        {"[Enter]", "[Enter]", "", ""},
        // tags with line breaks and placeholders, and what XML escapes
        {"<color=#f00>Red\r\nline</color>\n", "<color=#f00>赤\r\n行</color>\n",
         "bpt1:<color=#f00> ph2:\r\n ept1:</color> ph3:\n", "bpt1:<color=#f00> ph2:\r\n ept1:</color> ph3:\n"},
        {"[color={0}]x[/color] %s", "%s [color={0}]x[/color]", "bpt1:[color={0}] ept1:[/color] ph2:%s",
         "ph2:%s bpt1:[color={0}] ept1:[/color]"},
        {"<a href=\"x&y\">link</a> & <", "<a href=\"x&y\">リンク</a> & <", "bpt1:<a href=\"x&y\"> ept1:</a>",
         "bpt1:<a href=\"x&y\"> ept1:</a>"},
        // a tag holding what XML cannot carry is no code; the character is
        {"<a \x01>", "<a \x01>", "x1", "x1"},
    };
    for (const Case& c : cases) {
        std::u16string source = Widen(c.source), target = Widen(c.target);
        Unit unit;
        unit.index = 1;
        unit.name = "n";
        unit.source = source;
        unit.target = target;
        for (bool xliff : {true, false}) {
            auto writer = xliff ? MakeXliffWriter("en", "ja") : MakeTmxWriter("en", "ja");
            std::string written = WriteOne(*writer, unit);
            std::string what = std::string(xliff ? "XLIFF" : "TMX") + " of " + c.source + " / " + c.target + ":\n" + written;
            CodeLister codes;
            std::string error;
            ASSERT_TRUE(ParseXml(written, codes, error)) << what << error;
            // Exactly two texts, as a unit without a previous source gets no alt-trans.
            ASSERT_EQ(2u, codes.texts.size()) << what;
            std::string sourceCodes = c.sourceCodes, targetCodes = c.targetCodes;
            if (!xliff) {  // TMX: a control character is an empty <ph>
                for (std::string* list : {&sourceCodes, &targetCodes})
                    if (*list == "x1") *list = "ph1:";
            }
            EXPECT_EQ(sourceCodes, codes.texts[0]) << what;
            EXPECT_EQ(targetCodes, codes.texts[1]) << what;
            std::vector<std::pair<std::u16string, std::u16string>> back;
            UnitSink sink = [&](const Unit& read, std::string&) {
                back.emplace_back(std::u16string(read.source), std::u16string(read.target));
                return true;
            };
            // TMX is read with the same language pair it was written with, so the written tuvs are
            // the ones chosen.
            ASSERT_TRUE(xliff ? kXliffFormat.read(written, sink, error) : ReadTmxUnits(written, "en", "ja", sink, error))
                << what << error;
            ASSERT_EQ(1u, back.size()) << what;
            EXPECT_TRUE(source == back[0].first && target == back[0].second) << what;
        }
    }
}

// Setting previousSource makes the XLIFF writer add an alt-trans. Its two texts, third and fourth
// in the listing, carry codes numbered against the old source rather than the new one.
TEST(XmlCodesTest, AChangedEntryCarriesItsOldSourceAsAnAltTransThatReadingNeverTakes) {
    std::u16string source = u"Deal %d damage to <b>%s</b>", old = u"Deal <b>%s</b> %d damage",
                   target = u"<b>%s</b>に%dのダメージ";
    Unit unit;
    unit.index = 7;
    unit.name = "hit";
    unit.source = source;
    unit.target = target;
    unit.previousSource = old;
    unit.state = ReviewState::NeedsReview;
    std::string written = WriteOne(*MakeXliffWriter("en", "ja"), unit);
    size_t alt = written.find("<alt-trans>");
    ASSERT_NE(std::string::npos, alt) << written;
    CodeLister codes;
    std::string error;
    ASSERT_TRUE(ParseXml(written, codes, error)) << error;
    // The old texts' codes are numbered against the old source.
    std::vector<std::string> expected = {"ph1:%d bpt2:<b> ph3:%s ept2:</b>", "bpt2:<b> ph3:%s ept2:</b> ph1:%d",
                                         "bpt1:<b> ph2:%s ept1:</b> ph3:%d", "bpt1:<b> ph2:%s ept1:</b> ph3:%d"};
    EXPECT_EQ(expected, codes.texts) << written;
    // Finds the old source itself written after the alt-trans opens, its tag turned into a bpt.
    EXPECT_NE(std::string::npos, written.find("Deal <bpt", alt)) << written;

    // What is read is the unit's own target, wherever an <alt-trans> stands
    // and whatever it holds; without a target of its own a unit has none.
    std::string head = "<xliff version=\"1.2\" xmlns=\"urn:oasis:names:tc:xliff:document:1.2\"><file><body>"
                       "<trans-unit id=\"1\" resname=\"a\">";
    std::string altTrans = "<alt-trans match-quality=\"90\"><source>Old</source><target state=\"translated\">古い"
                           "<ph id=\"1\">%s</ph></target></alt-trans>";
    struct Read {
        std::string data;
        std::u16string target;
        ReviewState state;
    } reads[] = {
        {written, target, ReviewState::NeedsReview},
        {head + "<source>New</source><target>新しい</target>" + altTrans + "</trans-unit></body></file></xliff>",
         u"新しい", ReviewState::Translated},
        {head + altTrans + "<source>New</source><target>新しい</target></trans-unit></body></file></xliff>", u"新しい",
         ReviewState::Translated},
        {head + "<source>New</source>" + altTrans + "</trans-unit></body></file></xliff>", u"",
         ReviewState::Untranslated},
    };
    // Whether the alt-trans comes before or after the unit's own texts, its target is never read.
    // A unit with only a source reads back with an empty target and Untranslated state, though the
    // alt-trans says translated.
    for (const Read& r : reads) {
        std::vector<std::pair<std::u16string, ReviewState>> back;
        UnitSink sink = [&](const Unit& read, std::string&) {
            back.emplace_back(std::u16string(read.target), read.state);
            return true;
        };
        ASSERT_TRUE(kXliffFormat.read(r.data, sink, error)) << r.data << error;
        ASSERT_EQ(1u, back.size()) << r.data;
        EXPECT_TRUE(r.target == back[0].first) << r.data;
        EXPECT_EQ(r.state, back[0].second) << r.data;
    }
}

// Each case writes a unit, optionally replaces the first occurrence of from with to, as a tool
// saving the file would, and reads it back. A unit to review becomes Reviewed once its target is
// edited or approved turns yes, but stays to review if the qk:written mark is lost. An
// untranslated unit is written with its source as the target and reads back Reviewed once its
// state or target changes. A translated unit that is edited stays Translated.
TEST(XmlReviewTest, AUnitWrittenToBeLookedAtComesBackReviewedOnceEditedOrConfirmed) {
    // (state written, its target, the source, an edit of the written file
    // as a tool saves it, the state and target read back)
    struct Case {
        const char* what;
        ReviewState state;
        std::u16string target, source;
        std::string from, to;
        ReviewState back;
        std::u16string backTarget;
    } cases[] = {
        {"to review, left", ReviewState::NeedsReview, u"扉を開ける", u"Close", "", "", ReviewState::NeedsReview, u"扉を開ける"},
        // A tool that edits the target and leaves the state.
        {"to review, edited", ReviewState::NeedsReview, u"扉を開ける", u"Close", ">扉を開ける<", ">扉を閉める<",
         ReviewState::Reviewed, u"扉を閉める"},
        {"to review, confirmed", ReviewState::NeedsReview, u"扉を開ける", u"Close", "approved=\"no\"",
         "approved=\"yes\"", ReviewState::Reviewed, u"扉を開ける"},
        // Without its mark (a tool that drops it) the state alone tells.
        {"to review, mark dropped", ReviewState::NeedsReview, u"扉を開ける", u"Close", "qk:written=", "qk:other=",
         ReviewState::NeedsReview, u"扉を開ける"},
        {"untranslated, left", ReviewState::Untranslated, u"", u"OK", "", "", ReviewState::Untranslated, u"OK"},
        {"untranslated, confirmed as it is", ReviewState::Untranslated, u"", u"OK", "state=\"new\"",
         "state=\"translated\"", ReviewState::Reviewed, u"OK"},
        {"untranslated, translated without a state", ReviewState::Untranslated, u"", u"OK", ">OK</target>",
         ">了解</target>", ReviewState::Reviewed, u"了解"},
        // A filler other than the source, left: still no translation.
        {"filled, left", ReviewState::Untranslated, u"Brand new", u"Brand new!", "", "", ReviewState::Untranslated,
         u"Brand new"},
        {"translated, edited", ReviewState::Translated, u"はい", u"Yes", ">はい<", ">ええ<", ReviewState::Translated,
         u"ええ"},
        {"reviewed, left", ReviewState::Reviewed, u"はい", u"Yes", "", "", ReviewState::Reviewed, u"はい"},
    };
    for (const Case& c : cases) {
        Unit unit;
        unit.index = 3;
        unit.name = "door";
        unit.source = c.source;
        unit.target = c.target;
        unit.state = c.state;
        unit.notes = "unchanged: 訳が原文と同じです";
        std::string written = WriteOne(*MakeXliffWriter("en", "ja"), unit);
        // An empty from reads the file exactly as written.
        if (!c.from.empty()) {
            size_t at = written.find(c.from);
            ASSERT_NE(std::string::npos, at) << c.what << written;
            written.replace(at, c.from.size(), c.to);
        }
        std::vector<std::pair<std::u16string, ReviewState>> back;
        std::string notes, error;
        UnitSink sink = [&](const Unit& read, std::string&) {
            back.emplace_back(std::u16string(read.target), read.state);
            notes = std::string(read.comment);
            return true;
        };
        ASSERT_TRUE(kXliffFormat.read(written, sink, error)) << c.what << error;
        ASSERT_EQ(1u, back.size()) << c.what;
        EXPECT_EQ(c.back, back[0].second) << c.what << "\n" << written;
        EXPECT_TRUE(c.backTarget == back[0].first) << c.what;
        EXPECT_EQ("", notes) << c.what;  // quillkit's own note is no translator's
    }
}

TEST(XmlReviewTest, TheTranslatorsNotesGoOutAndEveryNoteNotOursComesBack) {
    Unit unit;
    unit.index = 1;
    unit.name = "a";
    unit.source = u"Open";
    unit.target = u"開く";
    unit.notes = "length: 長すぎます";
    unit.comment = "ボタン <短く> & 太字";
    std::string written = WriteOne(*MakeXliffWriter("en", "ja"), unit);
    // The translator's comment goes out as a note from "translator", with its markup characters
    // escaped.
    EXPECT_NE(std::string::npos, written.find("<note from=\"translator\">ボタン &lt;短く&gt; &amp; 太字</note>")) << written;
    // A tool's note without "from" is the translator's too, after the first.
    size_t end = written.find("</trans-unit>");
    written.insert(end, "<note>二つ目\n行</note>");
    std::string notes, error;
    UnitSink sink = [&](const Unit& read, std::string&) {
        notes = std::string(read.comment);
        return true;
    };
    ASSERT_TRUE(kXliffFormat.read(written, sink, error)) << error;
    // Notes are joined with a newline, a newline inside a note is kept, and the unit.notes text
    // never comes back.
    EXPECT_EQ("ボタン <短く> & 太字\n二つ目\n行", notes);
}

}  // namespace
