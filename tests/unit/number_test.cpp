// Number reading accepts exactly what strtod accepts whole; formatting matches "%.14g".
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../../src/codec/number.hpp"

namespace {

// The reference the other tests compare with: strtod must use the whole text. The first test
// rejects texts where nothing was read, among them "", whose start and end coincide. The second
// rejects leftovers, as in "12 ", and texts with an embedded zero byte, since strtod stops there
// while size() counts on.
bool strtod_whole(const std::string &s, double &v) {
    char *end;
    v = std::strtod(s.c_str(), &end);
    return end != s.c_str() && end == s.c_str() + s.size();
}

// What the module reads itself where the C library cannot (Windows reads no hexadecimal, inf or
// nan) agrees with glibc's strtod on every text it takes, and it takes every such text.
TEST(Number, HexAndSpecialAgreeWithStrtod) {
    std::vector<std::string> texts = {"0x10", "0X1f", "-0x1.8p1", "+0x.8", " 0xAp-2", "0x1p-1080",
                                      "0x1p99999", "0x", "0x-1", "0x1p", "0xg", "inf", "-INF",
                                      "Infinity", "+nan", "NaN", "infin", "nan(1)",
                                      "0x1.fffffffffffff8p1023"};
    std::mt19937_64 rng(5);
    const char digits[] = "0123456789abcdefABCDEF";
    for (int i = 0; i < 20000; ++i) {
        std::string s = rng() % 3 == 0 ? "-0x" : "0x";
        for (int d = 0, n = 1 + static_cast<int>(rng() % 20); d < n; ++d) s += digits[rng() % 22];
        if (rng() % 2) s.insert(s.size() - rng() % (s.size() - 2), ".");
        if (rng() % 2) s += "p" + std::to_string(static_cast<int>(rng() % 2200) - 1100);
        texts.push_back(s);
    }
    for (const std::string &t : texts) {
        double want = 0, got = 0;
        bool ok_want = strtod_whole(t, want);
        bool ok_got = csv::read_hex_or_special(t.data(), t.size(), got);
        EXPECT_EQ(ok_got, ok_want) << t;
        if (ok_want && ok_got && !std::isnan(want)) {
            EXPECT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t;
        }
    }
}

TEST(Number, AgreesWithStrtod) {
    const char *texts[] = {"0", "12", "-0.5", "1e3", " 12", "+1", "0x10", "inf", "-Infinity",
                           "nan", "12 ", "12abc", "", ".", "-", "1e", "1e400", "4.9e-324",
                           "0.1", "123456789012345678901234567890", "\t7", "1.5E+2", "abc",
                           "00012", "1_0"};
    for (const char *t : texts) {
        double want = 0, got = 0;
        bool ok_want = strtod_whole(t, want);
        bool ok_got = csv::read_number(t, std::strlen(t), got);
        EXPECT_EQ(ok_got, ok_want) << t;
        if (ok_want && !std::isnan(want)) {
            EXPECT_EQ(got, want) << t;
        }
    }
    // Decimals of every length around the fast paths' limits (2^53, 19 digits, 10^22), with and
    // without exponents, and short texts of number bytes in any order, valid or not; each also
    // with a decimal comma.
    std::mt19937_64 rng(11);
    auto agree = [](const std::string &s) {
        double want = 0, got = 0;
        bool ok_want = strtod_whole(s, want);
        ASSERT_EQ(csv::read_number(s.data(), s.size(), got), ok_want) << s;
        if (ok_want) {
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << s;
        }
        std::string comma = s;
        std::replace(comma.begin(), comma.end(), '.', ',');
        ASSERT_EQ(csv::read_number_with_point(comma.data(), comma.size(), ',', got), ok_want)
            << comma;
        if (ok_want) {
            ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << comma;
        }
    };
    for (int i = 0; i < 300000; ++i) {
        std::string s = rng() % 2 ? "-" : rng() % 8 ? "" : "+";
        int digits = 1 + static_cast<int>(rng() % 22);
        int point = static_cast<int>(rng() % (digits + 2)) - 1;
        for (int d = 0; d < digits; ++d) {
            if (d == point) s += '.';
            s += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 3 == 0) {
            s += rng() % 2 ? 'e' : 'E';
            if (rng() % 2) s += rng() % 2 ? '-' : '+';
            s += std::to_string(rng() % (rng() % 4 ? 30 : 400));
        }
        agree(s);
    }
    // Mostly digits, up to 20 bytes: the two-word mantissa's every place of a point, of a byte
    // that ends it, and of the bytes 0xFA and up, which can hide the bytes above them.
    const char bytes[] = "0123456789012345678901234567890123456789.eE+-x \xfa\xff";
    for (int i = 0; i < 300000; ++i) {
        std::string s;
        for (size_t n = 1 + rng() % 20; n > 0; --n) s += bytes[rng() % (sizeof bytes - 1)];
        agree(s);
    }
    double v;
    EXPECT_FALSE(csv::read_number("1\0", 2, v)) << "a zero byte is not part of a number";
    std::string long_text(500, ' ');
    long_text += "42";
    ASSERT_TRUE(csv::read_number(long_text.data(), long_text.size(), v));
    EXPECT_EQ(v, 42);
}

// The exact paths take the decimals they were made for, with no library call; the rest is theirs
// to leave. Copied into a buffer of their own length, so that ASan sees any read past the end.
TEST(Number, ExactPathsTakeTheirTexts) {
    std::vector<const char *> taken = {"7", "-7", "123456789", "1234567890123456",
                                       "9007199254740992", "9007199254740993",
                                       "-1234567890123456789", "9223372036854775807", "1e0",
                                       "5.", "-0", "1696686922877", "123456789012345.",
                                       "-9999999999999999"};
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
    // Where double arithmetic rounds once, also the texts that need one rounding.
    for (const char *t : {"0.5", "-12.25", "1.5e22", "2.5e-3", "4.2E+5", "12345678.5", ".5",
                          "-0.483342719", ".123456789012345", "-0.00000000"})
        taken.push_back(t);
#endif
    const char *left[] = {"0x10", " 12", "+", "inf", "nan", "1e400", "12345678901234567890",
                          "9223372036854775808", "9007199254740993e1", "90071992547409931e-1",
                          "1e23", "1.5e-23", "1_0", "", "1e", "--1"};
    auto read = [](const char *t, double &v) {
        std::string copy(t);
        std::unique_ptr<char[]> exact(new char[copy.size() + 1]);
        std::memcpy(exact.get(), copy.data(), copy.size());
        return csv::read_exact_decimal(exact.get(), copy.size(), v);
    };
    for (const char *t : taken) {
        double v = 0, want = 0;
        ASSERT_TRUE(read(t, v)) << t;
        ASSERT_TRUE(strtod_whole(t, want)) << t;
        EXPECT_EQ(std::memcmp(&v, &want, sizeof v), 0) << t;
    }
    for (const char *t : left) {
        double v = 0;
        EXPECT_FALSE(read(t, v)) << t;
    }
}

// The form decides as well as the value: "7.0" and "1e3" are whole numbers but not integer
// literals. Leading zeros do not mean octal, so "00012" is 12. The magnitude of INT64_MIN is one
// more than INT64_MAX, so 9223372036854775808 is accepted only with a minus sign.
TEST(Number, ReadsIntegerLiterals) {
    struct { const char *text; bool integral; int64_t value; } cases[] = {
        {"7", true, 7}, {"-7", true, -7}, {" 12", true, 12}, {"+3", true, 3}, {"0x1F", true, 31},
        {"-0x10", true, -16}, {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0},
        {"0x1000000000000000", false, 0}, {"7.0", false, 0}, {"1e3", false, 0}, {"inf", false, 0},
        {"00012", true, 12},
    };
    for (const auto &c : cases) {
        int64_t v = 0;
        EXPECT_EQ(csv::read_integer(c.text, std::strlen(c.text), v), c.integral) << c.text;
        if (c.integral) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Number, FormatsLikePrintf) {
    std::mt19937_64 rng(3);
    // Many of these sit where "%.14g" changes form: 99999999999999.0 prints in full, while
    // 99999999999999.5 rounds up to "1e+14"; 1e-4 prints as "0.0001", but 0.00009999 as
    // "9.999e-05".
    const double fixed[] = {0.0, -0.0, 1, 3, 0.5, 1e15, 1e14, 123456789012345.0, 1e-5, 0.1,
                            2.5e-300, 1.7976931348623157e308, 100, -42.125, 99999999999999.0,
                            99999999999999.5, 1e-4, 1.5e-5, 0.00012345, 5e-324, 123.45,
                            9.9999999999999e13, 1e100, -1e-100, 4503599627370497.0, 0.05, 0.3,
                            -0.0001, 0.00009999, 99999999.5, 12345678.123456, 825.1031, 0.1 + 0.2};
    auto check = [](double d) {
        // Random bits can form NaN or infinity, and the scaling below can overflow. printf has
        // words for these where format_number returns length 0, so they are checked apart at the
        // end.
        if (!std::isfinite(d)) return;
        char want[64];
        std::snprintf(want, sizeof want, "%.14g", d);
        char got[csv::number_text_size];
        size_t n = csv::format_number(d, got);
        EXPECT_EQ(std::string(got, n), want);
    };
    for (double d : fixed) check(d);
    for (int i = 0; i < 20000; ++i) {
        // Random bits spread over all exponents, subnormals included, unlike arithmetic on random
        // integers.
        uint64_t bits = rng();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        check(d);
        // The random shift varies the number of significant bits, so small integers come up as
        // often as huge ones. With no shift the cast may turn negative.
        double scaled = static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64)));
        check(scaled / 1000);
        check(-scaled / std::pow(10.0, static_cast<double>(rng() % 30)));
        check(scaled * std::pow(10.0, static_cast<double>(rng() % 300)));
        // Data's own decimals: a few digits after the point.
        double few = static_cast<double>(static_cast<int64_t>(rng() % 2000000000) - 1000000000);
        check(few / std::pow(10.0, static_cast<double>(1 + rng() % 9)));
    }
    char out[csv::number_text_size];
    EXPECT_EQ(csv::format_number(INFINITY, out), 0u);
    EXPECT_EQ(csv::format_number(NAN, out), 0u);
}

// An integer literal beyond what a number holds exactly: 2^53 for doubles, 64 bits for integers.
TEST(Number, IntegersBeyondNumbers) {
    struct beyond_case {
        const char *text;
        bool doubles, integers;
    };
    const beyond_case cases[] = {
        {"9007199254740992", false, false},        {"9007199254740993", true, false},
        {"-9007199254740992", false, false},       {"-9007199254740993", true, false},
        {" +00009007199254740993", true, false},   {"9223372036854775807", true, false},
        {"9223372036854775808", true, true},       {"-9223372036854775808", true, false},
        {"-9223372036854775809", true, true},      {"123456789012345678901234", true, true},
        {"9007199254740993.0", false, false},      {"1e30", false, false},
        {"0x20000000000001", false, false},        {"", false, false},
        {"-", false, false},                       {"42", false, false},
    };
    for (const beyond_case &c : cases) {
        EXPECT_EQ(csv::integer_beyond_numbers(c.text, std::strlen(c.text), false), c.doubles)
            << c.text;
        EXPECT_EQ(csv::integer_beyond_numbers(c.text, std::strlen(c.text), true), c.integers)
            << c.text;
    }
}

}  // namespace
