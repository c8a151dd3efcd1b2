#pragma once
// The system's cache of file contents.

#include <cstdio>

namespace orvanta::sys {

// DropCachedPages tells the system that the cached contents of the regular file behind
// stream need not stay in memory: what is already written to the disk leaves the cache,
// and the rest goes to the disk soon, to leave it later. For a file that is only ever
// appended to (a log), this lets the pages of earlier writes carry the next ones instead
// of taking fresh memory for every megabyte, which on a virtual machine costs the host's
// work for each page. Nothing is lost: the written bytes stay in the file. A no-op for
// anything but a regular file (a pipe, a terminal) and where the system has no such call.
void DropCachedPages(std::FILE* stream);

}  // namespace orvanta::sys
