// Marking every place of either of two bytes many bytes at a time, and counting one byte.
//
// With SSE2 (every x86-64 CPU) or NEON (every 64-bit ARM CPU) a step takes 16 bytes; elsewhere
// it takes one machine word and finds the bytes with integer arithmetic, so the search needs no
// particular CPU. All read only the text's own bytes: a last partial step reads the whole step
// that ends at the text's end instead, when there is one, and drops the bytes already seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../platform/compiler.hpp"
#include "word_bytes.hpp"

#if defined(__SSE2__) && !defined(CSV_PORTABLE_SEARCH)
#include <emmintrin.h>
#define CSV_SEARCH_SSE2 1
#endif

#if defined(__aarch64__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(CSV_PORTABLE_SEARCH)
#include <arm_neon.h>
#define CSV_SEARCH_NEON 1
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
    word_pattern(char x, char y) noexcept
        : a(ones * static_cast<unsigned char>(x)), b(ones * static_cast<unsigned char>(y)) {}

    // The high bit of each byte of `v` that is zero, and no other bit (no borrow runs between
    // bytes, unlike the shorter (v - ones) & ~v form).
    static word zero_bytes(word v) noexcept { return ~(((v & low7) + low7) | v | low7); }

    // The high bit of each byte of the step at `at` that is `x` or `y`, and of those that are `y`.
    word mask(const char *at, word &y_marks) const noexcept {
        word w;
        std::memcpy(&w, at, sizeof w);
        y_marks = zero_bytes(w ^ b);
        return zero_bytes(w ^ a) | y_marks;
    }
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    // The reading order runs from the most significant byte down.
    static constexpr word top_bit = word{1} << (8 * sizeof(word) - 1);
    static unsigned leading_zeros(word m) noexcept {
        return count_leading_zeros(m) - (64 - 8 * sizeof(word));
    }
    static unsigned first(word m) noexcept { return leading_zeros(m) / 8; }
    static word drop_first(word m, size_t skip) noexcept { return m << (8 * skip); }
    static word clear_first(word m) noexcept { return m & ~(top_bit >> leading_zeros(m)); }
#else
    // The index of the first marked byte of a non-zero mask.
    static unsigned first(word m) noexcept { return count_trailing_zeros(m) / 8; }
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
    sse2_pattern(char x, char y) noexcept : a(_mm_set1_epi8(x)), b(_mm_set1_epi8(y)) {}

    unsigned mask(const char *at, unsigned &y_marks) const noexcept {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i y = _mm_cmpeq_epi8(v, b);
        y_marks = static_cast<unsigned>(_mm_movemask_epi8(y));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), y)));
    }
    static unsigned first(unsigned m) noexcept { return count_trailing_zeros(m); }
    static unsigned drop_first(unsigned m, size_t skip) noexcept { return m >> skip; }
    static unsigned clear_first(unsigned m) noexcept { return m & (m - 1); }
};
#endif

#if CSV_SEARCH_NEON
// NEON: 16 bytes per step. NEON has no instruction that gathers one bit a byte; narrowing each
// 16-bit lane by four bits gives four bits a byte in a 64-bit word, of which the top one is kept.
struct neon_pattern {
    using mask_type = uint64_t;
    static constexpr size_t step = 16;

    uint8x16_t a, b;
    neon_pattern(char x, char y) noexcept
        : a(vdupq_n_u8(static_cast<uint8_t>(x))), b(vdupq_n_u8(static_cast<uint8_t>(y))) {}

    static uint64_t bits(uint8x16_t equal) noexcept {
        const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(equal), 4);
        return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) & 0x8888888888888888u;
    }
    uint64_t mask(const char *at, uint64_t &y_marks) const noexcept {
        const uint8x16_t v = vld1q_u8(reinterpret_cast<const uint8_t *>(at));
        const uint8x16_t y = vceqq_u8(v, b);
        y_marks = bits(y);
        return bits(vorrq_u8(vceqq_u8(v, a), y));
    }
    static unsigned first(uint64_t m) noexcept { return count_trailing_zeros(m) / 4; }
    static uint64_t drop_first(uint64_t m, size_t skip) noexcept { return m >> (4 * skip); }
    static uint64_t clear_first(uint64_t m) noexcept { return m & (m - 1); }
};
#endif

// The count of `c` in p[0, n), a machine word at a time. Each step's matches are added up
// bytewise (a byte of the sum counts its lane's matches), and the lanes are summed before one
// can overflow.
inline int64_t count_byte_words(const char *p, size_t n, char c) noexcept {
    int64_t count = 0;
    size_t i = 0;
    while (n - i >= 8) {
        const size_t steps = (n - i) / 8 < 255 ? (n - i) / 8 : 255;
        uint64_t lanes = 0;
        for (size_t k = 0; k < steps; ++k, i += 8)
            lanes += word_bytes::bytes_equal(word_bytes::load_word(p + i), c) >> 7;
        const uint64_t pairs = (lanes & 0x00FF00FF00FF00FF) + ((lanes >> 8) & 0x00FF00FF00FF00FF);
        count += static_cast<int64_t>((pairs * 0x0001000100010001) >> 48);
    }
    for (; i < n; ++i) count += p[i] == c;
    return count;
}

#if CSV_SEARCH_SSE2
// The same sixteen bytes at a time.
inline int64_t count_byte_sse2(const char *p, size_t n, char c) noexcept {
    int64_t count = 0;
    size_t i = 0;
    const __m128i pattern = _mm_set1_epi8(c), zero = _mm_setzero_si128();
    while (n - i >= 16) {
        const size_t steps = (n - i) / 16 < 255 ? (n - i) / 16 : 255;
        __m128i lanes = zero;
        for (size_t k = 0; k < steps; ++k, i += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, pattern));  // a match is -1
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);  // two sums of eight lanes each
        count += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
    }
    for (; i < n; ++i) count += p[i] == c;
    return count;
}
#endif

}  // namespace search_detail

// The count of the byte `c` in p[0, n).
inline int64_t count_byte(const char *p, size_t n, char c) noexcept {
#if CSV_SEARCH_SSE2
    return search_detail::count_byte_sse2(p, n, c);
#else
    return search_detail::count_byte_words(p, n, c);
#endif
}

#if CSV_SEARCH_SSE2
using byte_pattern = search_detail::sse2_pattern;
#elif CSV_SEARCH_NEON
using byte_pattern = search_detail::neon_pattern;
#else
using byte_pattern = search_detail::word_pattern;
#endif

// The marks of either byte in a text, a step at a time.
template <typename pattern>
struct step_marks {
    using mask = typename pattern::mask_type;
    static constexpr size_t step = pattern::step;

    pattern pat;
    char filler;  // a byte that is neither of the two

    step_marks(char x, char y) noexcept : pat(x, y), filler(0) {
        while (filler == x || filler == y) ++filler;
    }

    // The marks of the step at `base` (base < size), and in `y_marks` those of the second
    // byte: the whole step where one is left; else the bytes of [base, size), from the step
    // that ends at `size` or, in a text shorter than a step, from a copy padded with the filler.
    mask at(const char *data, size_t base, size_t size, mask &y_marks) const noexcept {
        if (size - base >= step) return pat.mask(data + base, y_marks);
        if (size >= step) {
            size_t seen = step - (size - base);
            mask m = pattern::drop_first(pat.mask(data + size - step, y_marks), seen);
            y_marks = pattern::drop_first(y_marks, seen);
            return m;
        }
        char padded[step];
        std::memset(padded, filler, step);
        std::memcpy(padded, data + base, size - base);
        return pat.mask(padded, y_marks);
    }

    // `base` moved on past quiet steps (no marks) four at a time while more than four steps are
    // left: to a group of four with a mark, or to the last four steps or fewer.
    size_t skip_quiet(const char *data, size_t base, size_t size) const noexcept {
        mask y;
        while (size - base > 4 * step) {
            mask any = pat.mask(data + base, y) | pat.mask(data + base + step, y) |
                       pat.mask(data + base + 2 * step, y) | pat.mask(data + base + 3 * step, y);
            if (any != 0) break;
            base += 4 * step;
        }
        return base;
    }

    static unsigned first(mask m) noexcept { return pattern::first(m); }
    static mask clear_first(mask m) noexcept { return pattern::clear_first(m); }
};

}  // namespace csv
