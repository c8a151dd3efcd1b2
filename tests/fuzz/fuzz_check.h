#pragma once
// FUZZ_CHECK stops a fuzz target on a broken property; libFuzzer then keeps the input.
// A plain abort (rather than assert) so the check stays in optimised builds.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                                \
  do {                                                                                  \
    if (!(cond)) {                                                                      \
      std::fprintf(stderr, "property broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)
