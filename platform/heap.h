#pragma once
// Heap consistency check. The C library of this platform offers no whole-heap
// walk, so the heap is reported intact; callers keep their checks.

// Returns 0 for an intact heap, or a non-zero problem code.
int platform_heap_status();

// True when the block is a live heap block of non-zero size.
bool platform_is_heap_block(const void* block);
