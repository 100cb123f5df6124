/*
 * Unit tests for the UTF-16 to UTF-8 codec. EncodeUtf8 and DecodeUtf8 take a source and its unit
 * count, an output buffer, an exactness flag and a LoneSurrogates mode, and return the number of
 * units written. The Encode and Decode helpers size the output tightly, preset the flag to true
 * and return the written part as a string. The tests cover every encoded length, malformed input
 * replaced by U+FFFD byte by byte, and a round trip of scalar values. They also cover the Keep
 * mode, which carries lone surrogates through as three-byte forms, and an optional out-parameter
 * giving where the first malformed sequence starts.
 */
#include "common/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Three bytes per UTF-16 unit covers every case: a surrogate pair is two units and four bytes, and
// any single unit takes at most three.
std::string Encode(const std::u16string& text, bool* exact, LoneSurrogates lone = LoneSurrogates::Replace) {
    // Exactly the room the codec asks for, so that a write past it shows
    // under the sanitizer.
    std::vector<char> out(3 * text.size());
    *exact = true;
    // exact is preset to true, so a false afterwards can only come from the codec.
    size_t n = EncodeUtf8(reinterpret_cast<const uint16_t*>(text.data()), text.size(), out.data(), exact, lone);
    return std::string(out.data(), n);
}

std::u16string Decode(const std::string& text, bool* exact, LoneSurrogates lone = LoneSurrogates::Replace) {
    // One unit per input byte is enough, since no sequence yields more units than bytes: four
    // bytes give two.
    std::vector<uint16_t> out(text.size());
    *exact = true;
    size_t n = DecodeUtf8(text.data(), text.size(), out.data(), exact, lone);
    return std::u16string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
}

// A lone or misordered surrogate becomes U+FFFD, the bytes EF BF BD, and clears exact. Only exact
// cases are decoded back, since a replacement cannot round-trip.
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

// "\xC0\xAF" gives two U+FFFD and the encoded surrogate gives three, so each byte of a malformed
// sequence is replaced on its own.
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
    // Every BMP value is tried, and supplementary values every 97th. The stride ends at U+10FFFA,
    // so U+10FFFF is left to the boundary test.
    for (uint32_t cp = 1; cp <= 0x10FFFF; cp += cp < 0x10000 ? 1 : 97) {
        // Surrogate code points are not scalar values and are skipped.
        if (cp >= 0xD800 && cp < 0xE000)
            continue;
        std::u16string text;
        if (cp < 0x10000) {
            text = std::u16string(1, static_cast<char16_t>(cp));
        } else {
            // Worked pair: U+1F600 less 0x10000 is 0xF600. Its top ten bits, 0x3D, give 0xD83D,
            // and its low ten bits, 0x200, give 0xDE00.
            text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
        bool exact, back;
        std::u16string again = Decode(Encode(text, &exact), &back);
        ASSERT_TRUE(exact && back && again == text) << std::hex << cp;
    }
}

// Every boundary of the code point lengths, both ways, in both forms: the
// last value of one length and the first of the next.
TEST(Utf8, EachLengthBoundaryEncodesAndDecodes) {
    // Well-formed input gives the same bytes and units in both modes.
    struct Case {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uD7FF", "\xED\x9F\xBF"},
        {u"\uE000", "\xEE\x80\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    };
    for (LoneSurrogates lone : {LoneSurrogates::Replace, LoneSurrogates::Keep}) {
        for (const Case& c : cases) {
            bool exact;
            EXPECT_EQ(Encode(c.text, &exact, lone), c.utf8) << std::hex << int(c.text[0]);
            EXPECT_TRUE(exact);
            EXPECT_EQ(Decode(c.utf8, &exact, lone), c.text) << std::hex << int(c.text[0]);
            EXPECT_TRUE(exact);
        }
    }
}

// The surrogate-keeping form: a lone surrogate anywhere (the first unit, the
// last, the only one) is the three bytes ED A0..BF xx, and those bytes read
// back as that unit; where the same bytes would be malformed strict UTF-8.
TEST(Utf8, KeptLoneSurrogatesComeBackAsThemselves) {
    // The first and last high and low surrogate units: 0xD800–0xDBFF and 0xDC00–0xDFFF.
    const char16_t high = 0xD800, highest = 0xDBFF, low = 0xDC00, lowest = 0xDFFF;
    struct Case {
        const char* what;
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {"a high surrogate alone", std::u16string(1, high), "\xED\xA0\x80"},
        {"a low surrogate alone", std::u16string(1, lowest), "\xED\xBF\xBF"},
        {"a high surrogate at the end", std::u16string(u"ab") + highest, "ab\xED\xAF\xBF"},
        {"a low surrogate first", std::u16string(1, low) + u"z", "\xED\xB0\x80z"},
        {"a pair the wrong way round", std::u16string{low, high}, "\xED\xB0\x80\xED\xA0\x80"},
        {"a high surrogate before a letter", std::u16string{high, u'x'}, "\xED\xA0\x80x"},
        {"a pair stays one character", std::u16string{highest, lowest}, "\xF4\x8F\xBF\xBF"},
    };
    for (const Case& c : cases) {
        bool exact;
        EXPECT_EQ(Encode(c.text, &exact, LoneSurrogates::Keep), c.utf8) << c.what;
        EXPECT_TRUE(exact) << c.what;
        EXPECT_EQ(Decode(c.utf8, &exact, LoneSurrogates::Keep), c.text) << c.what;
        EXPECT_TRUE(exact) << c.what;
        // Strict decoding of the same bytes must replace something in every case but the real
        // pair, whose four-byte form holds no encoded surrogate.
        std::u16string strict = Decode(c.utf8, &exact);
        EXPECT_EQ(strict.find(u'\uFFFD') == std::u16string::npos, c.text.size() == 2 && c.text[0] == highest)
            << c.what << ": strict UTF-8 has no encoded surrogate";
    }
}

// Malformed input in both forms: replaced byte by byte, or, when asked,
// the offset of the first malformed sequence and the units before it.
TEST(Utf8, MalformedSequencesAreReplacedOrStopTheDecoding) {
    struct Case {
        const char* what;
        std::string utf8;
        // Byte offset where the first malformed sequence begins; in the cut four-byte case, the
        // two bytes of é put it at 2.
        size_t malformedAt;
        std::u16string before;
    } cases[] = {
        {"overlong two bytes (C0, C1)", "a\xC1\xBF", 1, u"a"},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, u""},
        {"overlong four bytes", "xy\xF0\x8F\xBF\xBF", 2, u"xy"},
        {"a lead byte with nothing after it", "abc\xC3", 3, u"abc"},
        {"three bytes cut after two", "\xE3\x81", 0, u""},
        {"four bytes cut after three", "\u00E9\xF0\x9F\x98", 2, u"\u00E9"},
        {"a lead byte before ASCII", "\xE3" "a", 0, u""},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, u""},
        {"F5 and above start nothing", "\xF5\x80\x80\x80", 0, u""},
        {"FF", "ok\xFF", 2, u"ok"},
        {"a continuation byte alone", "\xBF", 0, u""},
    };
    for (const Case& c : cases) {
        for (LoneSurrogates lone : {LoneSurrogates::Replace, LoneSurrogates::Keep}) {
            std::vector<uint16_t> out(c.utf8.size());
            // 99 matches no case, so a passing check shows the offset was written.
            size_t at = 99;
            // A null exact pointer is accepted. With the offset pointer, the call stops at the
            // first malformed sequence and returns only the units before it.
            size_t n = DecodeUtf8(c.utf8.data(), c.utf8.size(), out.data(), nullptr, lone, &at);
            EXPECT_EQ(at, c.malformedAt) << c.what;
            EXPECT_EQ(std::u16string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n)), c.before) << c.what;
            bool exact;
            std::u16string replaced = Decode(c.utf8, &exact, lone);
            EXPECT_FALSE(exact) << c.what;
            EXPECT_EQ(replaced.substr(0, c.before.size()), c.before) << c.what;
            // In replacing mode the units before the bad sequence come out the same, followed by
            // U+FFFD at that point.
            EXPECT_EQ(replaced[c.before.size()], u'\uFFFD') << c.what;
        }
    }
    // Well-formed input: the offset is the end, and an empty input is well formed.
    size_t at = 99;
    uint16_t unit[4];
    // Three bytes decode to one unit, and the offset is the full length, 3.
    EXPECT_EQ(DecodeUtf8("\xE6\x97\xA5", 3, unit, nullptr, LoneSurrogates::Replace, &at), 1u);
    EXPECT_EQ(at, 3u);
    EXPECT_EQ(DecodeUtf8("", 0, unit, nullptr, LoneSurrogates::Replace, &at), 0u);
    EXPECT_EQ(at, 0u);
}

}  // namespace
