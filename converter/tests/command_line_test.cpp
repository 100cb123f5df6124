/*
 * Tests SplitCommandLine, which cuts a whole command line into the arguments after the program's
 * path and adds each to a BlockList. One test runs a table of lines through the Split helper and
 * compares the texts and the result. The other makes each allocation of the split fail in turn
 * through MemFailAt and checks that the split then reports 0 instead of crashing. The case table
 * covers quoting, blanks and TABs, and Shift-JIS characters whose second byte is a quote, a space
 * or a backslash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/block_list.h"
#include "common/memory.h"
#include "common/text_buffer.h"
#include "converter/batch.h"

namespace {

// The arguments as texts; an empty entry (a pair of quotes) shows as "".
std::vector<std::string> Split(const std::string& line, int* result = nullptr) {
    // SplitCommandLine works on a TextBuffer, so the test line is copied into one first, with its
    // length given so that embedded bytes all count.
    TextBuffer copy;
    copy.Set(line.data(), static_cast<int>(line.size()));
    BlockList arguments;
    int split = SplitCommandLine(copy, arguments);
    if (result)
        *result = split;
    std::vector<std::string> texts;
    for (int i = 0; i < arguments.count; ++i) {
        const char* block = arguments.GetAt(i);
        // GetAt may give null for an entry; that becomes an empty string so the whole vector can
        // be compared with one EXPECT_EQ.
        texts.push_back(block ? block : "");
    }
    return texts;
}

struct SplitCase {
    const char* name;
    std::string line;
    std::vector<std::string> arguments;
};

TEST(SplitCommandLine, CutsArgumentsAsDroppedFilesArrive) {
    const SplitCase cases[] = {
        {"quoted program, plain arguments", "\"C:\\q\\quillcast.exe\" a.txt b.txt", {"a.txt", "b.txt"}},
        {"unquoted program path is skipped too", "C:\\q\\quillcast.exe a.txt", {"a.txt"}},
        {"program path with blanks, quoted", "\"C:\\Program Files\\q.exe\" x", {"x"}},
        {"quoted path keeps its blanks", "q.exe \"C:\\My Files\\a b.txt\"", {"C:\\My Files\\a b.txt"}},
        {"a TAB does not end an unquoted argument", "q.exe a\tb.txt", {"a\tb.txt"}},
        {"text after a closing quote starts the next argument", "q.exe \"a b\"c", {"a b", "c"}},
        {"a quote inside an unquoted argument is part of it", "q.exe a\"b c", {"a\"b", "c"}},
        {"a missing closing quote runs to the end", "q.exe \"a b", {"a b"}},
        {"an empty pair of quotes is an empty argument", "q.exe \"\" b", {"", "b"}},
        {"runs of blanks and TABs between arguments", "q.exe  \t a \t  b  ", {"a", "b"}},
        {"no argument after the program", "\"C:\\q\\quillcast.exe\"   ", {}},
        {"an empty command line", "", {}},
        {"the same path twice stays twice", "q.exe a a", {"a", "a"}},
        // 0x81 0x22 is one character: its second byte is no closing quote.
        {"a quote as second byte does not close", "q.exe \"\x81\"b\" c", {"\x81\"b", "c"}},
        // 0x81 0x20 is one character: its second byte is no blank.
        {"a space as second byte does not cut", "q.exe \x81 x y", {"\x81 x", "y"}},
        {"a lead byte at the very end", "q.exe \"\x81", {"\x81"}},
        {"Japanese path with 0x5C second bytes", "q.exe \"D:\\\x95\\\x83\\\\a.txt\"", {"D:\\\x95\\\x83\\\\a.txt"}},
    };
    // The result is checked as well as the texts, so a split that fills the list correctly but
    // reports failure still fails the case; the case name goes into each failure message.
    for (const SplitCase& c : cases) {
        int result = -1;
        EXPECT_EQ(Split(c.line, &result), c.arguments) << c.name;
        EXPECT_EQ(result, 1) << c.name;
    }
}

TEST(SplitCommandLine, FailsWhenAnArgumentCannotBeAdded) {
    // Every allocation of the split in turn: each failure gives 0, none crashes.
    for (long nth = 1;; ++nth) {
        TextBuffer copy;
        copy.SetString("q.exe a b c");
        BlockList arguments;
        MemFailAt(nth);
        int result = SplitCommandLine(copy, arguments);
        // The call count is read before MemFailAt(0) is called, so it still describes the split
        // that just ran.
        bool failed = MemCallCount() >= nth;
        MemFailAt(0);
        if (!failed) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(arguments.count, 3);
            break;
        }
        EXPECT_EQ(result, 0) << "allocation " << nth;
    }
}

}  // namespace
