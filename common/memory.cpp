#include "common/memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {
// Atomic: quillkit loads its tables on threads of their own.
std::atomic<long> g_memCalls{0};
std::atomic<long> g_memFailAt{0};

bool ShouldFail() {
    long call = ++g_memCalls;
    long failAt = g_memFailAt.load(std::memory_order_relaxed);
    return failAt != 0 && call == failAt;
}

// Every block has this header in front of it: what the C library gave, and
// the size asked for.
struct Header {
    void* base;
    size_t size;
};
static_assert(sizeof(Header) == 16 || sizeof(Header) == 8, "the header keeps blocks aligned");
const size_t kHeader = sizeof(Header) < 16 ? 16 : sizeof(Header);

// From this size on, a block starts on a large-page boundary and large pages
// are asked for all of it. Where every first touch of a small page costs
// microseconds, a table's arrays then fault in a few times, not hundreds.
const size_t kLargeBlock = 512 << 10;

Header* HeaderOf(void* block) {
    return reinterpret_cast<Header*>(static_cast<char*>(block) - kHeader);
}

bool IsLarge(const Header* header) {
    return header->base != static_cast<const void*>(header);
}

void* Allocate(size_t size) {
    const size_t page = PlatformLargePageSize();
    if (page && size >= kLargeBlock) {
        size_t span = (size + page - 1) / page * page;
        if (span >= size && span <= SIZE_MAX - page - kHeader) {
            char* base = static_cast<char*>(malloc(span + page + kHeader));
            if (!base)
                return nullptr;
            uintptr_t first = reinterpret_cast<uintptr_t>(base) + kHeader;
            char* block = base + ((first + page - 1) / page * page - reinterpret_cast<uintptr_t>(base));
            *HeaderOf(block) = {base, size};
            PlatformPreferLargePages(block, span);
            return block;
        }
    }
    if (size > SIZE_MAX - kHeader)
        return nullptr;
    char* base = static_cast<char*>(malloc(size + kHeader));
    if (!base)
        return nullptr;
    *reinterpret_cast<Header*>(base) = {base, size};
    return base + kHeader;
}

void Free(void* block) {
    if (block)
        free(HeaderOf(block)->base);
}
}  // namespace

void* MemAlloc(size_t size) {
    if (ShouldFail())
        return nullptr;
    return Allocate(size == 0 ? 1 : size);
}

void* MemRealloc(void* block, size_t size) {
    if (ShouldFail())
        return nullptr;
    if (size == 0)
        size = 1;
    if (!block)
        return Allocate(size);
    Header* header = HeaderOf(block);
    if (!IsLarge(header) && (size < kLargeBlock || !PlatformLargePageSize())) {
        if (size > SIZE_MAX - kHeader)
            return nullptr;
        char* base = static_cast<char*>(realloc(header, size + kHeader));
        if (!base)
            return nullptr;
        *reinterpret_cast<Header*>(base) = {base, size};
        return base + kHeader;
    }
    // Into or out of a large block: a new block and a copy.
    void* moved = Allocate(size);
    if (!moved)
        return nullptr;
    memcpy(moved, block, header->size < size ? header->size : size);
    Free(block);
    return moved;
}

void MemFree(void* block) {
    Free(block);
}

void MemFailAt(long nth) {
    g_memCalls = 0;
    g_memFailAt = nth;
}

long MemCallCount() {
    return g_memCalls;
}
