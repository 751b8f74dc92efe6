// A promise a fuzz target checks: when it is broken, the line that says which, then the abort that
// libFuzzer reports as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

inline void broken_unless(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "broken at line %d\n", line);
    std::abort();
}
#define FUZZ_CHECK(ok) broken_unless((ok), __LINE__)
