// Every heap block of the tools comes from here, so that tests can make any
// single allocation fail and walk every out-of-memory path.
#pragma once

#include <cstddef>

void* MemAlloc(size_t size);
void* MemRealloc(void* block, size_t size);
void MemFree(void* block);

// Test seam: the nth allocation or reallocation from now on (1 = the next one)
// fails, and only that one; 0 turns failures off. Counting goes on either way.
void MemFailAt(long nth);
// Allocations and reallocations made since the last MemFailAt.
long MemCallCount();
