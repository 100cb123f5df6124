#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "quillkit/formats/format.h"
#include "quillkit/text_forms.h"

namespace {

TEST(TextFormsTest, EveryCodeUnitAndPairComesBackFromUtf8) {
    for (uint32_t unit = 0; unit < 0x10000; ++unit) {
        std::u16string text = {u'a', static_cast<char16_t>(unit), u'z'};
        std::u16string back;
        ASSERT_TRUE(FromUtf8(ToUtf8(text), back)) << unit;
        ASSERT_TRUE(back == text) << unit;
    }
    for (uint32_t high = 0xD800; high < 0xDC00; high += 0x3F) {
        std::u16string pair = {static_cast<char16_t>(high), u'\xDC05'};
        std::string utf8 = ToUtf8(pair);
        EXPECT_EQ(4u, utf8.size()) << "a pair is one four-byte character";
        std::u16string back;
        ASSERT_TRUE(FromUtf8(utf8, back));
        EXPECT_TRUE(back == pair);
    }
}

TEST(TextFormsTest, MalformedUtf8IsRefusedAtItsOffset) {
    struct Case {
        std::string bytes;
        size_t offset;
    } cases[] = {
        {"ab\x80", 2},              // a stray continuation byte
        {"a\xC0\xAF", 1},           // overlong
        {"\xE0\x80\xAF", 0},        // overlong, three bytes
        {"xy\xE3\x81", 2},          // cut short at the end
        {"\xF4\x90\x80\x80", 0},    // past U+10FFFF
        {"\xF0\x8F\xBF\xBF", 0},    // overlong, four bytes
        {"ok \xFF", 3},
    };
    for (const Case& c : cases) {
        std::u16string out;
        size_t offset = 99;
        EXPECT_FALSE(FromUtf8(c.bytes, out, &offset)) << c.bytes;
        EXPECT_EQ(c.offset, offset) << c.bytes;
    }
    EXPECT_TRUE(HasLoneSurrogate(std::u16string(1, u'\xD800')));
    EXPECT_TRUE(HasLoneSurrogate(std::u16string(u"\xDC00\xD800", 2)));
    EXPECT_FALSE(HasLoneSurrogate(u"\U0001F600"));
}

// Every name of one or two bytes comes back: the code page's characters as
// themselves, anything else escaped.
TEST(TextFormsTest, EveryOneAndTwoByteNameComesBack) {
    for (int first = 0; first < 256; ++first) {
        for (int second = -1; second < 256; ++second) {
            std::string name(1, static_cast<char>(first));
            if (second >= 0) name += static_cast<char>(second);
            std::string form = NameToUtf8(name);
            std::u16string units;
            ASSERT_TRUE(FromUtf8(form, units)) << "the form is UTF-8";
            ASSERT_EQ(std::string::npos, form.find_first_of("\t\r\n", 0)) << "no control character stands raw";
            std::string back;
            ASSERT_TRUE(NameFromUtf8(form, back)) << form;
            ASSERT_EQ(name, back) << form;
        }
    }
    EXPECT_EQ("ui_\\\\title\xE3\x81\x82\\x01", NameToUtf8(std::string("ui_\\title\x82\xA0\x01", 12)));
}

TEST(TextFormsTest, NamesTypedByHandAreTaken) {
    struct Case {
        const char* typed;
        std::string bytes;
    } cases[] = {
        {"plain", "plain"},
        {"C:\\dir", "C:\\dir"},  // a backslash that escapes nothing stays
        {"\\x4", "\\x4"},        // so does a broken \x
        {"\xE8\xA1\xA8", "\x95\x5C"},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_TRUE(NameFromUtf8(c.typed, bytes)) << c.typed;
        EXPECT_EQ(c.bytes, bytes) << c.typed;
    }
    std::string bytes;
    size_t offset = 0;
    EXPECT_FALSE(NameFromUtf8("ok\xF0\x9F\x98\x80", bytes, &offset)) << "no code page 932 form";
    EXPECT_EQ(2u, offset);
}

TEST(TextFormsTest, CharactersOutsideTheCodePage) {
    EXPECT_TRUE(CharactersOutsideCodePage(u"plain ascii \r\n").empty());
    EXPECT_TRUE(CharactersOutsideCodePage(u"\u65E5\u672C\u8A9E\uFF71\u3000").empty());
    EXPECT_TRUE(CharactersOutsideCodePage(u"a\U0001F600b\u00E9c\uAC00") == u"\U0001F600\u00E9\uAC00");
    EXPECT_TRUE(CharactersOutsideCodePage(std::u16string(u"x\xD800y", 3)) == std::u16string(1, u'\xD800'));
}

TEST(TextFormsTest, EachCharacterIsAskedOnceAndAnsweredAlikeOnEveryThread) {
    // Every unit of the plane but the surrogates, asked first by several
    // threads at once and then again: each answer is the code page's own
    // for that unit, and a pair is still asked whole.
    std::u16string all, expected;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const uint16_t unit = static_cast<uint16_t>(c);
        char bytes[8];
        uint16_t back[8];
        int n = PlatformWideToAnsi(&unit, 1, bytes, sizeof bytes);
        bool same = n > 0 && PlatformAnsiToWide(bytes, n, back, 8) == 1 && back[0] == unit;
        all += static_cast<char16_t>(c);
        if (!same) expected += static_cast<char16_t>(c);
    }
    expected += u"\U0001F600";
    EXPECT_NE(std::u16string::npos, expected.find(u'\u00E9'));
    EXPECT_EQ(std::u16string::npos, expected.find(u'\u3042'));
    std::vector<std::u16string> answers(4);
    std::vector<std::thread> threads;
    for (std::u16string& answer : answers)
        threads.emplace_back([&] { answer = CharactersOutsideCodePage(all + u"\U0001F600"); });
    for (std::thread& t : threads) t.join();
    answers.push_back(CharactersOutsideCodePage(all + u"\U0001F600"));
    for (const std::u16string& answer : answers) EXPECT_TRUE(answer == expected);
}

TEST(TextFormsTest, WhatAPlainTextFormatCannotCarry) {
    struct Case {
        std::u16string text;
        const char* what;  // the start of the reason, or null
    } cases[] = {
        {u"plain \U0001F600 text", nullptr},
        {std::u16string(u"a\0b", 3), "U+0000"},
        {std::u16string(u"\xD800", 1), "対のない"},                 // a high half at the end
        {std::u16string(u"\xDC00x", 2), "対のない"},                // a low half at the start
        {std::u16string(u"\0\xD800x", 3), "対のない"},              // both: the broken UTF-16 is named
        {std::u16string(u"\xD83D\xDE00\0", 3), "U+0000"},          // a whole pair is no fault
    };
    for (const Case& c : cases) {
        const char* what = UncarriedByPlainText(c.text);
        if (!c.what)
            EXPECT_EQ(nullptr, what) << c.text.size();
        else
            EXPECT_EQ(0u, std::string(what ? what : "").find(c.what)) << c.text.size();
    }
}

}  // namespace
