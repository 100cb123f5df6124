#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "quillkit/formats/format.h"
#include "quillkit/xml_reading.h"

namespace {

// Each element's local name with its namespace.
struct Collector : XmlHandler {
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
            std::string xml = inAttribute ? "<r a=\"" + escaped + "\"/>" : "<r>" + escaped + "</r>";
            struct : XmlHandler {
                std::string value;
                bool Start(std::string_view, const char** attributes, size_t, std::string&) override {
                    if (const char* a = XmlAttribute(attributes, "a")) value = a;
                    return true;
                }
                bool End(std::string_view, size_t, std::string&) override { return true; }
                void Text(std::string_view t) override { value.append(t); }
            } handler;
            std::string error;
            ASSERT_TRUE(ParseXml(xml, handler, error)) << c.shown << ": " << error;
            EXPECT_EQ(c.shown, handler.value) << c.shown << (inAttribute ? " in an attribute" : "");
        }
    }
}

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
        auto widen = [](const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); };
        EXPECT_EQ(widen(c.wantSource), units[0].first) << what;
        EXPECT_EQ(widen(c.wantTarget), units[0].second) << what;
    }
}

}  // namespace
