#pragma once

// A recursion deep enough to run off any thread's stack, for the crash tests.

#include <climits>

namespace tirk::prueba {

inline volatile int fondo_de_desborde = INT_MAX;

__attribute__((noinline)) inline int hundirse(int n) {
    volatile char relleno[4096];
    relleno[0] = static_cast<char>(n);
    if (n == fondo_de_desborde) return 0;
    return hundirse(n + 1) + relleno[0];
}

}  // namespace tirk::prueba
