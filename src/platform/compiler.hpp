// The few compiler extensions the module uses, spelled for GCC and Clang and for MSVC.
#pragma once

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#include <stdlib.h>
// Tells the optimiser that control never gets here, so it may drop the path; reaching it is
// undefined behaviour, not a trap.
#define CSV_UNREACHABLE() __assume(0)
#define CSV_INLINE_LAMBDA
#define CSV_ALWAYS_INLINE __forceinline
#define CSV_PRINTF_FORMAT(string_index, first_to_check)
#define CSV_EXPORT __declspec(dllexport)
namespace csv {
inline unsigned count_trailing_zeros(unsigned long long x) {
    unsigned long i;
    // x must not be zero: the scan then finds no bit and leaves i without a defined value.
    _BitScanForward64(&i, x);
    return static_cast<unsigned>(i);
}
inline unsigned count_leading_zeros(unsigned long long x) {
    unsigned long i;
    _BitScanReverse64(&i, x);
    // The scan gives the index of the highest set bit counted from bit 0, so it is turned round: x
    // = 1 has index 0 and gives 63, x = 256 has index 8 and gives 55.
    return 63 - static_cast<unsigned>(i);
}
inline unsigned byte_swap32(unsigned x) { return _byteswap_ulong(x); }
inline unsigned count_ones(unsigned long long x) {
    return static_cast<unsigned>(__popcnt64(x));
}
}  // namespace csv
#else
#define CSV_UNREACHABLE() __builtin_unreachable()
#define CSV_INLINE_LAMBDA __attribute__((always_inline))
#define CSV_ALWAYS_INLINE inline __attribute__((always_inline))
// Both positions count from 1, and in a non-static member function the implicit this is number 1.
#define CSV_PRINTF_FORMAT(string_index, first_to_check) \
    __attribute__((format(printf, string_index, first_to_check)))
#if defined(_WIN32)
#define CSV_EXPORT __declspec(dllexport)
#else
#define CSV_EXPORT __attribute__((visibility("default")))
#endif
namespace csv {
inline unsigned count_trailing_zeros(unsigned long long x) {
    // Undefined for zero, as in the branch above, so callers must rule zero out first.
    return static_cast<unsigned>(__builtin_ctzll(x));
}
inline unsigned count_leading_zeros(unsigned long long x) {
    return static_cast<unsigned>(__builtin_clzll(x));
}
inline unsigned byte_swap32(unsigned x) { return __builtin_bswap32(x); }
inline unsigned count_ones(unsigned long long x) {
    return static_cast<unsigned>(__builtin_popcountll(x));
}
}  // namespace csv
#endif
