#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ on the GNU C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under the address sanitizer memory comes from its own allocator: glibc's is never set up, and
// trimming it from several threads at once would set it up while another thread does too.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define VRN_TUNE_GLIBC_MALLOC 1
#endif

namespace vrn::platform {

namespace {

// Two pools: commands that take the work lock run one at a time, and the others allocate little,
// so more pools would only keep more freed memory.
constexpr int kAllocatorPools = 2;
constexpr int kLargeBlock = 256 * 1024;

}  // namespace

void share_allocator_pools() {
#if defined(VRN_TUNE_GLIBC_MALLOC)
    mallopt(M_ARENA_MAX, kAllocatorPools);
#endif
}

void return_large_blocks_at_once() {
#if defined(VRN_TUNE_GLIBC_MALLOC)
    // A fixed threshold: glibc would otherwise raise it to the size of each large block freed.
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
#endif
}

void return_free_memory() {
#if defined(VRN_TUNE_GLIBC_MALLOC)
    malloc_trim(0);
#endif
}

}  // namespace vrn::platform
