/*
 * Tests BlockList, a growable array of byte blocks with a parallel lengths array, where each block
 * carries a NUL after its bytes and a missing block reads as an empty entry. Entry and Entries
 * turn a list into strings, marking empty, ill-formed or unterminated entries, so that whole lists
 * compare in one EXPECT. RecordRelease, set as releaseCallback, logs each block the list lets go
 * of, which checks both release order and that empty entries are reported. Failure paths are
 * driven by MemFailAt, and TearDown switches it off so that a test stopped by an ASSERT leaves no
 * failure set for the next.
 */
#include "common/block_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/memory.h"

namespace {

// What the release callback was given, in order; a block is still readable then.
std::vector<std::string> g_released;

void RecordRelease(void* block) {
    g_released.push_back(block ? static_cast<const char*>(block) : "<none>");
}

// An entry's content with the NUL that must follow it; "<empty>" for none.
std::string Entry(const BlockList& list, int position) {
    // Starts at -1 so that a GetAt which leaves length untouched shows as "<bad length -1>" rather
    // than as an empty entry.
    int length = -1;
    const char* block = list.GetAt(position, &length);
    if (!block)
        return length == 0 ? "<empty>" : "<bad length " + std::to_string(length) + ">";
    // Reads one byte past the content; the list keeps a NUL there, so the read stays inside the
    // block.
    if (block[length] != '\0')
        return "<no NUL>";
    return std::string(block, length);
}

std::vector<std::string> Entries(const BlockList& list) {
    std::vector<std::string> entries;
    for (int i = 0; i < list.count; ++i)
        entries.push_back(Entry(list, i));
    return entries;
}

class BlockListTest : public ::testing::Test {
protected:
    // The log is global, so each test starts with it empty.
    void SetUp() override { g_released.clear(); }
    void TearDown() override {
        MemFailAt(0);
        g_released.clear();
    }

    // An ASSERT in a helper ends only the helper: a failed Add still fails the test, but the test
    // body runs on.
    void Fill(BlockList& target, const std::vector<std::string>& entries) {
        for (const std::string& e : entries)
            ASSERT_EQ(1, target.Add(e.data(), static_cast<int>(e.size())));
    }

    BlockList list;
};

TEST_F(BlockListTest, ANewListHasNoEntries) {
    EXPECT_EQ(nullptr, list.blocks);
    EXPECT_EQ(nullptr, list.lengths);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(0, list.HasEntries());
    EXPECT_EQ(0, list.IsValidIndex(0));
    // Clear on a list that never allocated still reports success.
    EXPECT_EQ(1, list.Clear());
}

TEST_F(BlockListTest, AddCopiesTheBytesOrMakesAnEmptyEntry) {
    // Add copies the bytes: a zero length gives an empty entry whatever the pointer, a null
    // pointer with a positive length gives that many NULs, embedded NULs are kept, and a negative
    // length gives an empty entry.
    EXPECT_EQ(1, list.Add("abc", 3));
    EXPECT_EQ(1, list.Add("xyz", 0));
    EXPECT_EQ(1, list.Add(nullptr, 3));
    EXPECT_EQ(1, list.Add("a\0b", 3));
    EXPECT_EQ(1, list.AddString("text"));
    EXPECT_EQ(1, list.AddString(""));
    EXPECT_EQ(1, list.AddString(nullptr));
    EXPECT_EQ(1, list.Add(nullptr, -4));

    const std::vector<std::string> expected = {
        "abc", "<empty>", std::string(3, '\0'), std::string("a\0b", 3),
        "text", "<empty>", "<empty>", "<empty>"};
    EXPECT_EQ(expected, Entries(list));
    EXPECT_EQ(8, list.count);
    EXPECT_EQ(1, list.HasEntries());
    EXPECT_EQ(3, list.GetLength(0));
    EXPECT_EQ(0, list.GetLength(1));
}

TEST_F(BlockListTest, PositionsOutsideTheListGiveNothing) {
    Fill(list, {"a", "bb"});
    // Positions on both sides of the range, near and far; the length out-parameter must stay
    // untouched for each.
    const int positions[] = {-1, 2, 1000, -1000};
    for (int position : positions) {
        SCOPED_TRACE(position);
        int length = 12345;
        EXPECT_EQ(nullptr, list.GetAt(position, &length));
        EXPECT_EQ(12345, length);
        EXPECT_EQ(nullptr, list.GetAt(position));
        EXPECT_EQ(0, list.GetLength(position));
        EXPECT_EQ(0, list.IsValidIndex(position));
    }
    EXPECT_EQ(2, list.GetLength(1));
    EXPECT_EQ(1, list.IsValidIndex(1));
}

TEST_F(BlockListTest, ManyAppendsKeepEveryEntry) {
    // Every seventh entry is empty, so empty and filled entries interleave through whatever
    // regrowth the arrays need.
    const int kCount = 100000;
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(1, list.AddString(i % 7 == 0 ? "" : ("row " + std::to_string(i)).c_str()));
    ASSERT_EQ(kCount, list.count);
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(i % 7 == 0 ? "<empty>" : "row " + std::to_string(i), Entry(list, i)) << i;
}

struct SwapCase {
    int i;
    int j;
    std::vector<std::string> after;
};

TEST_F(BlockListTest, SwapClampsPositionsToTheList) {
    // Entries of different lengths, one empty, so that a length left behind shows.
    const SwapCase cases[] = {
        {2, 2, {"a", "bb", "<empty>"}},
        {0, 1, {"bb", "a", "<empty>"}},
        {0, 2, {"<empty>", "bb", "a"}},
        {-5, 99, {"<empty>", "bb", "a"}},
        {99, -5, {"<empty>", "bb", "a"}},
        {1, 3, {"a", "<empty>", "bb"}},
        {-1, 0, {"a", "bb", "<empty>"}},
        {-1, 1, {"bb", "a", "<empty>"}},
    };
    // Positions are clamped into 0..count-1 before swapping: {-5, 99} becomes {0, 2}, {1, 3}
    // becomes {1, 2}, and {-1, 0} becomes {0, 0}, which changes nothing. A fresh three-entry list
    // per case keeps the cases independent.
    for (const SwapCase& tc : cases) {
        SCOPED_TRACE(testing::Message() << "Swap(" << tc.i << ", " << tc.j << ")");
        BlockList three;
        Fill(three, {"a", "bb", ""});
        EXPECT_EQ(1, three.Swap(tc.i, tc.j));
        EXPECT_EQ(tc.after, Entries(three));
    }
    // With no entries there is nothing to clamp to, yet Swap still reports success and changes
    // nothing.
    EXPECT_EQ(1, list.Swap(0, 1));  // an empty list
    EXPECT_EQ(0, list.count);
}

TEST_F(BlockListTest, SetCountAddsEmptyEntries) {
    // A count of zero or below is refused and allocates nothing.
    EXPECT_EQ(0, list.SetCount(0));
    EXPECT_EQ(0, list.SetCount(-1));
    EXPECT_EQ(nullptr, list.blocks);
    EXPECT_EQ(0, list.count);

    EXPECT_EQ(1, list.SetCount(2));
    EXPECT_EQ((std::vector<std::string>{"<empty>", "<empty>"}), Entries(list));

    ASSERT_EQ(1, list.SetAt(1, "b", 1));
    EXPECT_EQ(1, list.SetCount(list.count + 1));
    EXPECT_EQ((std::vector<std::string>{"<empty>", "b", "<empty>"}), Entries(list));
    // SetCount never shrinks: a smaller count is refused and all three entries stay.
    EXPECT_EQ(0, list.SetCount(0));
    EXPECT_EQ(3, list.count);
}

TEST_F(BlockListTest, GrowingByHandGivesTheSameListAsAdd) {
    // The way the table reader and the row builder append.
    const std::string row = "1\ttitle\tHello";
    const int n = static_cast<int>(row.size());
    // The slot is made first; then a block from ResizeBlock, zeroed with room for the NUL, is
    // filled and stored straight into blocks and lengths at the new last position.
    ASSERT_EQ(1, list.SetCount(list.count + 1));
    char* block = list.ResizeBlock(n, nullptr);
    ASSERT_NE(nullptr, block);
    memcpy(block, row.data(), n);
    list.blocks[list.count - 1] = block;
    list.lengths[list.count - 1] = n;

    BlockList added;
    ASSERT_EQ(1, added.AddString(row.c_str()));
    EXPECT_EQ(Entries(added), Entries(list));
}

TEST_F(BlockListTest, AddBlockTakesOverTheBlock) {
    char* block = list.ResizeBlock(3, nullptr);
    ASSERT_NE(nullptr, block);
    memcpy(block, "abc", 3);
    // The list keeps the very block it was given, as GetAt(0) returning the same pointer confirms.
    EXPECT_EQ(1, list.AddBlock(block, 3));
    EXPECT_EQ(1, list.AddBlock(nullptr, 5));  // no block: an empty entry, whatever the length
    EXPECT_EQ((std::vector<std::string>{"abc", "<empty>"}), Entries(list));
    EXPECT_EQ(block, list.GetAt(0));

    // When the arrays cannot grow the block stays the caller's.
    while (list.count < list.capacity)
        ASSERT_EQ(1, list.AddString("more"));
    // The list is now at capacity, so the next AddBlock must grow the arrays, and MemFailAt(1)
    // makes that growth fail.
    const std::vector<std::string> before = Entries(list);
    char* refused = list.ResizeBlock(1, nullptr);
    ASSERT_NE(nullptr, refused);
    MemFailAt(1);
    // On refusal the list keeps no reference to the block, so the test releases it itself
    // afterwards.
    EXPECT_EQ(0, list.AddBlock(refused, 1));
    MemFailAt(0);
    EXPECT_EQ(before, Entries(list));
    list.ReleaseBlock(refused);
}

TEST_F(BlockListTest, ReserveMakesRoomWithoutAddingEntries) {
    EXPECT_EQ(1, list.Reserve(100));
    EXPECT_EQ(0, list.count);
    EXPECT_GE(list.capacity, 100);
    EXPECT_EQ(0, list.HasEntries());
    const int capacity = list.capacity;
    // With the next allocation set to fail, 100 empty Adds still succeed and capacity stays the
    // same: empty entries need no block, and the reserved room needs no growth.
    MemFailAt(1);
    for (int i = 0; i < 100; ++i)  // no allocation for the arrays any more
        ASSERT_EQ(1, list.Add(nullptr, 0));
    MemFailAt(0);
    EXPECT_EQ(capacity, list.capacity);
    EXPECT_EQ(100, list.count);
}

TEST_F(BlockListTest, ResizeBlock) {
    // A fresh block holds n + 1 zero bytes, four of content and the NUL, all checked by the
    // five-byte memcmp.
    char* block = list.ResizeBlock(4, nullptr);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0, memcmp(block, "\0\0\0\0\0", 5));

    memcpy(block, "abcd", 4);
    // Shrinking to 2 keeps "ab" and puts a NUL at index 2; growing to 100 keeps those bytes and
    // ends with a NUL at index 100.
    block = list.ResizeBlock(2, block);
    ASSERT_NE(nullptr, block);
    EXPECT_STREQ("ab", block);
    block = list.ResizeBlock(100, block);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0, memcmp(block, "ab", 2));
    EXPECT_EQ('\0', block[100]);

    list.releaseCallback = RecordRelease;
    // A size of zero releases the block through the callback and returns no block; a negative size
    // with no block also returns none.
    EXPECT_EQ(nullptr, list.ResizeBlock(0, block));
    EXPECT_EQ(1u, g_released.size());
    EXPECT_EQ(nullptr, list.ResizeBlock(-1, nullptr));
}

TEST_F(BlockListTest, ResizeBlockFailureLeavesTheBlockWithTheCaller) {
    char* block = list.ResizeBlock(3, nullptr);
    ASSERT_NE(nullptr, block);
    memcpy(block, "abc", 3);
    MemFailAt(1);
    // A failed grow or a failed new block returns nothing, yet the old block keeps its bytes and
    // stays the caller's to release.
    EXPECT_EQ(nullptr, list.ResizeBlock(1000, block));
    MemFailAt(1);
    EXPECT_EQ(nullptr, list.ResizeBlock(5, nullptr));
    MemFailAt(0);
    EXPECT_STREQ("abc", block);
    EXPECT_EQ(nullptr, list.ReleaseBlock(block));
}

TEST_F(BlockListTest, SetAtReplacesAnEntry) {
    Fill(list, {"a", "bb", "ccc"});
    list.releaseCallback = RecordRelease;
    // Each replacement releases the entry's old block, so the log holds "bb", "a", "ccc" in call
    // order. A null source with length 2 gives two NUL bytes; a zero length gives an empty entry
    // and ignores the source.
    EXPECT_EQ(1, list.SetAt(1, "xyz!", 4));
    EXPECT_EQ(1, list.SetAt(0, nullptr, 2));
    EXPECT_EQ(1, list.SetAt(2, "ignored", 0));
    EXPECT_EQ((std::vector<std::string>{std::string(2, '\0'), "xyz!", "<empty>"}), Entries(list));
    EXPECT_EQ((std::vector<std::string>{"bb", "a", "ccc"}), g_released);

    // The old block of an empty entry is released too: the callback sees none.
    g_released.clear();
    EXPECT_EQ(1, list.SetAt(2, "z", 1));
    EXPECT_EQ((std::vector<std::string>{"<none>"}), g_released);
    EXPECT_EQ("z", Entry(list, 2));
}

TEST_F(BlockListTest, SetAtOutsideTheListChangesNothing) {
    Fill(list, {"a"});
    list.releaseCallback = RecordRelease;
    // Both -1 and one past the last entry are refused before anything is released.
    EXPECT_EQ(0, list.SetAt(-1, "x", 1));
    EXPECT_EQ(0, list.SetAt(1, "x", 1));
    EXPECT_EQ((std::vector<std::string>{"a"}), Entries(list));
    EXPECT_TRUE(g_released.empty());

    BlockList empty;
    EXPECT_EQ(0, empty.SetAt(0, "x", 1));
}

TEST_F(BlockListTest, SetAtFailureLeavesTheEntryEmpty) {
    Fill(list, {"a", "bb", "ccc"});
    MemFailAt(1);
    // A failed copy does not restore the old content: entry 1 reads as empty while its neighbours
    // are untouched.
    EXPECT_EQ(0, list.SetAt(1, "xyz", 3));
    MemFailAt(0);
    EXPECT_EQ((std::vector<std::string>{"a", "<empty>", "ccc"}), Entries(list));
}

TEST_F(BlockListTest, ClearReleasesEveryEntryInOrder) {
    Fill(list, {"first", "", "third"});
    list.releaseCallback = RecordRelease;
    // Clear calls the callback once per entry in position order, passing null for the empty one,
    // frees both arrays and zeroes count, but keeps releaseCallback.
    EXPECT_EQ(1, list.Clear());
    EXPECT_EQ((std::vector<std::string>{"first", "<none>", "third"}), g_released);
    EXPECT_EQ(nullptr, list.blocks);
    EXPECT_EQ(nullptr, list.lengths);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(&RecordRelease, list.releaseCallback);

    // The list can be filled again after a Clear.
    EXPECT_EQ(1, list.AddString("again"));
    EXPECT_EQ((std::vector<std::string>{"again"}), Entries(list));
}

TEST_F(BlockListTest, TheDestructorReleasesLikeClear) {
    {
        BlockList scoped;
        Fill(scoped, {"x", ""});
        scoped.releaseCallback = RecordRelease;
    }
    EXPECT_EQ((std::vector<std::string>{"x", "<none>"}), g_released);
}

TEST_F(BlockListTest, ReleaseBlockCallsBackAlsoForNone) {
    list.releaseCallback = RecordRelease;
    char* block = list.ResizeBlock(2, nullptr);
    ASSERT_NE(nullptr, block);
    memcpy(block, "hi", 2);
    // ReleaseBlock returns null and calls the callback even when given no block.
    EXPECT_EQ(nullptr, list.ReleaseBlock(block));
    EXPECT_EQ(nullptr, list.ReleaseBlock(nullptr));
    EXPECT_EQ((std::vector<std::string>{"hi", "<none>"}), g_released);
}

// Walks every allocation of one Add, for a list whose arrays are full and
// must grow and for one whose arrays still have room.
TEST_F(BlockListTest, AddFailureKeepsTheListOrOneNewEmptyEntry) {
    // For full == 0 the loop below adds entries until the arrays have room; for full == 1 it adds
    // until count equals capacity, so Add must first grow the arrays. Failing allocation 1, 2, ...
    // in turn until an Add succeeds walks each allocation point of one Add.
    for (int full = 0; full <= 1; ++full) {
        SCOPED_TRACE(full ? "arrays full" : "arrays with room");
        bool succeeded = false;
        for (long nth = 1; nth <= 20 && !succeeded; ++nth) {
            SCOPED_TRACE(testing::Message() << "allocation " << nth);
            BlockList target;
            Fill(target, {"a", "bb"});
            while ((target.count == target.capacity) != (full == 1))
                ASSERT_EQ(1, target.AddString("more"));
            const std::vector<std::string> before = Entries(target);

            MemFailAt(nth);
            int result = target.Add("new", 3);
            MemFailAt(0);

            std::vector<std::string> after = before;
            // Three outcomes: "new" appended; count unchanged, meaning the arrays could not grow,
            // which only a full list allows; or one extra empty entry, meaning the slot was made
            // but the copy failed.
            if (result == 1) {
                succeeded = true;
                after.push_back("new");
                EXPECT_EQ(after, Entries(target));
                // Add("new", 3) needs a block, so succeeding while the first allocation was set to
                // fail would mean the failure hit nothing.
                EXPECT_GT(nth, 1) << "the block itself was never made to fail";
            } else if (target.count == static_cast<int>(before.size())) {
                // The arrays could not grow: nothing changed.
                EXPECT_EQ(1, full);
                EXPECT_EQ(before, Entries(target));
            } else {
                // The block could not be made: the new entry stays, empty.
                after.push_back("<empty>");
                EXPECT_EQ(after, Entries(target));
            }
            // Whatever happened, the list works on.
            ASSERT_EQ(1, target.AddString("next"));
            EXPECT_EQ("next", Entry(target, target.count - 1));
            EXPECT_EQ("bb", Entry(target, 1));
        }
        EXPECT_TRUE(succeeded);
    }
}

TEST_F(BlockListTest, SetCountFailureKeepsTheCount) {
    bool succeeded = false;
    for (long nth = 1; nth <= 20 && !succeeded; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth);
        BlockList target;
        Fill(target, {"a", "bb"});
        // Filled to capacity, so one more entry needs the arrays to grow.
        while (target.count < target.capacity)
            ASSERT_EQ(1, target.AddString("more"));
        const std::vector<std::string> before = Entries(target);

        MemFailAt(nth);
        // Each allocation is failed in turn; a failed SetCount must leave count and entries as
        // they were.
        int result = target.SetCount(target.count + 1);
        MemFailAt(0);
        std::vector<std::string> after = before;
        if (result == 1) {
            succeeded = true;
            after.push_back("<empty>");
        }
        EXPECT_EQ(after, Entries(target));
        ASSERT_EQ(1, target.AddString("next"));
        EXPECT_EQ("next", Entry(target, target.count - 1));
    }
    EXPECT_TRUE(succeeded);
}

// Pooled blocks: carved from chunks the list holds, zeroed, released with the
// list. Releasing or replacing one frees nothing on its own (a double free
// would show under the sanitizers), and one is never resized.
TEST_F(BlockListTest, PooledBlocksLiveAndDieWithTheList) {
    list.releaseCallback = RecordRelease;
    ASSERT_EQ(1, list.ReservePool(20));
    std::vector<char*> pooled;
    // Exactly the reserved bytes, then one block more, which needs a chunk of its own.
    for (int n : {4, 5, 8, 6}) {
        // 4, 5 and 8 take 5 + 6 + 9 = 20 bytes, filling the reserved chunk exactly; 6 then needs 7
        // bytes more.
        char* block = list.PoolBlock(n);
        ASSERT_NE(nullptr, block);
        // Each block arrives zeroed, NUL included, before it is filled with its own letter.
        EXPECT_EQ(std::string(n + 1, '\0'), std::string(block, n + 1));
        memset(block, 'a' + static_cast<int>(pooled.size()), n);
        ASSERT_EQ(1, list.AddBlock(block, n));
        pooled.push_back(block);
    }
    // The step is 5, not 4, because the first block's NUL lies between them.
    EXPECT_EQ(pooled[0] + 5, pooled[1]) << "blocks follow one another in a chunk";
    EXPECT_EQ((std::vector<std::string>{"aaaa", "bbbbb", "cccccccc", "dddddd"}), Entries(list));
    for (char* block : pooled)
        EXPECT_TRUE(list.IsPooled(block));
    char* own = list.ResizeBlock(3, nullptr);
    EXPECT_FALSE(list.IsPooled(own));
    list.ReleaseBlock(own);

    // ResizeBlock refuses a pooled block and leaves both it and its entry unchanged.
    EXPECT_EQ(nullptr, list.ResizeBlock(10, pooled[1]));
    EXPECT_EQ("bbbbb", Entry(list, 1)) << "a pooled block stays as it was";
    ASSERT_EQ(1, list.SetAt(1, "new", 3));
    list.Swap(0, 2);
    EXPECT_EQ((std::vector<std::string>{"cccccccc", "new", "aaaa", "dddddd"}), Entries(list));
    g_released.clear();
    // Clear reports entries in their positions after the swap, then drops the chunks, so old
    // pointers no longer count as pooled and pool is null.
    list.Clear();
    EXPECT_EQ((std::vector<std::string>{"cccccccc", "new", "aaaa", "dddddd"}), g_released);
    EXPECT_FALSE(list.IsPooled(pooled[0]));
    EXPECT_EQ(nullptr, list.pool);
}

TEST_F(BlockListTest, PoolFailureGivesNoBlock) {
    // Whichever of the first three allocations is failed, PoolBlock gives no block, and a retry on
    // the same list with memory available must work.
    for (long nth = 1; nth <= 3; ++nth) {
        BlockList target;
        MemFailAt(nth);
        char* block = target.PoolBlock(10);
        MemFailAt(0);
        EXPECT_EQ(nullptr, block) << "allocation " << nth;
        ASSERT_NE(nullptr, target.PoolBlock(10)) << "the pool works once memory is there";
    }
}

}  // namespace
