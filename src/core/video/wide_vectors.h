// The renderers' 32-byte vector paths: built where the compiler can make single functions
// for AVX2 (x86-64 with GCC or Clang, `[[gnu::target("avx2")]]`), and taken only where the
// host processor has it, as looked up once at start-up. Elsewhere the renderers' own
// 8-byte and SSE2 forms run, with the same results.
#pragma once
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KIV_HAVE_AVX2 1

// The look-up runs among the static initialisers, so it asks for the processor's
// identification itself rather than rely on the order in which they run.
inline const bool host_has_avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
