#pragma once

#include <cstddef>

namespace vesk::library
{
/** Asks the system to back a large block that has not been written to yet with huge pages: tens
    of megabytes of cards then cost a few dozen page faults instead of thousands. Only a hint,
    harmless where it is not taken; blocks under 32 MB are left alone, since only from that size
    on does every allocation have a mapping of its own that the advice leaves with. */
void adviseHugePages (const void* block, std::size_t bytes);
} // namespace vesk::library
