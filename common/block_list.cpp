/*
 * Keeps two parallel arrays, block pointers and their lengths, where each block is a byte buffer
 * one byte longer than its length so that it stays zero-terminated. A block is either allocated on
 * its own with MemAlloc or carved from a BlockPool of chunks. A pooled block lies inside a chunk,
 * so ReleaseBlock and Clear test IsPooled before calling MemFree, and the chunks themselves are
 * freed only when Clear frees the whole pool. Before a block is released, releaseCallback, when
 * set, is given it. SetCount, Add and AddBlock go through Reserve, which grows both arrays
 * together, before they write a slot.
 */
#include "common/block_list.h"

#include <cstring>
#include <new>

#include "common/memory.h"
#include "common/sjis.h"
#include "platform/platform.h"

// The chunks of pooled blocks. Blocks are carved one after another from the
// newest chunk; a chunk is only ever given back whole.
struct BlockPool {
    // One MemAlloc region and its size; IsPooled checks whether a block lies in [memory, memory +
    // size).
    struct Chunk {
        char* memory;
        size_t size;
    };
    Chunk* chunks = nullptr;
    int count = 0;
    // next and room describe the free tail of the newest chunk only; space left over in earlier
    // chunks is not reused.
    char* next = nullptr;
    size_t room = 0;
    size_t nextChunkSize = 0;  // the next chunk's size when asked for, else 0
};

namespace {
// From this many entries on, the arrays of a list ask for large pages.
const int kLargeListEntries = 1 << 19;

// With no size asked for, chunk sizes double with each existing chunk, 64 KiB, 128 KiB and so on,
// and reach the 8 MiB cap at the eighth chunk.
const size_t kFirstPoolChunk = 64 << 10;
const size_t kLargestPoolChunk = 8 << 20;

// Adds a chunk of at least size bytes (a large one gets large pages from
// MemAlloc).
bool AddPoolChunk(BlockPool& pool, size_t size) {
    // The chunk array grows first. If the chunk's own allocation then fails, count is unchanged
    // and the extra array room simply stays unused.
    BlockPool::Chunk* chunks =
        static_cast<BlockPool::Chunk*>(MemRealloc(pool.chunks, sizeof(BlockPool::Chunk) * (pool.count + 1)));
    if (!chunks)
        return false;
    pool.chunks = chunks;
    char* memory = static_cast<char*>(MemAlloc(size));
    if (!memory)
        return false;
    // The new chunk becomes the current one, and the rest of the previous chunk is left unused.
    chunks[pool.count++] = {memory, size};
    pool.next = memory;
    pool.room = size;
    return true;
}

void FreePool(BlockPool* pool) {
    if (!pool)
        return;
    for (int i = 0; i < pool->count; ++i)
        MemFree(pool->chunks[i].memory);
    MemFree(pool->chunks);
    MemFree(pool);
}
}  // namespace

// Scans from the newest chunk back; a null block or a list with no pool gives false.
bool BlockList::IsPooled(const char* block) const {
    if (!pool || !block)
        return false;
    for (int i = pool->count - 1; i >= 0; --i) {
        const BlockPool::Chunk& chunk = pool->chunks[i];
        if (block >= chunk.memory && block < chunk.memory + chunk.size)
            return true;
    }
    return false;
}

// Makes the pool on first use but allocates no chunk. When the current room is short, it records
// bytes as the next chunk's size, so the next PoolBlock that needs room makes one chunk that
// large. It returns 0 only when the pool itself cannot be made.
int BlockList::ReservePool(size_t bytes) {
    if (!pool) {
        void* memory = MemAlloc(sizeof(BlockPool));
        if (!memory)
            return 0;
        pool = new (memory) BlockPool;
    }
    if (pool->room >= bytes)
        return 1;
    pool->nextChunkSize = bytes;
    return 1;
}

char* BlockList::PoolBlock(int n) {
    if (n < 0 || (!pool && !ReservePool(0)))
        return nullptr;
    // One byte more for the terminator: n = 0 still takes one byte.
    size_t size = static_cast<size_t>(n) + 1;
    if (size > pool->room) {
        size_t chunk = pool->nextChunkSize;
        if (chunk == 0) {
            // Chunks start small, so that a small table takes little, and
            // double up to the large size.
            chunk = kFirstPoolChunk;
            for (int i = 0; i < pool->count && chunk < kLargestPoolChunk; ++i)
                chunk *= 2;
        }
        // A block larger than the planned chunk gets a chunk of exactly its own size.
        if (chunk < size)
            chunk = size;
        if (!AddPoolChunk(*pool, chunk))
            return nullptr;
        // Cleared so that the chunks after it go back to the doubling sizes.
        pool->nextChunkSize = 0;
    }
    char* block = pool->next;
    // Zeroed so the block reads as an empty, terminated string until it is filled.
    memset(block, 0, size);
    pool->next += size;
    pool->room -= size;
    return block;
}

int BlockList::Clear() {
    if (blocks) {
        for (int i = 0; i < count; ++i) {
            // The callback is also given empty (null) slots.
            if (releaseCallback)
                releaseCallback(blocks[i]);
            if (!IsPooled(blocks[i]))
                MemFree(blocks[i]);
            blocks[i] = nullptr;
        }
        MemFree(blocks);
    }
    // The pool is freed only after the loop, because IsPooled needs its chunks to tell pooled
    // blocks from the others.
    FreePool(pool);
    pool = nullptr;
    MemFree(lengths);
    blocks = nullptr;
    lengths = nullptr;
    count = 0;
    capacity = 0;
    return 1;
}

// Grows to the largest of n, 1.5 times the capacity and 8: with a capacity of 100, n = 101 gives
// 150. A request that fits returns 1 without changing anything.
int BlockList::Reserve(int n) {
    if (n <= capacity && blocks && lengths)
        return 1;
    if (n < 1)
        return 0;
    int wanted = n;
    if (wanted < capacity + capacity / 2)
        wanted = capacity + capacity / 2;  // grow by half again: amortised O(1) appends
    if (wanted < 8)
        wanted = 8;
    // When 1.5 times the capacity overflowed int, or the pointer array would pass 0x7FFFFFFF
    // bytes, exactly n is asked for instead.
    if (wanted < n || wanted > 0x7FFFFFFF / static_cast<int>(sizeof(char*)))
        wanted = n;
    char** newBlocks = static_cast<char**>(MemRealloc(blocks, sizeof(char*) * wanted));
    if (!newBlocks)
        return 0;
    blocks = newBlocks;
    int* newLengths = static_cast<int*>(MemRealloc(lengths, sizeof(int) * wanted));
    if (!newLengths) {
        // The block array may have grown; that only adds unused room.
        capacity = capacity < wanted ? capacity : wanted;
        return 0;
    }
    lengths = newLengths;
    capacity = wanted;
    // At 1 << 19 = 524,288 slots, both arrays are offered to PlatformPreferLargePages.
    if (wanted >= kLargeListEntries) {
        PlatformPreferLargePages(blocks, sizeof(char*) * static_cast<size_t>(wanted));
        PlatformPreferLargePages(lengths, sizeof(int) * static_cast<size_t>(wanted));
    }
    return 1;
}

// n below 1 is refused, so this cannot empty the list. When shrinking, the blocks past n are
// released and the capacity stays as it was.
int BlockList::SetCount(int n) {
    if (n < 1)
        return 0;
    if (!Reserve(n))
        return 0;
    for (int i = count; i < n; ++i) {
        blocks[i] = nullptr;
        lengths[i] = 0;
    }
    // Entries beyond a smaller count are released so nothing leaks.
    for (int i = n; i < count; ++i)
        blocks[i] = ReleaseBlock(blocks[i]);
    count = n;
    return 1;
}

// n below 1 releases the block and returns null; a null block gets a fresh zeroed buffer of n + 1
// bytes. Otherwise the block is reallocated and the byte at n is set to zero. The caller stores
// the returned pointer in place of the old one.
char* BlockList::ResizeBlock(int n, char* block) {
    if (n < 1) {
        if (block)
            ReleaseBlock(block);
        return nullptr;
    }
    if (!block) {
        char* fresh = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1));
        if (fresh)
            memset(fresh, 0, static_cast<size_t>(n) + 1);
        return fresh;
    }
    if (IsPooled(block))
        return nullptr;  // a pooled block never moves; it stays as it was
    char* moved = static_cast<char*>(MemRealloc(block, static_cast<size_t>(n) + 1));
    if (!moved)
        return nullptr;
    moved[n] = '\0';
    return moved;
}

// Returns null so that a caller can write blocks[i] = ReleaseBlock(blocks[i]) in one step.
char* BlockList::ReleaseBlock(char* block) {
    if (releaseCallback)
        releaseCallback(block);
    if (!IsPooled(block))
        MemFree(block);
    return nullptr;
}

int BlockList::HasEntries() const {
    return blocks && lengths && count > 0;
}

int BlockList::IsValidIndex(int position) const {
    return blocks && lengths && count >= 1 && position >= 0 && position < count;
}

// For an invalid index the result is null and *lengthOut is left untouched.
char* BlockList::GetAt(int position, int* lengthOut) const {
    if (!IsValidIndex(position))
        return nullptr;
    if (lengthOut)
        *lengthOut = lengths[position];
    return blocks[position];
}

int BlockList::GetLength(int position) const {
    return IsValidIndex(position) ? lengths[position] : 0;
}

// Stores the block as given, pooled or not. A null block is recorded with length 0 whatever n is.
int BlockList::AddBlock(char* block, int n) {
    if (!Reserve(count + 1))
        return 0;
    blocks[count] = block;
    lengths[count] = block ? n : 0;
    ++count;
    return 1;
}

int BlockList::Add(const void* data, int n) {
    if (!Reserve(count + 1))
        return 0;
    // The slot is appended before anything is allocated, so an empty entry remains even when the
    // allocation fails.
    blocks[count] = nullptr;
    lengths[count] = 0;
    ++count;
    if (n < 1)
        return 1;
    char* block = ResizeBlock(n, nullptr);
    if (!block)
        return 0;  // the new entry stays, empty
    // With null data the block keeps the n zero bytes that ResizeBlock gave it.
    if (data)
        memcpy(block, data, n);
    blocks[count - 1] = block;
    lengths[count - 1] = n;
    return 1;
}

int BlockList::AddString(const char* text) {
    return Add(text, TextLength(text));
}

int BlockList::SetAt(int position, const void* data, int n) {
    if (!IsValidIndex(position))
        return 0;
    // The old block goes first, so a failed allocation leaves the slot empty with length 0 and
    // returns 0.
    blocks[position] = ReleaseBlock(blocks[position]);
    lengths[position] = 0;
    if (n < 1)
        return 1;
    char* block = ResizeBlock(n, nullptr);
    if (!block)
        return 0;
    if (data)
        memcpy(block, data, n);
    blocks[position] = block;
    lengths[position] = n;
    return 1;
}

int BlockList::Swap(int i, int j) {
    // i == j returns before any clamping. Other out-of-range indexes are clamped to the ends: with
    // count 5, Swap(-3, 9) swaps slots 0 and 4.
    if (i == j || !HasEntries())
        return 1;
    int last = count - 1;
    i = i < 0 ? 0 : (i > last ? last : i);
    j = j < 0 ? 0 : (j > last ? last : j);
    char* block = blocks[i];
    blocks[i] = blocks[j];
    blocks[j] = block;
    int length = lengths[i];
    lengths[i] = lengths[j];
    lengths[j] = length;
    return 1;
}
