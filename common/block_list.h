// An ordered list of heap blocks, each owned by the list with its byte length.
#pragma once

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

    BlockList() : blocks(nullptr), lengths(nullptr), count(0), releaseCallback(nullptr), capacity(0) {}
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
};
