// The many-bytes-at-a-time search against a byte loop, for every start, length and alignment, both
// the portable word search and (where the CPU has it) the SSE2 one.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "../../src/codec/byte_search.hpp"

namespace {

size_t naive(const std::string &s, size_t p, char x, char y) {
    while (p < s.size() && s[p] != x && s[p] != y) ++p;
    return p;
}

template <typename pattern>
void agrees_with_loop(char x, char y) {
    // Bytes next to the ones searched for, and bytes with the high bit set, are where a carry or
    // borrow between bytes would show.
    const char alphabet[] = {x, y, static_cast<char>(x + 1), static_cast<char>(x - 1),
                             static_cast<char>(y ^ 0x80), '\x80', '\xff', '\0', 'a'};
    std::mt19937 rng(7);
    const pattern pat(x, y);
    for (int round = 0; round < 3000; ++round) {
        size_t len = rng() % 140;
        // Mostly other bytes, so that matches are far apart as often as close together.
        std::string s(len, 'a');
        for (char &c : s)
            if (rng() % 6 == 0) c = alphabet[rng() % sizeof alphabet];
        for (size_t p = 0; p <= len; ++p)
            ASSERT_EQ(csv::find_either(s.data(), p, s.size(), pat), naive(s, p, x, y))
                << "round " << round << " start " << p;
    }
}

TEST(ByteSearch, WordSearchAgreesWithLoop) {
    agrees_with_loop<csv::search_detail::word_pattern>(',', '"');
    agrees_with_loop<csv::search_detail::word_pattern>('\0', '"');
    agrees_with_loop<csv::search_detail::word_pattern>('\xfe', '"');
}

#if CSV_SEARCH_SSE2
TEST(ByteSearch, Sse2SearchAgreesWithLoop) {
    agrees_with_loop<csv::search_detail::sse2_pattern>(',', '"');
    agrees_with_loop<csv::search_detail::sse2_pattern>('\0', '"');
    agrees_with_loop<csv::search_detail::sse2_pattern>('\xfe', '"');
}
#endif

}  // namespace
