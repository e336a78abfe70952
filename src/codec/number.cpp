#include "number.hpp"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <locale.h>

namespace csv {

namespace {

// strtod consumes nothing from a text that starts with any other byte.
bool may_start_number(char c) noexcept {
    switch (c) {
        case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
        case '+': case '-': case '.':
        case 'i': case 'I': case 'n': case 'N':
            return true;
        default:
            return c >= '0' && c <= '9';
    }
}

// The C locale, so that a decimal comma locale never changes what a number is.
locale_t c_locale() noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c;
}

bool strtod_whole(const char *text, size_t len, double &out) noexcept {
    char local[128];
    char *copy = len < sizeof local ? local : static_cast<char *>(std::malloc(len + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    char *end;
    locale_t c = c_locale();
    double value = c != locale_t{} ? strtod_l(copy, &end, c) : std::strtod(copy, &end);
    bool whole = end != copy && end == copy + len;
    if (copy != local) std::free(copy);
    if (whole) out = value;
    return whole;
}

// Plain decimal text ([-]digits[.digits], at most 15 digits in all): its digits form an integer
// below 2^53 and the divisor is a power of ten below 2^53, both exact as doubles, so the one
// correctly rounded division gives exactly strtod's value. That needs arithmetic done in double
// precision: where it is done wider (x87 without SSE2), rounding twice could differ, and the
// general path decides instead.
bool read_short_decimal(const char *p, const char *end, double &out) noexcept {
#if !defined(FLT_EVAL_METHOD) || FLT_EVAL_METHOD != 0
    (void)p, (void)end, (void)out;
    return false;
#endif
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool negative = *p == '-';
    if (negative) ++p;
    if (end - p > 16) return false;
    uint64_t digits = 0;
    int count = 0, fraction = -1;
    for (; p < end; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d < 10) {
            digits = digits * 10 + d;
            ++count;
            if (fraction >= 0) ++fraction;
        } else if (*p == '.' && fraction < 0) {
            fraction = 0;
        } else {
            return false;
        }
    }
    if (count == 0 || count > 15) return false;
    double value = static_cast<double>(digits);
    if (fraction > 0) value /= powers_of_ten[fraction];
    out = negative ? -value : value;
    return true;
}

}  // namespace

bool read_number(const char *text, size_t len, double &out) noexcept {
    if (len == 0) return false;
    if (read_short_decimal(text, text + len, out)) return true;
    double value;
    auto [ptr, ec] = std::from_chars(text, text + len, value);
    if (ec == std::errc() && ptr == text + len) {
        out = value;
        return true;
    }
    if (!may_start_number(text[0])) return false;
    return strtod_whole(text, len, out);
}

namespace {

size_t write_integer(int64_t value, bool negative, char *out) noexcept {
    char digits[20];
    size_t n = 0;
    // The magnitude in unsigned arithmetic, so that INT64_MIN does not overflow.
    uint64_t u = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    size_t len = 0;
    if (negative) out[len++] = '-';
    while (n > 0) out[len++] = digits[--n];
    return len;
}

// Lays out significant digits d1 d2 ... dn times 10^exponent (of d1) as "%g" does: fixed notation
// for exponents from -4 to 13, else d1.d2...e+XX.
size_t layout_g(bool negative, const char *digits, int count, int exponent, char *out) noexcept {
    size_t len = 0;
    if (negative) out[len++] = '-';
    if (exponent < -4 || exponent >= 14) {
        out[len++] = digits[0];
        if (count > 1) {
            out[len++] = '.';
            for (int i = 1; i < count; ++i) out[len++] = digits[i];
        }
        out[len++] = 'e';
        out[len++] = exponent < 0 ? '-' : '+';
        int e = exponent < 0 ? -exponent : exponent;
        if (e >= 100) out[len++] = static_cast<char>('0' + e / 100);
        out[len++] = static_cast<char>('0' + e / 10 % 10);
        out[len++] = static_cast<char>('0' + e % 10);
    } else if (exponent < 0) {
        out[len++] = '0';
        out[len++] = '.';
        for (int i = -1; i > exponent; --i) out[len++] = '0';
        for (int i = 0; i < count; ++i) out[len++] = digits[i];
    } else {
        for (int i = 0; i <= exponent; ++i) out[len++] = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            out[len++] = '.';
            for (int i = exponent + 1; i < count; ++i) out[len++] = digits[i];
        }
    }
    return len;
}

}  // namespace

namespace {

// With 15 significant digits or more: is the value exactly halfway between two 14-digit forms?
// Then `digits` gets the 14 digits rounded away from zero and `exponent` their power of ten.
bool halfway_away(double value, char (&digits)[20], int &count, int &exponent) noexcept {
    char probe[40];
    auto r = std::to_chars(probe, probe + sizeof probe, std::fabs(value),
                           std::chars_format::scientific, 16);
    if (r.ec != std::errc() || probe[15] != '5' || probe[16] != '0' || probe[17] != '0') return false;
    // Only an exact tie counts: every digit after the 15th of the exact value must be 0.
    char exact[800];
    auto e = std::to_chars(exact, exact + sizeof exact, std::fabs(value),
                           std::chars_format::scientific, 780);
    if (e.ec != std::errc()) return false;
    const char *mark = static_cast<const char *>(std::memchr(exact, 'e', e.ptr - exact));
    if (mark == nullptr) return false;
    for (const char *p = exact + 16; p < mark; ++p)
        if (*p != '0') return false;
    exponent = 0;
    for (const char *p = mark + 2; p < e.ptr; ++p) exponent = exponent * 10 + (*p - '0');
    if (mark[1] == '-') exponent = -exponent;
    // d.ddddddddddddd5 -> the 14 digits, plus one in the last place.
    count = 0;
    digits[count++] = exact[0];
    for (int i = 2; i < 15; ++i) digits[count++] = exact[i];
    int i = count - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i < 0) {
        digits[0] = '1';
        ++exponent;
    } else {
        ++digits[i];
    }
    while (count > 1 && digits[count - 1] == '0') --count;
    return true;
}

}  // namespace

size_t format_number(double value, char (&out)[number_text_size], bool ties_away) noexcept {
    if (!std::isfinite(value)) return 0;
    bool negative = std::signbit(value);
    // Integers of up to 14 digits print as themselves.
    if (std::fabs(value) < 1e14 && value == static_cast<double>(static_cast<int64_t>(value)))
        return write_integer(static_cast<int64_t>(value), negative, out);

    // The shortest digits that read back as `value`: when there are at most 14 of them, rounding
    // the exact value to 14 digits gives the same digits (a normal double is far closer to its
    // shortest form than half a unit in the 14th digit), so "%.14g" prints exactly these.
    char sci[number_text_size];
    auto shortest = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (shortest.ec == std::errc() && std::isnormal(value)) {
        char digits[20];
        int count = 0;
        const char *p = sci + (negative ? 1 : 0);
        for (; p < shortest.ptr && *p != 'e'; ++p)
            if (*p != '.' && count < 20) digits[count++] = *p;
        if (count <= 14 && p < shortest.ptr) {
            const char *e = p + 1;
            bool negative_exponent = *e == '-';
            int exponent = 0;
            for (++e; e < shortest.ptr; ++e) exponent = exponent * 10 + (*e - '0');
            return layout_g(negative, digits, count, negative_exponent ? -exponent : exponent, out);
        }
    }
    char digits[20];
    int count, exponent;
    if (ties_away && halfway_away(value, digits, count, exponent))
        return layout_g(negative, digits, count, exponent, out);
    auto [ptr, ec] = std::to_chars(out, out + number_text_size, value, std::chars_format::general, 14);
    if (ec != std::errc()) return 0;
    return static_cast<size_t>(ptr - out);
}

size_t format_integer(int64_t value, char (&out)[number_text_size]) noexcept {
    return write_integer(value, value < 0, out);
}

bool read_integer(const char *text, size_t len, int64_t &out) noexcept {
    const char *p = text, *end = text + len;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end) return false;
    uint64_t magnitude = 0;
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        if (end - p > 15) return false;
        for (; p < end; ++p) {
            unsigned c = static_cast<unsigned char>(*p), d;
            if (c - '0' < 10) d = c - '0';
            else if ((c | 0x20) - 'a' < 6) d = (c | 0x20) - 'a' + 10;
            else return false;
            magnitude = magnitude * 16 + d;
        }
    } else {
        for (; p < end; ++p) {
            unsigned d = static_cast<unsigned char>(*p) - '0';
            if (d >= 10) return false;
            if (magnitude > (UINT64_MAX - d) / 10) return false;
            magnitude = magnitude * 10 + d;
        }
    }
    uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    if (magnitude > limit) return false;
    out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace csv
