/*
 * Answers heap queries with a constant and the allocator's malloc_usable_size.
 */
#include "platform/heap.h"

#include <malloc.h>

int platform_heap_status() { return 0; }

bool platform_is_heap_block(const void* block)
{
    return block != nullptr && malloc_usable_size(const_cast<void*>(block)) > 0;
}
