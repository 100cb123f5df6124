#include "common/memory.h"

#include <cstdlib>

namespace {
long g_memCalls = 0;
long g_memFailAt = 0;

bool ShouldFail() {
    ++g_memCalls;
    return g_memFailAt != 0 && g_memCalls == g_memFailAt;
}
}  // namespace

void* MemAlloc(size_t size) {
    if (ShouldFail())
        return nullptr;
    return malloc(size == 0 ? 1 : size);
}

void* MemRealloc(void* block, size_t size) {
    if (ShouldFail())
        return nullptr;
    return realloc(block, size == 0 ? 1 : size);
}

void MemFree(void* block) {
    free(block);
}

void MemFailAt(long nth) {
    g_memCalls = 0;
    g_memFailAt = nth;
}

long MemCallCount() {
    return g_memCalls;
}
