// Looking for either of two bytes many bytes at a time.
//
// With SSE2 (every x86-64 CPU) a step takes 16 bytes; elsewhere it takes one machine word and
// finds the bytes with integer arithmetic, so the search needs no particular CPU. Both read only
// the bytes of [p, size): a last partial step reads the whole step that ends at `size` instead,
// when there is one, and drops the bytes before `p`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(CSV_PORTABLE_SEARCH)
#include <emmintrin.h>
#define CSV_SEARCH_SSE2 1
#endif

namespace csv {

namespace search_detail {

// Any CPU: one machine word per step, the bytes found with integer arithmetic.
struct word_pattern {
    using word = uintptr_t;
    using mask_type = word;
    static constexpr size_t step = sizeof(word);
    static constexpr word ones = static_cast<word>(-1) / 0xFF;  // 0x0101...
    static constexpr word low7 = ones * 0x7F;

    word a, b;
    char x, y;
    word_pattern(char x_, char y_) noexcept
        : a(ones * static_cast<unsigned char>(x_)), b(ones * static_cast<unsigned char>(y_)),
          x(x_), y(y_) {}

    // The high bit of each byte of `v` that is zero, and no other bit (no borrow runs between
    // bytes, unlike the shorter (v - ones) & ~v form).
    static word zero_bytes(word v) noexcept { return ~(((v & low7) + low7) | v | low7); }

    // The high bit of each byte of the step at `at` that is `x` or `y`.
    word mask(const char *at) const noexcept {
        word w;
        std::memcpy(&w, at, sizeof w);
        return zero_bytes(w ^ a) | zero_bytes(w ^ b);
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    static unsigned first(word m) noexcept {
        return static_cast<unsigned>(__builtin_clzll(m) - (64 - 8 * sizeof(word))) / 8;
    }
    static word drop_first(word m, size_t skip) noexcept { return m << (8 * skip); }
    static word clear_first(word m) noexcept {
        return m & ~(word{1} << (8 * sizeof(word) - 1 - (__builtin_clzll(m) - (64 - 8 * sizeof(word)))));
    }
#else
    // The index of the first marked byte of a non-zero mask.
    static unsigned first(word m) noexcept { return static_cast<unsigned>(__builtin_ctzll(m)) / 8; }
    // The mask of a step with its first `skip` bytes (0 < skip < step) left out.
    static word drop_first(word m, size_t skip) noexcept { return m >> (8 * skip); }
    // The mask without its first marked byte.
    static word clear_first(word m) noexcept { return m & (m - 1); }
#endif
};

#if CSV_SEARCH_SSE2
// SSE2: 16 bytes per step, one mask bit per byte.
struct sse2_pattern {
    using mask_type = unsigned;
    static constexpr size_t step = 16;

    __m128i a, b;
    char x, y;
    sse2_pattern(char x_, char y_) noexcept
        : a(_mm_set1_epi8(x_)), b(_mm_set1_epi8(y_)), x(x_), y(y_) {}

    unsigned mask(const char *at) const noexcept {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
    }
    static unsigned first(unsigned m) noexcept { return static_cast<unsigned>(__builtin_ctz(m)); }
    static unsigned drop_first(unsigned m, size_t skip) noexcept { return m >> skip; }
    static unsigned clear_first(unsigned m) noexcept { return m & (m - 1); }
};
#endif

// The search past the first step, for fields that run long: four steps per test.
template <typename pattern>
[[gnu::noinline]] size_t find_either_far(const char *data, size_t p, size_t size,
                                         const pattern &pat) noexcept {
    constexpr size_t step = pattern::step;
    while (size - p >= 4 * step) {
        auto m0 = pat.mask(data + p), m1 = pat.mask(data + p + step);
        auto m2 = pat.mask(data + p + 2 * step), m3 = pat.mask(data + p + 3 * step);
        if ((m0 | m1 | m2 | m3) != 0) {
            if (m0) return p + pattern::first(m0);
            if (m1) return p + step + pattern::first(m1);
            if (m2) return p + 2 * step + pattern::first(m2);
            return p + 3 * step + pattern::first(m3);
        }
        p += 4 * step;
    }
    while (size - p >= step) {
        if (auto m = pat.mask(data + p)) return p + pattern::first(m);
        p += step;
    }
    if (p == size) return size;
    if (auto m = pattern::drop_first(pat.mask(data + size - step), step - (size - p)))
        return p + pattern::first(m);
    return size;
}

}  // namespace search_detail

#if CSV_SEARCH_SSE2
using byte_pattern = search_detail::sse2_pattern;
#else
using byte_pattern = search_detail::word_pattern;
#endif

// The index of the first byte in [p, size) that is one of the pattern's two bytes, or `size`.
template <typename pattern>
inline size_t find_either(const char *data, size_t p, size_t size, const pattern &pat) noexcept {
    constexpr size_t step = pattern::step;
    if (size - p >= step) {
        if (auto m = pat.mask(data + p)) return p + pattern::first(m);
        return search_detail::find_either_far(data, p + step, size, pat);
    }
    if (size >= step) {
        if (p == size) return size;
        if (auto m = pattern::drop_first(pat.mask(data + size - step), step - (size - p)))
            return p + pattern::first(m);
        return size;
    }
    // Text shorter than one step.
    while (p < size && data[p] != pat.x && data[p] != pat.y) ++p;
    return p;
}

}  // namespace csv
