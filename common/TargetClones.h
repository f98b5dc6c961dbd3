// KOHPORT_CLONED marks a function with loops worth compiling more than once:
// for AVX-512 (x86-64-v4), for AVX2 and for the baseline, the processor
// choosing one when the program loads. Only for loops whose results do not
// depend on the vector width (whole-number sums, or lanes that never meet).
#ifndef KOHPORT_COMMON_TARGETCLONES_H
#define KOHPORT_COMMON_TARGETCLONES_H

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(__clang__)
#define KOHPORT_CLONED __attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#elif defined(__x86_64__) && defined(__clang__) && defined(__ELF__)
// Clang reads "arch=x86-64-v4" as a processor model, not as a level it can
// test for, and would never choose that clone on a real processor.
#define KOHPORT_CLONED __attribute__((target_clones("avx2", "default")))
#else
#define KOHPORT_CLONED
#endif

#endif  // KOHPORT_COMMON_TARGETCLONES_H
