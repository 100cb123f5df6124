/*
 * Unit tests for TextBuffer, a block of data plus a length, where the byte at data[length] must be
 * NUL and an empty buffer has no block. The Content helper turns a buffer into a string and
 * reports a missing NUL or a length without a block. The tests cover Resize, Write, Set, Append,
 * Attach and ReplaceAll, both their successes and their refusals. A refusal returns 0 and either
 * empties the buffer or leaves it as it was. The last test injects a failure at each allocation in
 * turn through MemFailAt and checks the state left after every failure; the fixture's TearDown
 * clears any failure point.
 */
#include "common/text_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "common/memory.h"

namespace {

// The content with the NUL that must follow it; "<empty>" for no block.
std::string Content(const TextBuffer& buffer) {
    // A null block is consistent only with length 0; any other length is reported rather than
    // read.
    if (!buffer.data)
        return buffer.length == 0 ? "<empty>" : "<no block, length set>";
    // Every operation must leave a NUL at data[length]. Content with embedded NULs is still
    // returned whole, because the length, not strlen, sets its end.
    if (buffer.data[buffer.length] != '\0')
        return "<no NUL after content>";
    return std::string(buffer.data, buffer.length);
}

std::string Zeros(int n) {
    return std::string(n, '\0');
}

class TextBufferTest : public ::testing::Test {
protected:
    // Clears any failure point left armed by a test, so it cannot reach the next one.
    void TearDown() override { MemFailAt(0); }

    TextBuffer buffer;
};

TEST_F(TextBufferTest, ANewBufferIsEmpty) {
    // A new buffer has no block, yet Text still yields an empty string.
    EXPECT_EQ("<empty>", Content(buffer));
    EXPECT_STREQ("", buffer.Text());
}

TEST_F(TextBufferTest, ResizeBelowOneRefusesWhateverKeepSays) {
    // Sizes below 1 are refused with 0 for either keep value, and the content stays. On an empty
    // buffer, Resize(0, 1) also gives 0 and no block.
    const int sizes[] = {0, -1};
    for (int n : sizes) {
        for (int keep = 0; keep <= 1; ++keep) {
            SCOPED_TRACE(testing::Message() << "n=" << n << " keep=" << keep);
            ASSERT_EQ(1, buffer.SetString("abc"));
            EXPECT_EQ(0, buffer.Resize(n, keep));
            EXPECT_EQ("abc", Content(buffer));
        }
    }
    buffer.Clear();
    EXPECT_EQ(0, buffer.Resize(0, 1));
    EXPECT_EQ("<empty>", Content(buffer));
}

TEST_F(TextBufferTest, ResizeWithoutKeepGivesZeroBytes) {
    ASSERT_EQ(1, buffer.SetString("abc"));
    // Without keep the old bytes are dropped: Resize(5, 0) on "abc" leaves five zero bytes, not
    // "abc" and two zeros.
    EXPECT_EQ(1, buffer.Resize(5, 0));
    EXPECT_EQ(Zeros(5), Content(buffer));

    buffer.Clear();
    EXPECT_EQ(1, buffer.Resize(4, 1));  // keep on an empty buffer
    EXPECT_EQ(Zeros(4), Content(buffer));
}

TEST_F(TextBufferTest, ResizeKeepingShrinksAndGrows) {
    ASSERT_EQ(1, buffer.SetString("abcdefgh"));
    EXPECT_EQ(1, buffer.Resize(8, 1));
    EXPECT_EQ("abcdefgh", Content(buffer));

    // Shrinking to 3 keeps the first three bytes and places the NUL at index 3.
    EXPECT_EQ(1, buffer.Resize(3, 1));
    EXPECT_EQ("abc", Content(buffer));

    // The block most likely still holds "defgh" behind the new NUL; growing
    // must clear it up to and including the new NUL position.
    EXPECT_EQ(1, buffer.Resize(12, 1));
    EXPECT_EQ(std::string("abc") + Zeros(9), Content(buffer));
}

struct WriteCase {
    const char* name;
    const char* src;
    // Bytes to copy over the start of the content. The call succeeds only for 1 up to the current
    // length, and the length never changes.
    int n;
    int expected;
    const char* after;
};

TEST_F(TextBufferTest, WriteCopiesOverTheContentWithinItsLength) {
    const WriteCase cases[] = {
        {"start", "XY", 2, 1, "XYcdef"},
        {"whole", "123456", 6, 1, "123456"},
        {"beyond the length", "1234567", 7, 0, "abcdef"},
        {"no source", nullptr, 2, 0, "abcdef"},
        {"nothing", "XY", 0, 0, "abcdef"},
        {"negative", "XY", -1, 0, "abcdef"},
    };
    for (const WriteCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_EQ(1, buffer.SetString("abcdef"));
        EXPECT_EQ(tc.expected, buffer.Write(tc.src, tc.n));
        EXPECT_EQ(tc.after, Content(buffer));
    }
    buffer.Clear();
    // A buffer without a block has length 0, so any write is refused.
    EXPECT_EQ(0, buffer.Write("X", 1));
    EXPECT_EQ("<empty>", Content(buffer));
}

TEST_F(TextBufferTest, SetTakesAnExactCopy) {
    // Set copies the given count of bytes, the embedded NUL included, and the NUL check in Content
    // shows one follows them.
    EXPECT_EQ(1, buffer.Set("a\0b", 3));
    EXPECT_EQ(std::string("a\0b", 3), Content(buffer));

    EXPECT_EQ(1, buffer.SetString("hello"));
    EXPECT_EQ("hello", Content(buffer));
}

struct SetRefusalCase {
    const char* name;
    std::function<int(TextBuffer&)> call;
    std::string after;
};

TEST_F(TextBufferTest, SetRefusalsEmptyTheBufferFirst) {
    // Each refusal first empties the buffer. Set with a null source and length 5 still leaves five
    // zero bytes behind, although it returns 0.
    const SetRefusalCase cases[] = {
        {"zero length", [](TextBuffer& b) { return b.Set("abc", 0); }, "<empty>"},
        {"negative length", [](TextBuffer& b) { return b.Set("abc", -2); }, "<empty>"},
        {"no source leaves zero bytes", [](TextBuffer& b) { return b.Set(nullptr, 5); }, Zeros(5)},
        {"empty text", [](TextBuffer& b) { return b.SetString(""); }, "<empty>"},
        {"null text", [](TextBuffer& b) { return b.SetString(nullptr); }, "<empty>"},
    };
    for (const SetRefusalCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_EQ(1, buffer.SetString("old content"));
        EXPECT_EQ(0, tc.call(buffer));
        EXPECT_EQ(tc.after, Content(buffer));
    }
}

TEST_F(TextBufferTest, AppendAddsBehindTheContent) {
    EXPECT_EQ(1, buffer.Append("abc", 3));  // on an empty buffer, as Set
    EXPECT_EQ("abc", Content(buffer));
    EXPECT_EQ(1, buffer.AppendString("def"));
    EXPECT_EQ("abcdef", Content(buffer));
}

TEST_F(TextBufferTest, AppendCountsTheLengthNotTheText) {
    ASSERT_EQ(1, buffer.Set("a\0b", 3));
    // The new text goes after all three stored bytes, at index 3, even though strlen of the
    // content is 1.
    EXPECT_EQ(1, buffer.AppendString("c"));
    EXPECT_EQ(std::string("a\0bc", 4), Content(buffer));
}

TEST_F(TextBufferTest, AppendOfItsOwnContent) {
    ASSERT_EQ(1, buffer.SetString("abc"));
    // Large enough that the resize is likely to move the block.
    for (int i = 0; i < 12; ++i)
        ASSERT_EQ(1, buffer.Append(buffer.data, buffer.length));
    // Twelve doublings of three bytes give 3 << 12 = 12288. Every three-byte step must still read
    // "abc", which holds only if each append copied the buffer's own earlier content intact.
    EXPECT_EQ(3 << 12, buffer.length);
    for (int i = 0; i < buffer.length; i += 3)
        ASSERT_EQ(0, memcmp(buffer.data + i, "abc", 3)) << "at " << i;
    EXPECT_EQ('\0', buffer.data[buffer.length]);
}

TEST_F(TextBufferTest, AppendRefusalsLeaveTheBufferUnchanged) {
    // A null source, a length of 0 or below, and an empty or null string are each refused with 0.
    // This holds both on content and on an empty buffer, and nothing changes.
    const std::function<int(TextBuffer&)> calls[] = {
        [](TextBuffer& b) { return b.Append(nullptr, 3); },
        [](TextBuffer& b) { return b.Append("x", 0); },
        [](TextBuffer& b) { return b.Append("x", -1); },
        [](TextBuffer& b) { return b.AppendString(""); },
        [](TextBuffer& b) { return b.AppendString(nullptr); },
    };
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(1, buffer.SetString("abc"));
        EXPECT_EQ(0, calls[i](buffer));
        EXPECT_EQ("abc", Content(buffer));
        buffer.Clear();
        EXPECT_EQ(0, calls[i](buffer));
        EXPECT_EQ("<empty>", Content(buffer));
    }
}

TEST_F(TextBufferTest, AttachHandsBackTheOldBlock) {
    ASSERT_EQ(1, buffer.SetString("abc"));
    char* old = buffer.data;
    // Attach takes the given block and length, here none, and hands back the old block. The caller
    // then owns that block and frees it with MemFree.
    EXPECT_EQ(old, buffer.Attach(nullptr, 0));
    EXPECT_EQ("<empty>", Content(buffer));
    EXPECT_STREQ("abc", old);
    MemFree(old);
}

struct ReplaceCase {
    const char* name;
    std::string content;
    std::string find;
    std::string replacement;
    int expected;
    std::string after;
};

TEST_F(TextBufferTest, ReplaceAll) {
    // ReplaceAll returns 1 even when nothing matches. In this table it refuses with 0 only where
    // replacing by nothing would leave no content, and it keeps "%GAME%". Matches must lie wholly
    // within the content, do not overlap, and are not looked for inside replacements; the second
    // byte of a two-byte character is matched. Content behind an embedded NUL is dropped even with
    // no match, so "ab\0cd" becomes "ab".
    const ReplaceCase cases[] = {
        {"placeholder absent", "c:\\data\\ui.stf", "%GAME%", "c:\\game", 1, "c:\\data\\ui.stf"},
        {"placeholder", "%GAME%\\string\\ja\\ui.stf", "%GAME%", "c:\\game", 1,
         "c:\\game\\string\\ja\\ui.stf"},
        {"only an occurrence, by nothing, is refused", "%GAME%", "%GAME%", "", 0, "%GAME%"},
        {"by nothing", "a\r\nb", "\r", "", 1, "a\nb"},
        {"line break grows by two", "Hello\r\nWorld", "\r\n", "<br>", 1, "Hello<br>World"},
        {"case matters", "a<BR>b", "<br>", "\r\n", 1, "a<BR>b"},
        {"slashes", "a/b/c/", "/", "\\", 1, "a\\b\\c\\"},
        {"no overlap", "aaa", "aa", "b", 1, "ba"},
        {"not scanned again", "ab", "a", "aa", 1, "aab"},
        {"find longer than the content", "ab", "abc", "x", 1, "ab"},
        {"occurrence must end within the content", "ab", std::string("b\0", 2), "X", 1, "ab"},
        {"second byte of a two-byte character", "\x83\x5C", "\\", "/", 1, "\x83/"},
        {"stops at a NUL within the length", std::string("ab\0cd", 5), "x", "y", 1, "ab"},
    };
    for (const ReplaceCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        // Set with the explicit size keeps embedded NULs in the content, as the find string keeps
        // its own.
        ASSERT_EQ(1, buffer.Set(tc.content.data(), static_cast<int>(tc.content.size())));
        EXPECT_EQ(tc.expected,
                  buffer.ReplaceAll(tc.find.data(), static_cast<int>(tc.find.size()),
                                    tc.replacement.data(),
                                    static_cast<int>(tc.replacement.size())));
        EXPECT_EQ(tc.after, Content(buffer));
    }
}

TEST_F(TextBufferTest, ReplaceAllWithManyLongReplacements) {
    // Each of 1000 six-byte placeholders becomes 300 bytes, so the content grows many times over
    // in one call.
    const std::string game(300, 'g');
    std::string content, expected;
    for (int i = 0; i < 1000; ++i) {
        content += "%GAME%;" + std::to_string(i);
        expected += game + ";" + std::to_string(i);
    }
    ASSERT_EQ(1, buffer.SetString(content.c_str()));
    EXPECT_EQ(1, buffer.ReplaceAll("%GAME%", 6, game.data(), static_cast<int>(game.size())));
    EXPECT_EQ(expected, Content(buffer));
}

TEST_F(TextBufferTest, ReplaceAllRefusals) {
    struct Refusal {
        const char* name;
        const void* find;
        int findLength;
        const void* replacement;
        int replacementLength;
    };
    // A null or empty find, a null replacement and a negative replacement length are each refused
    // with 0 and leave "banana". An empty buffer is refused too.
    const Refusal cases[] = {
        {"no find", nullptr, 1, "x", 1},
        {"find of no length", "a", 0, "x", 1},
        {"no replacement", "a", 1, nullptr, 0},
        {"negative replacement length", "a", 1, "x", -1},
    };
    for (const Refusal& tc : cases) {
        SCOPED_TRACE(tc.name);
        ASSERT_EQ(1, buffer.SetString("banana"));
        EXPECT_EQ(0, buffer.ReplaceAll(tc.find, tc.findLength, tc.replacement,
                                       tc.replacementLength));
        EXPECT_EQ("banana", Content(buffer));
    }
    buffer.Clear();
    EXPECT_EQ(0, buffer.ReplaceAll("a", 1, "x", 1));
    EXPECT_EQ("<empty>", Content(buffer));
}

// Makes each allocation of an operation fail in turn, until the operation
// goes through, and checks the state after every failure.
struct FailureCase {
    const char* name;
    const char* before;  // nullptr: an empty buffer
    std::function<int(TextBuffer&)> call;
    // True: a failed call must leave the buffer empty. False: it must leave the content as it was
    // before the call.
    bool emptyAfterFailure;
    std::string afterSuccess;
};

TEST_F(TextBufferTest, EveryAllocationFailureLeavesTheStatedState) {
    const std::string longReplacement(600, 'r');
    const std::string manyBreaks = [] {
        std::string s;
        for (int i = 0; i < 100; ++i)
            s += "line\r\n";
        return s;
    }();
    std::string replaced;
    for (int i = 0; i < 100; ++i)
        replaced += "line<br>";
    // Resize keeping on content, Append to content and every ReplaceAll keep the old content on
    // failure. Resize without keep, Set, SetString and the operations on an empty buffer end
    // empty.
    const FailureCase cases[] = {
        {"Resize keeping", "abc", [](TextBuffer& b) { return b.Resize(6, 1); }, false,
         std::string("abc") + Zeros(3)},
        {"Resize keeping, empty", nullptr, [](TextBuffer& b) { return b.Resize(2, 1); }, true,
         Zeros(2)},
        {"Resize without keep", "abc", [](TextBuffer& b) { return b.Resize(6, 0); }, true,
         Zeros(6)},
        {"Set", "abc", [](TextBuffer& b) { return b.Set("xyz", 3); }, true, "xyz"},
        {"SetString", "abc", [](TextBuffer& b) { return b.SetString("xyz"); }, true, "xyz"},
        {"Append", "abc", [](TextBuffer& b) { return b.Append("de", 2); }, false, "abcde"},
        {"Append to empty", nullptr, [](TextBuffer& b) { return b.AppendString("de"); }, true,
         "de"},
        {"ReplaceAll growing", manyBreaks.c_str(),
         [](TextBuffer& b) { return b.ReplaceAll("\r\n", 2, "<br>", 4); }, false, replaced},
        {"ReplaceAll long replacement", "a;b;c",
         [&](TextBuffer& b) {
             return b.ReplaceAll(";", 1, longReplacement.data(),
                                 static_cast<int>(longReplacement.size()));
         },
         false, "a" + longReplacement + "b" + longReplacement + "c"},
        {"ReplaceAll shrinking", "a\r\nb",
         [](TextBuffer& b) { return b.ReplaceAll("\r\n", 2, "", 0); }, false, "ab"},
    };
    for (const FailureCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        bool succeeded = false;
        long nth = 1;
        // nth picks which allocation fails, 1 the first and so on, until the call goes through.
        for (; nth <= 50 && !succeeded; ++nth) {
            SCOPED_TRACE(testing::Message() << "allocation " << nth);
            TextBuffer b;
            if (tc.before) {
                ASSERT_EQ(1, b.SetString(tc.before));
            }
            const std::string before = Content(b);
            // The failure is armed only around the call and cleared right after, so the setup
            // before and the checks after are unaffected.
            MemFailAt(nth);
            int result = tc.call(b);
            MemFailAt(0);
            if (result == 1) {
                succeeded = true;
                EXPECT_EQ(tc.afterSuccess, Content(b));
            } else {
                EXPECT_EQ(tc.emptyAfterFailure ? "<empty>" : before, Content(b));
            }
        }
        EXPECT_TRUE(succeeded);
        // The loop increments nth once more after the success. So nth > 2 holds only when the
        // first attempt failed, which proves at least one allocation was made to fail.
        EXPECT_GT(nth, 2) << "no allocation was made to fail";
    }
}

}  // namespace
