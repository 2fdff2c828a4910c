#include "base/allocator.hpp"

#include <malloc.h>

namespace allocator {

void keep_reply_sized_blocks_in_heap() {
    // Blocks above 4 MB (whole files, large exports) are still mapped apart and returned at once.
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    // Free memory at the top of the heap is handed back past 64 MB, so one large request does
    // not keep the process big for good.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

} // namespace allocator
