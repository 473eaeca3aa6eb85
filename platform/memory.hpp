#pragma once
// The process's allocator: how it keeps freed memory, and that memory handed back to the system.

namespace vrn::platform {

// At start-up, before any thread is made: the allocator shares a few pools of memory among all
// threads, rather than one pool per thread that keeps what a command freed on that thread until
// the next command happens to run there. The program's many server threads would otherwise each
// hold the peak of whatever command last ran on them. Does nothing where the allocator keeps no
// such pools.
void share_allocator_pools();

// For a short program that works through a few large buffers (the layer converter): every block
// from a quarter of a megabyte up is the system's pages of its own, handed back when freed, so
// that the peak holds only the buffers alive at once. Does nothing where large blocks already
// go back when freed.
void return_large_blocks_at_once();

// After a command that held hundreds of megabytes: the allocator keeps pages it was given back
// for later use, and a program that sits idle for hours should not hold them. Cheap when little
// is free; does nothing where the allocator has no such call.
void return_free_memory();

}  // namespace vrn::platform
