#pragma once
// Memory the process holds from the operating system.

#include <cstddef>

namespace orvanta::sys {

// ReleaseFreeMemory hands memory that the allocator keeps free back to the operating
// system. After a burst of load on many threads the C library's allocator holds the
// freed memory of every thread's arena; an idle server should not keep it. A no-op
// where the C library has no such call.
void ReleaseFreeMemory();

// KeepBuffersWarm sets the allocator up for a server whose requests now and then need
// buffers of tens of megabytes (a large job search's answer, records and description):
// every thread allocates from one heap, and large buffers stay in it when freed, so the
// next such request reuses them instead of faulting in fresh pages, whichever thread
// serves it. ReleaseFreeMemory gives the memory back once the server is idle. Call it
// before any thread starts; a no-op where the C library has no such settings.
void KeepBuffersWarm();

// ForgetPages gives the whole pages inside the size bytes at data back to the operating
// system, for a large buffer about to be freed whose memory KeepBuffersWarm would
// otherwise keep: a buffer that others then take would hold the pages of both. Its
// bytes read as zeros or as before afterwards; free it next. A no-op where the system
// has no such call.
void ForgetPages(void* data, std::size_t size);

}  // namespace orvanta::sys
