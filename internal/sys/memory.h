#pragma once
// Memory the process holds from the operating system.

namespace orvanta::sys {

// ReleaseFreeMemory hands memory that the allocator keeps free back to the operating
// system. After a burst of load on many threads the C library's allocator holds the
// freed memory of every thread's arena; an idle server should not keep it. A no-op
// where the C library has no such call.
void ReleaseFreeMemory();

}  // namespace orvanta::sys
