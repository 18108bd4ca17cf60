// Giving memory back to the system.
#pragma once

#include <malloc.h>

namespace korvel {

// Hands what the allocator holds free, in every thread's arena, back to the system. After work that
// peaks high on threads of its own (a backup's checks, each with its page cache) the allocator
// would otherwise keep that peak in those threads' arenas for the life of the process. Costs a walk
// over the free lists: call it after such work, not after every call.
inline void release_free_memory() { malloc_trim(0); }

}  // namespace korvel
