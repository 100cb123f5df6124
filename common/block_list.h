// An ordered list of heap blocks, each owned by the list with its byte length.
#pragma once

#include <cstddef>

struct BlockPool;

class BlockList {
public:
    typedef void (*ReleaseCallback)(void* block);

    char** blocks;
    int* lengths;
    int count;
    ReleaseCallback releaseCallback;
    // Entries the arrays have room for; they grow geometrically so that
    // appending a million rows does not copy the arrays a million times.
    int capacity;
    // Chunks that pooled blocks are carved from; none until the first.
    BlockPool* pool;

    BlockList()
        : blocks(nullptr), lengths(nullptr), count(0), releaseCallback(nullptr), capacity(0), pool(nullptr) {}
    ~BlockList() { Clear(); }
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;

    int Clear();
    int SetCount(int n);
    char* ResizeBlock(int n, char* block);
    char* ReleaseBlock(char* block);
    int HasEntries() const;
    int IsValidIndex(int position) const;
    char* GetAt(int position, int* lengthOut = nullptr) const;
    int GetLength(int position) const;
    int Add(const void* data, int n);
    int AddString(const char* text);
    int SetAt(int position, const void* data, int n);
    int Swap(int i, int j);
    // Stores a block (owned from now on) with its length as a new last entry.
    int AddBlock(char* block, int n);
    // Makes room for n entries in all without changing count.
    int Reserve(int n);

    // Pooled blocks: n + 1 zeroed bytes carved from large chunks that the
    // list holds, so that a table of a million entries costs a few
    // allocations instead of a million, and is given back as quickly. A
    // pooled block is the list's like any other, but its memory goes back
    // only with its chunk, when the list is cleared: releasing it alone frees
    // nothing, and resizing it fails. 0 when memory runs out.
    char* PoolBlock(int n);
    // The next chunk of the pool holds at least bytes: a caller that knows
    // how much its blocks take gets them all in one chunk. 1, or 0 when memory
    // runs out.
    int ReservePool(size_t bytes);
    bool IsPooled(const char* block) const;
};
