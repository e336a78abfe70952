// Eight bytes of text in a 64-bit word, tested all at once with integer arithmetic.
#pragma once

#include <cstdint>
#include <cstring>

namespace csv::word_bytes {

constexpr uint64_t ones = 0x0101010101010101, low7 = ones * 0x7F, high = ones * 0x80;

// The high bit of each byte of `w` that is `c`, and no other bit: exact for every byte, since
// no borrow or carry runs between bytes.
inline uint64_t bytes_equal(uint64_t w, char c) noexcept {
    uint64_t v = w ^ (ones * static_cast<unsigned char>(c));
    return ~(((v & low7) + low7) | v | low7);
}

// The eight bytes at `p` as the machine stores them.
inline uint64_t load_word(const char *p) noexcept {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

}  // namespace csv::word_bytes
