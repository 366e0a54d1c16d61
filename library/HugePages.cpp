/*
 * Gives the kernel a huge-page hint for the whole pages of a large block.
 */
#include "library/HugePages.h"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace vesk::library
{
void adviseHugePages (const void* block, std::size_t bytes)
{
    constexpr std::size_t smallest = 32 << 20;
    if (bytes < smallest)
        return;

    // Only the whole pages inside the block.
    const auto pageSize = static_cast<std::uintptr_t> (::sysconf (_SC_PAGESIZE));
    const auto start = reinterpret_cast<std::uintptr_t> (block);
    // Rounds the start up and the end down, e.g. start 0x1010 with 4096-byte pages gives first
    // 0x2000.
    const auto first = (start + pageSize - 1) / pageSize * pageSize;
    const auto last = (start + bytes) / pageSize * pageSize;
    ::madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
}
} // namespace vesk::library
