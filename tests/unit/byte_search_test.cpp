// The many-bytes-at-a-time marks and counts against a byte loop, for every start, length and
// alignment, both the portable word search and (where the CPU has it) the SSE2 or NEON one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../../src/codec/byte_search.hpp"

namespace {

// The places of x or y from `p` on, and those of y in `ys`.
std::vector<size_t> naive(const std::string &s, size_t p, char x, char y, std::vector<size_t> &ys) {
    std::vector<size_t> found;
    for (; p < s.size(); ++p) {
        if (s[p] == x || s[p] == y) found.push_back(p);
        if (s[p] == y) ys.push_back(p);
    }
    return found;
}

// Every mark from `p` on, a step at a time, skipping quiet steps as the scanner does.
template <typename pattern>
std::vector<size_t> marked(const csv::step_marks<pattern> &find, const std::string &s, size_t p,
                           std::vector<size_t> &ys) {
    constexpr size_t step = pattern::step;
    std::vector<size_t> found;
    for (size_t base = p; base < s.size(); base += step) {
        typename pattern::mask_type y;
        auto m = find.at(s.data(), base, s.size(), y);
        if (m == 0 && s.size() - base > 8 * step) {
            base = find.skip_quiet(s.data(), base + step, s.size());
            m = find.at(s.data(), base, s.size(), y);
        }
        for (; m != 0; m = find.clear_first(m)) found.push_back(base + find.first(m));
        for (; y != 0; y = find.clear_first(y)) ys.push_back(base + find.first(y));
    }
    return found;
}

template <typename pattern>
void agrees_with_loop(char x, char y) {
    // Bytes next to the ones searched for, and bytes with the high bit set, are where a carry or
    // borrow between bytes would show; zero bytes are the short texts' filler unless searched.
    const char alphabet[] = {x, y, static_cast<char>(x + 1), static_cast<char>(x - 1),
                             static_cast<char>(y ^ 0x80), '\x80', '\xff', '\0', '\x01', 'a'};
    std::mt19937 rng(7);
    const csv::step_marks<pattern> find(x, y);
    for (int round = 0; round < 1500; ++round) {
        size_t len = rng() % 400;
        // Mostly other bytes, so that marks are far apart as often as close together.
        std::string s(len, 'a');
        int density = 1 + static_cast<int>(rng() % 40);
        for (char &c : s)
            if (static_cast<int>(rng() % density) == 0) c = alphabet[rng() % sizeof alphabet];
        for (size_t p = 0; p <= len; ++p) {
            std::vector<size_t> ys, naive_ys;
            ASSERT_EQ(marked(find, s, p, ys), naive(s, p, x, y, naive_ys))
                << "round " << round << " start " << p;
            ASSERT_EQ(ys, naive_ys) << "round " << round << " start " << p;
        }
    }
}

// Pairs of bytes with neighbours in the alphabet, zero bytes and high bits.
template <typename pattern>
void agrees_for_pairs() {
    agrees_with_loop<pattern>(',', '"');
    agrees_with_loop<pattern>('\0', '"');
    agrees_with_loop<pattern>('\1', '\0');
    agrees_with_loop<pattern>('\xfe', '"');
}

TEST(ByteSearch, WordMarksAgreeWithLoop) { agrees_for_pairs<csv::search_detail::word_pattern>(); }

#if CSV_SEARCH_SSE2 || CSV_SEARCH_NEON
// The build's 16-byte steps: SSE2 or NEON.
TEST(ByteSearch, VectorMarksAgreeWithLoop) { agrees_for_pairs<csv::byte_pattern>(); }
#endif

// Counting a byte: texts long enough that the lanes are summed several times (4080 bytes and
// more), all of one byte or none of it, at every offset of a few lengths.
TEST(ByteSearch, CountsAgreeWithLoop) {
    std::mt19937 rng(11);
    for (size_t len : {0, 1, 7, 8, 15, 16, 17, 4079, 4080, 4081, 9000, 70000}) {
        for (int fill : {0, 1, 2}) {
            std::string s(len + 3, '\n');
            if (fill != 1)
                for (char &c : s) c = fill == 0 ? static_cast<char>(rng() % 4 + 9) : 'x';
            for (size_t from = 0; from < 3; ++from) {
                size_t n = len;
                int64_t expected = 0;
                for (size_t i = 0; i < n; ++i) expected += s[from + i] == '\n';
                EXPECT_EQ(csv::search_detail::count_byte_words(s.data() + from, n, '\n'), expected)
                    << len;
#if CSV_SEARCH_SSE2
                EXPECT_EQ(csv::search_detail::count_byte_sse2(s.data() + from, n, '\n'), expected)
                    << len;
#endif
            }
        }
    }
}

}  // namespace
