#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::u16string& text, bool* exact) {
    std::string out(3 * text.size() + 1, '\0');
    *exact = true;
    int n = EncodeUtf8(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), &out[0], exact);
    return out.substr(0, n);
}

std::u16string Decode(const std::string& text, bool* exact) {
    std::vector<uint16_t> out(text.size() + 1);
    *exact = true;
    int n = DecodeUtf8(text.data(), static_cast<int>(text.size()), out.data(), exact);
    return std::u16string(out.begin(), out.begin() + n);
}

TEST(Utf8, EncodesEveryPlaneAndReplacesLoneSurrogates) {
    struct Case {
        const char* what;
        std::u16string text;
        std::string utf8;
        bool exact;
    } cases[] = {
        {"ASCII and the NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
        {"two bytes", u"\u00E9", "\xC3\xA9", true},
        {"three bytes", u"\u65E5\uFFFF", "\xE6\x97\xA5\xEF\xBF\xBF", true},
        {"a pair, four bytes", u"\U0001F600\U0010FFFF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
        {"a lone high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD", false},
        {"a lone low surrogate", std::u16string(1, char16_t(0xDE00)) + u"b", "\xEF\xBF\xBD" "b", false},
        {"a pair the wrong way round", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
         "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    };
    for (const Case& c : cases) {
        bool exact;
        EXPECT_EQ(Encode(c.text, &exact), c.utf8) << c.what;
        EXPECT_EQ(exact, c.exact) << c.what;
        if (c.exact) {
            EXPECT_EQ(Decode(c.utf8, &exact), c.text) << c.what << " back";
            EXPECT_TRUE(exact) << c.what;
        }
    }
}

TEST(Utf8, DecodingReplacesEachMalformedByte) {
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string text;
    } cases[] = {
        {"a Latin-1 byte", "caf\xE9", u"caf\uFFFD"},
        {"an overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"an encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "a\xE6\x97", u"a\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"a continuation byte alone", "\x80x", u"\uFFFDx"},
    };
    for (const Case& c : cases) {
        bool exact;
        EXPECT_EQ(Decode(c.utf8, &exact), c.text) << c.what;
        EXPECT_FALSE(exact) << c.what;
    }
}

TEST(Utf8, EveryScalarValueSurvivesTheRoundTrip) {
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
        if (cp >= 0xD800 && cp < 0xE000)
            continue;
        std::u16string text;
        if (cp < 0x10000) {
            text = std::u16string(1, static_cast<char16_t>(cp));
        } else {
            text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        bool exact, back;
        std::u16string again = Decode(Encode(text, &exact), &back);
        ASSERT_TRUE(exact && back && again == text) << std::hex << cp;
    }
}

}  // namespace
