#pragma once
// Memory the process holds from the operating system.

namespace orvanta::sys {

// ReleaseFreeMemory hands memory that the allocator keeps free back to the operating
// system. After a burst of load on many threads the C library's allocator holds the
// freed memory of every thread's arena; an idle server should not keep it. A no-op
// where the C library has no such call.
void ReleaseFreeMemory();

// KeepBuffersWarm sets the allocator up for a server whose requests now and then need
// buffers of tens of megabytes (a job search answer, its records and its description):
// every thread allocates from one heap, and large buffers come from that heap and stay
// in it when freed, so the next request reuses them instead of mapping and faulting in
// fresh pages (on a virtual machine each fault is dear: the four thousand that the
// records of a large job search took cost more than decoding the answer). With an arena per thread, a request served by another
// thread than the last one found none of those buffers. ReleaseFreeMemory gives the
// memory back once the server is idle. Call it before any thread starts; a no-op where
// the C library has no such settings.
void KeepBuffersWarm();

}  // namespace orvanta::sys
