#pragma once
// How the C library's allocator is set up for the programs that answer the interface.

namespace allocator {

// Replies of a few hundred kilobytes (a grid page's text) are written, copied and freed on every
// request. Past its starting threshold the C library maps each such block fresh from the kernel
// and gives it back on free, so every request pays a page fault for each 4 KB it touches, dearly
// so under virtualisation. Blocks up to a few megabytes are kept in the heap instead and reused
// already mapped; the engine's own buffers come from its own allocator and are not affected.
// Call once at start, before threads are made.
void keep_reply_sized_blocks_in_heap();

} // namespace allocator
