// Every heap block of the tools comes from here, so that tests can make any
// single allocation fail and walk every out-of-memory path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

void* MemAlloc(size_t size);
void* MemRealloc(void* block, size_t size);
void MemFree(void* block);

// Test seam: the nth allocation or reallocation from now on (1 = the next one)
// fails, and only that one; 0 turns failures off. Counting goes on either way.
void MemFailAt(long nth);
// Allocations and reallocations made since the last MemFailAt.
long MemCallCount();

// For the standard containers that hold a whole table (pools of texts,
// arrays of a million slots): their blocks come from MemAlloc, large pages
// included, and a failure throws std::bad_alloc as the default allocator's
// would.
template <typename T>
struct MemAllocator {
    using value_type = T;
    MemAllocator() = default;
    template <typename U>
    MemAllocator(const MemAllocator<U>&) {}
    T* allocate(size_t n) {
        void* block = n <= SIZE_MAX / sizeof(T) ? MemAlloc(n * sizeof(T)) : nullptr;
        if (!block)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) { MemFree(block); }
    template <typename U>
    bool operator==(const MemAllocator<U>&) const { return true; }
    template <typename U>
    bool operator!=(const MemAllocator<U>&) const { return false; }
};

// An array of a whole table's length (a key or a place per entry): in large
// pages, so that it faults in a few times rather than once a page.
template <typename T>
using MemVector = std::vector<T, MemAllocator<T>>;
