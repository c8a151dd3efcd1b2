#pragma once
// The calling thread's stack as text, for the log line of a request that failed.

#include <string>

namespace orvanta::sys {

// StackTrace gives the calling thread's stack, the caller of StackTrace first, one frame
// a line (" 0# function at file:line") and no newline at the end. Functions and source
// lines come from the program's debug information where libbacktrace can read it, and
// from its symbol table or as bare addresses where it cannot.
std::string StackTrace();

}  // namespace orvanta::sys
