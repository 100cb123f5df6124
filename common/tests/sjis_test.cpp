/*
 * Unit tests for the Shift JIS helpers: lead-byte classification, and delimiter counting and
 * searching that step over the second byte of two-byte characters. They also cover in-place
 * find-and-replace with a size limit and injected allocation failures, splitting a module's path,
 * and ParseDecimal's 32-bit reading. Table-driven tests loop over case structs and label each
 * failure with SCOPED_TRACE. The replace fixture clears any armed allocation failure after every
 * test. The module-path fixture reads and lower-cases the module file name in SetUp, so the tests
 * have something to compare against.
 */
#include "common/sjis.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"
#include "platform/platform.h"

namespace {

// 0x83 0x5C is one two-byte character whose second byte has the value of '\'.
const char kSoWithBackslashByte[] = "\x83\x5C";

struct LeadByteCase {
    int c;
    int expected;
};

TEST(IsSjisLeadByteTest, FollowsTheTwoLeadRangesAndOnlyTheLowByte) {
    // The lead ranges are 0x81–0x9F and 0xE0–0xFC, and only the low eight bits count. So 0x181 is
    // a lead byte like 0x81, and 0x1A0 is not. Likewise -125 masks to 0x83, while -1 masks to
    // 0xFF, which lies outside both ranges.
    const LeadByteCase cases[] = {
        {0x00, 0}, {0x5C, 0}, {0x7F, 0}, {0x80, 0}, {0x81, 1}, {0x9F, 1},
        {0xA0, 0}, {0xA1, 0}, {0xDF, 0},  // half-width katakana are one byte
        {0xE0, 1}, {0xFC, 1}, {0xFD, 0}, {0xFF, 0},
        {0x181, 1}, {0x1A0, 0}, {0x100, 0},
        {-125, 1},  // a plain char 0x83 as a signed value
        {-1, 0},
    };
    for (const LeadByteCase& tc : cases) {
        SCOPED_TRACE(tc.c);
        EXPECT_EQ(tc.expected, IsSjisLeadByte(tc.c));
    }
}

// Texts are std::string so that they may go on after their NUL: a scan that
// steps over the NUL after a lone lead byte would then find the bytes behind it.
struct CountCase {
    const char* name;
    std::string text;
    // -1 counts both '\' and '/', as the either-separator cases show. A 0xFF byte, which a signed
    // char also reads as -1, must still not count.
    char delimiter;
    int expected;
};

TEST(CountDelimitersTest, CountsOnlyDelimitersOutsideTwoByteCharacters) {
    // In 0x81 0x2C "a,b" the first comma is the second byte of a pair and is skipped, leaving 1.
    // In "a,b" 0x83 NUL ",," the lone lead byte must not carry the scan past the NUL, so the two
    // commas behind it stay uncounted.
    const CountCase cases[] = {
        {"empty", std::string(""), ',', 0},
        {"tab fields", std::string("1\ttitle\tHello"), '\t', 2},
        {"second byte looks like backslash", std::string(kSoWithBackslashByte) + "\\", -1, 1},
        {"second byte looks like comma", std::string("\x81\x2C" "a,b"), ',', 1},
        {"either separator", std::string("a\\b/c\\"), -1, 3},
        {"backslash only", std::string("a\\b/c\\"), '\\', 2},
        {"slash only", std::string("a\\b/c\\"), '/', 1},
        {"0xFF is no separator", std::string("\xFF" "a\\"), -1, 1},
        {"half-width katakana then backslash", std::string("\xB1\\\xDF\\"), '\\', 2},
        {"lone lead byte before NUL", std::string("a,b\x83\0,,", 7), ',', 1},
        {"line feeds", std::string("a\nb\r\n\x82\xA0\n"), '\n', 3},
    };
    for (const CountCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // c_str hands over the whole std::string, embedded NUL included. An overrunning scan would
        // therefore really meet the commas behind it and change the count.
        EXPECT_EQ(tc.expected, CountDelimiters(tc.text.c_str(), tc.delimiter));
    }
}

// A null text is accepted and counts as holding no delimiters.
TEST(CountDelimitersTest, NullTextCountsZero) {
    EXPECT_EQ(0, CountDelimiters(nullptr, ','));
}

struct FindCase {
    const char* name;
    std::string text;
    int delimiter;
    // Nonzero scans from the end of the text toward its start.
    int fromBack;
    // Zero-based index of the occurrence wanted; a negative value selects the first, as the
    // forward cases show.
    int n;
    int expected;
};

TEST(FindDelimiterTest, FindsTheChosenOccurrenceFromEitherEnd) {
    // The bytes are 0x83 0x5C '\' 'x'. Forward, the pair is stepped over, so the first separator
    // is at 2 and there is no second. Backward, '\' with n 1 finds position 1, so the backward
    // scan does match the second byte of a pair.
    const std::string so = std::string(kSoWithBackslashByte) + "\\x";
    // From the back, position 0 is never reported: "/abc" and "/" give -1, and "//" yields 1 for n
    // 0 but -1 for n 1. The delimiter is compared against the byte as a signed char, so -91
    // matches 0xA5 and 165 does not. In the path case the backslashes sit at 2, 7 and 14, so the
    // last is 14.
    const FindCase cases[] = {
        {"empty forward", "", ',', 0, 0, -1},
        {"empty backward", "", ',', 1, 0, -1},
        {"forward steps over 0x83 0x5C", so, -1, 0, 0, 2},
        {"forward has no second separator", so, -1, 0, 1, -1},
        {"backward finds the real one last", so, -1, 1, 0, 2},
        {"backward matches the second byte", so, '\\', 1, 1, 1},
        {"forward n-th", "a,b,c,d", ',', 0, 2, 5},
        {"forward negative n is the first", "a,b,c,d", ',', 0, -3, 1},
        {"forward beyond the last", "a,b,c,d", ',', 0, 3, -1},
        {"backward last", "a,b,c,d", ',', 1, 0, 5},
        {"backward third from the end", "a,b,c,d", ',', 1, 2, 1},
        {"either separator forward", "ab/c\\d", -1, 0, 0, 2},
        {"either separator backward", "ab/c\\d", -1, 1, 0, 4},
        {"slash at the start forward", "/abc", '/', 0, 0, 0},
        {"slash at the start never from the back", "/abc", '/', 1, 0, -1},
        {"position 0 not counted from the back", "//", '/', 1, 1, -1},
        {"one byte from the back", "/", '/', 1, 0, -1},
        {"two bytes from the back", "//", '/', 1, 0, 1},
        {"lone lead byte before NUL", std::string("ab\x83\0,", 5), ',', 0, 0, -1},
        {"byte compared as signed", "a\xA5", -91, 0, 0, 1},
        {"unsigned code does not match", "a\xA5", 0xA5, 0, 0, -1},
        {"0xFF is no separator", "a\xFF", -1, 0, 0, -1},
        {"0xFF is no separator from the back", "a\xFF" "b", -1, 1, 0, -1},
        {"path file name", "c:\\game\\string\\ui.txt", '\\', 1, 0, 14},
    };
    for (const FindCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(tc.expected, FindDelimiter(tc.text.c_str(), tc.delimiter, tc.fromBack, tc.n));
    }
}

// A null text yields -1 whichever direction is asked.
TEST(FindDelimiterTest, NullTextGivesMinusOne) {
    EXPECT_EQ(-1, FindDelimiter(nullptr, ',', 0, 0));
    EXPECT_EQ(-1, FindDelimiter(nullptr, ',', 1, 0));
}

class ReplaceAllInStringTest : public ::testing::Test {
protected:
    // Calls MemFailAt(0), the same call the tests use to clear an armed failure, so a failure
    // point set by one test does not reach the next.
    void TearDown() override { MemFailAt(0); }

    // A buffer of the given size holding text and its NUL, the rest filled
    // with 'Z' so that a missing NUL or a stray write shows.
    static std::vector<char> Storage(const std::string& text, size_t size) {
        std::vector<char> storage(size, 'Z');
        // The copy includes the terminating NUL, so size must exceed text.size(); every byte
        // behind it keeps the 'Z' fill.
        memcpy(storage.data(), text.c_str(), text.size() + 1);
        return storage;
    }
};

struct ReplaceCase {
    const char* name;
    const char* text;
    // -1 takes the string's own length, since the paired cases with -1 and with explicit lengths
    // give the same result; a limit of -1 sets no limit.
    int textLength;
    int limit;
    const char* find;
    int findLength;
    const char* replacement;
    int replacementLength;
    const char* expected;
};

// Limit trace for "ab<br>cd": with limit 4 the replacement would end at offset 4 and reach the
// limit, so the text stops at "ab". With limit 5 it ends below the limit and one more byte, 'c',
// fits, giving length 5. A find length of 3 matches only "<br", so the '>' stays.
TEST_F(ReplaceAllInStringTest, ReplacesInPlace) {
    const ReplaceCase cases[] = {
        {"line breaks, case matters", "a<br>b<BR>c<br>", -1, -1, "<br>", -1, "\r\n", -1,
         "a\r\nb<BR>c\r\n"},
        {"upper-case call", "a<br>b<BR>c", -1, -1, "<BR>", 4, "\r\n", 2, "a<br>b\r\nc"},
        {"no occurrence", "hello world", -1, -1, "<br>", 4, "\r\n", 2, "hello world"},
        {"single occurrence by nothing", "<br>", -1, -1, "<br>", 4, "", 0, ""},
        {"occurrences do not overlap", "aaa", -1, -1, "aa", -1, "b", -1, "ba"},
        {"replacement is not scanned again", "abb", -1, -1, "ab", -1, "a", -1, "ab"},
        {"two-byte characters are not stepped over", "\x83\x5C" "a", -1, -1, "\\", -1, "/", -1,
         "\x83/a"},
        {"find length shorter than its string", "a<br>", -1, -1, "<br>", 3, "\r", 1, "a\r>"},
        {"same length", "a/b/c", -1, -1, "/", -1, "\\", -1, "a\\b\\c"},
        {"limit cuts a text without occurrences", "abcdefghij", -1, 3, "<br>", -1, "\r\n", -1,
         "abc"},
        {"limit stops before a replacement that would reach it", "ab<br>cd", -1, 4, "<br>", -1,
         "\r\n", -1, "ab"},
        {"limit leaves room for a replacement below it", "ab<br>cd", -1, 5, "<br>", -1, "\r\n",
         -1, "ab\r\nc"},
        {"occurrence must end within textLength", "ab<br>cd", 4, -1, "<br>", -1, "\r\n", -1,
         "ab"},
    };
    for (const ReplaceCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // 64 bytes leave room for every case's growth and let a missing NUL show as 'Z'.
        std::vector<char> text = Storage(tc.text, 64);
        int result = ReplaceAllInString(text.data(), tc.textLength, tc.limit, tc.find,
                                        tc.findLength, tc.replacement, tc.replacementLength);
        // The return value is the length of the resulting text.
        EXPECT_EQ(static_cast<int>(strlen(tc.expected)), result);
        EXPECT_STREQ(tc.expected, text.data());
    }
}

TEST_F(ReplaceAllInStringTest, EmptyTextGivesZeroAndIsNotTouched) {
    std::vector<char> text = Storage("", 8);
    EXPECT_EQ(0, ReplaceAllInString(text.data(), -1, -1, "a", 1, "bb", 2));
    EXPECT_EQ('\0', text[0]);
    EXPECT_EQ('Z', text[1]);

    // An explicit length of 0 leaves even a non-empty text alone.
    text = Storage("abc", 8);
    // The text is left as "abc", yet the call still returns 0.
    EXPECT_EQ(0, ReplaceAllInString(text.data(), 0, -1, "a", 1, "bb", 2));
    EXPECT_STREQ("abc", text.data());
}

TEST_F(ReplaceAllInStringTest, TheCallsOfTheToolsNeedNoMemory) {
    // "one<br>two<BR>three" is 19 bytes, and each call replaces one four-byte tag by two bytes,
    // giving 17 and then 15. The replacement is never longer than the find string. The first
    // allocation is set to fail before each call, yet both calls return the full result.
    std::vector<char> text = Storage("one<br>two<BR>three", 32);
    MemFailAt(1);
    EXPECT_EQ(17, ReplaceAllInString(text.data(), -1, -1, "<br>", 4, "\r\n", 2));
    MemFailAt(1);
    EXPECT_EQ(15, ReplaceAllInString(text.data(), -1, -1, "<BR>", 4, "\r\n", 2));
    EXPECT_STREQ("one\r\ntwo\r\nthree", text.data());
}

TEST_F(ReplaceAllInStringTest, GrowsTheText) {
    std::vector<char> text = Storage("a,b,c", 32);
    // Two commas each grow by four bytes: 5 + 2 × 4 = 13, with the NUL at index 13.
    EXPECT_EQ(13, ReplaceAllInString(text.data(), -1, -1, ",", -1, "<sep>", -1));
    EXPECT_STREQ("a<sep>b<sep>c", text.data());
    // Index 14, just past the new NUL, must keep its fill, so the growth writes nothing beyond the
    // result.
    EXPECT_EQ('Z', text[14]);
}

TEST_F(ReplaceAllInStringTest, GrowsPastManyReplacements) {
    // 32 replacements' room is reserved at a time; 200 need several rounds.
    std::string source, expected;
    for (int i = 0; i < 200; ++i) {
        source += "x\n";
        expected += "x<br>";
    }
    // 200 "x\n" pairs are 400 bytes and become 1000; 16 spare bytes are left past the result.
    std::vector<char> text = Storage(source, expected.size() + 16);
    EXPECT_EQ(static_cast<int>(expected.size()),
              ReplaceAllInString(text.data(), -1, -1, "\n", 1, "<br>", 4));
    EXPECT_EQ(expected, std::string(text.data()));
}

TEST_F(ReplaceAllInStringTest, GrowingStopsAtTheLimit) {
    std::vector<char> text = Storage("x,x,x", 32);
    // "x,x,x" with limit 6: the first "--" ends at 3, then 'x' makes 4. The second "--" would end
    // at 6 and reach the limit, so the text stops at "x--x".
    EXPECT_EQ(4, ReplaceAllInString(text.data(), -1, 6, ",", 1, "--", 2));
    EXPECT_STREQ("x--x", text.data());
}

TEST_F(ReplaceAllInStringTest, AllocationFailureLeavesTheTextAsItWas) {
    std::string source;
    for (int i = 0; i < 100; ++i)
        source += "ab;";
    // Four times the source leaves room for the 600-byte result, since each of the 100 semicolons
    // grows by three bytes.
    const size_t size = source.size() * 4 + 16;
    const std::vector<char> original = Storage(source, size);
    // Walk every allocation of the growing path, from the first block on.
    bool succeeded = false;
    for (long nth = 1; nth <= 50 && !succeeded; ++nth) {
        SCOPED_TRACE(nth);
        std::vector<char> text = original;
        MemFailAt(nth);
        int result = ReplaceAllInString(text.data(), -1, -1, ";", 1, "<br>", 4);
        // A result of 0 marks a failed call, and then the whole buffer, fill included, must equal
        // the original.
        if (result == 0) {
            EXPECT_EQ(original, text);
        } else {
            succeeded = true;
            EXPECT_EQ(static_cast<int>(source.size()) + 3 * 100, result);
        }
    }
    // Some failure point within the first 50 must lie past the last allocation the call makes, so
    // the loop ends in a success.
    EXPECT_TRUE(succeeded);
}

class SplitModulePathTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp takes the file name of the module returned by PlatformModuleHandle, which must be
        // non-empty, and lower-cases it. SplitModulePath's outputs are compared against that
        // lowered form.
        module = PlatformModuleHandle();
        char path[1024] = {0};
        ASSERT_GT(PlatformModuleFileName(module, path, sizeof path), 0);
        PlatformLowerCase(path);
        lowered = path;
    }
    ModuleHandle module = nullptr;
    std::string lowered;
};

TEST_F(SplitModulePathTest, DirectoryAndFileNameMakeTheLowerCasedPath) {
    char directory[1024];
    char fileName[1024];
    // Filling both outputs with 'Z' means an unterminated result shows as text running into the
    // fill, not as a plausible string.
    memset(directory, 'Z', sizeof directory);
    memset(fileName, 'Z', sizeof fileName);
    SplitModulePath(module, directory, fileName);

    EXPECT_GT(strlen(directory), 0u);
    EXPECT_GT(strlen(fileName), 0u);
    EXPECT_EQ(nullptr, strchr(fileName, '\\'));
    // The directory has no trailing backslash and the file name has no backslash. Joining them
    // with one backslash must therefore rebuild the lowered path exactly.
    EXPECT_EQ(lowered, std::string(directory) + "\\" + fileName);
    EXPECT_NE('\\', directory[strlen(directory) - 1]);
}

TEST_F(SplitModulePathTest, EitherOutputMayBeLeftOut) {
    char directory[1024];
    char fileName[1024];
    SplitModulePath(module, directory, fileName);

    char onlyDirectory[1024];
    // Each output may be null; the one still asked for must come out as in the full call.
    SplitModulePath(module, onlyDirectory, nullptr);
    EXPECT_STREQ(directory, onlyDirectory);

    char onlyFileName[1024];
    SplitModulePath(module, nullptr, onlyFileName);
    EXPECT_STREQ(fileName, onlyFileName);

    // With both outputs null the call must still return normally.
    SplitModulePath(module, nullptr, nullptr);
}

}  // namespace

// The index of a row: atoi's reading, kept to 32 bits, and whether the
// number written fits them at all.
TEST(ParseDecimal, ReadsAsAtoiAndTellsWhetherTheNumberFits32Bits) {
    // Values wrap to 32 bits, so "4294967297" reads as 1 and "-2147483649" as INT32_MAX. A number
    // fits when it lies between -2147483648 and 4294967295. So "2147483648" fits even though it
    // reads as INT32_MIN.
    struct Case {
        const char* text;
        int value;
        bool fits;
    } cases[] = {
        {"", 0, true},
        {" \t+7x", 7, true},
        {"-0", 0, true},
        {"2147483648", INT32_MIN, true},
        {"4294967295", -1, true},
        {"4294967296", 0, false},
        {"4294967297", 1, false},
        {"-2147483648", INT32_MIN, true},
        {"-2147483649", INT32_MAX, false},
        {"99999999999999999999999", static_cast<int>(0xF67FFFFFu), false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected flag proves that ParseDecimal writes it.
        bool fits = !c.fits;
        EXPECT_EQ(c.value, ParseDecimal(c.text, &fits)) << c.text;
        EXPECT_EQ(c.fits, fits) << c.text;
        // The call without a flag pointer must read the same value.
        EXPECT_EQ(c.value, ParseDecimal(c.text)) << c.text;
    }
}
