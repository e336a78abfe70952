#include "number.hpp"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../platform/compiler.hpp"
#include "../platform/platform.hpp"

#include "word_bytes.hpp"

namespace csv {

namespace {

// Whether double arithmetic rounds once, to double. Where it is done wider (x87 without SSE2), a
// result can be rounded twice and differ from strtod's: there the exact paths below take only
// texts that need no rounding, and libstdc++'s from_chars, which rounds twice there too (one unit
// in the last place off strtod), is not asked.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 0
constexpr bool rounds_once = true;
#else
constexpr bool rounds_once = false;
#endif

// Whether libstdc++'s from_chars, compiled apart from this module, rounds once too. On 32-bit
// x86 the library is built for the x87 unit whatever flags this module is built with (an
// -msse2 -mfpmath=sse build of the module still gets values one unit in the last place off
// strtod from it), so there strtod decides.
#if defined(__i386__)
constexpr bool library_rounds_once = false;
#else
constexpr bool library_rounds_once = rounds_once;
#endif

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

bool equals_lower(const char *text, size_t len, const char *lower) noexcept {
    if (std::strlen(lower) != len) return false;
    for (size_t i = 0; i < len; ++i)
        if ((static_cast<unsigned char>(text[i]) | 0x20) != static_cast<unsigned char>(lower[i]))
            return false;
    return true;
}

// Letters, digits and underscores only: what may stand between the parentheses of nan(...).
bool plain_word(const char *p, const char *end) noexcept {
    for (; p < end; ++p) {
        unsigned c = static_cast<unsigned char>(*p);
        if (!(c - '0' < 10 || (c | 0x20) - 'a' < 26 || c == '_')) return false;
    }
    return true;
}

}  // namespace

bool read_hex_or_special(const char *text, size_t len, double &out) noexcept {
    const char *p = text, *end = text + len;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    size_t rest = static_cast<size_t>(end - p);
    double value;
    if (rest > 2 && p[0] == '0' && (p[1] | 0x20) == 'x' && p[2] != '-' && p[2] != '+') {
        auto [ptr, ec] = std::from_chars(p + 2, end, value, std::chars_format::hex);
        if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
        if (ec == std::errc::result_out_of_range) {
            // strtod's results: infinity past the largest value, zero below the smallest.
            bool tiny = false;
            for (const char *q = p + 2; q < end && !tiny; ++q)
                tiny = (*q | 0x20) == 'p' && q[1] == '-';
            value = tiny ? 0.0 : HUGE_VAL;
        }
    } else if (equals_lower(p, rest, "inf") || equals_lower(p, rest, "infinity")) {
        value = HUGE_VAL;
    } else if (rest >= 3 && equals_lower(p, 3, "nan") &&
               (rest == 3 || (p[3] == '(' && end[-1] == ')' && plain_word(p + 4, end - 1)))) {
        value = std::nan("");
    } else {
        return false;
    }
    out = negative ? -value : value;
    return true;
}

namespace {

bool strtod_whole(const char *text, size_t len, double &out) noexcept {
    char local[128];
    char *copy = len < sizeof local ? local : static_cast<char *>(std::malloc(len + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    char *end;
    double value = platform::strtod_c(copy, &end);  // a decimal-comma locale changes nothing
    bool whole = end != copy && end == copy + len;
    if (copy != local) std::free(copy);
    if (whole) out = value;
    // A C library that reads no hexadecimal, inf or nan (Windows') leaves them to the module.
    return whole || read_hex_or_special(text, len, out);
}

// Digits eight at a time, in a 64-bit word that holds the text's bytes in reading order from its
// lowest byte up (little-endian order, whatever the CPU's).

inline uint32_t load_le32(const char *p) noexcept {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    w = byte_swap32(w);
#endif
    return w;
}

// The `n` bytes at `p` (0 < n <= 8), zero above them; reads no byte outside them.
inline uint64_t load_bytes(const char *p, size_t n) noexcept {
    if (n >= 4) {
        uint64_t low = load_le32(p), high = load_le32(p + n - 4);
        return low | high << (8 * (n - 4));  // the two loads overlap when n < 8
    }
    auto byte = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

using word_bytes::bytes_equal;
using word_bytes::high;
using word_bytes::low7;
using word_bytes::ones;

// The high bit of each byte that is not a decimal digit. A byte is a digit when its high nibble is
// 3 before and after adding 6. The addition carries into the next byte only from a byte of 0xFA
// or more, itself a non-digit, so every byte up to the first such byte is classified right.
uint64_t non_digits(uint64_t w) noexcept {
    constexpr uint64_t high_nibbles = ones * 0xF0, threes = ones * 0x30;
    uint64_t other = ((w & high_nibbles) ^ threes) | (((w + ones * 6) & high_nibbles) ^ threes);
    return (((other & low7) + low7) | other) & high;
}

// The bytes below byte `n` (0 <= n <= 8).
uint64_t below(unsigned n) noexcept { return n >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1; }

unsigned first_byte(uint64_t mask) noexcept { return count_trailing_zeros(mask) / 8; }

// The value of eight digit bytes, the first the most significant; zero bytes below the digits
// (a shorter number shifted up) read as leading zeros.
uint64_t eight_digits(uint64_t w) noexcept {
    w = (w & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;                // pairs of digits
    w = (w & 0x00FF00FF00FF00FF) * 6553601 >> 16;            // groups of four
    return (w & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;  // all eight
}

// The digits of a mantissa, and the power of ten that its decimal point stands for.
struct mantissa {
    uint64_t digits;
    int count;     // digits read; past 19 the value has wrapped
    int exponent;  // minus the number of digits after the point
};

// The mantissa of a text of at most 8 bytes ([digits][.digits]) without a loop over its digits:
// returns where it ends.
const char *read_short_mantissa(const char *p, size_t n, mantissa &m, char point) noexcept {
    uint64_t w = load_bytes(p, n);
    uint64_t other = non_digits(w) & below(static_cast<unsigned>(n));
    uint64_t dots = bytes_equal(w, point) & other;
    uint64_t first_dot = dots & (0 - dots);
    uint64_t rest = other & ~first_dot;
    unsigned stop = rest != 0 ? first_byte(rest) : static_cast<unsigned>(n);
    w &= below(stop);
    unsigned count = stop;
    m.exponent = 0;
    if (first_dot != 0 && first_byte(first_dot) < stop) {
        // Close up the bytes after the point over it.
        unsigned dot = first_byte(first_dot);
        w = (w & below(dot)) | ((w >> 8) & ~below(dot));
        --count;
        m.exponent = -static_cast<int>(count - dot);
    }
    m.digits = count != 0 ? eight_digits(w << (8 * (8 - count))) : 0;
    m.count = static_cast<int>(count);
    return p + stop;
}

// Appends the run of digits at `p` to `value`, eight at a time; returns where the run ends.
const char *read_digits(const char *p, const char *end, uint64_t &value, int &count) noexcept {
    static constexpr uint64_t scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000};
    while (p < end) {
        size_t available = static_cast<size_t>(end - p);
        uint64_t w = load_bytes(p, available < 8 ? available : 8);
        unsigned loaded = available < 8 ? static_cast<unsigned>(available) : 8;
        uint64_t other = non_digits(w) & below(loaded);
        unsigned n = other != 0 ? first_byte(other) : loaded;
        if (n == 0) break;
        value = value * scale[n] + eight_digits(w << (8 * (8 - n)));
        count += static_cast<int>(n);
        p += n;
        if (n < 8) break;
    }
    return p;
}

// The mantissa of a text of more than 8 bytes: its first 16 from two words as read_short_mantissa
// reads one (the first point closed up across them), any digits past them eight at a time.
// Returns where it ends.
const char *read_medium_mantissa(const char *p, const char *end, mantissa &m,
                                 char point) noexcept {
    // read_digits' table again: one table for both took 0.2% more on the numbers file.
    static constexpr uint64_t scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000,
                                         100000000};
    const size_t n = static_cast<size_t>(end - p);
    const unsigned loaded = n < 16 ? static_cast<unsigned>(n) : 16;
    uint64_t first = load_bytes(p, 8), second = load_bytes(p + 8, loaded - 8);
    // Bytes that are not digits (a byte of 0xFA or more may hide those above it, but is one).
    uint64_t first_other = non_digits(first);
    uint64_t second_other = non_digits(second) & below(loaded - 8);
    auto position = [&]() -> unsigned {  // of the first byte left in the two masks, or `loaded`
        if (first_other != 0) return first_byte(first_other);
        return second_other != 0 ? 8 + first_byte(second_other) : loaded;
    };
    unsigned stop = position(), dot = loaded;
    if (stop < loaded && p[stop] == point) {
        dot = stop;
        if (dot < 8) first_other &= first_other - 1;
        else second_other &= second_other - 1;
        stop = position();
    }
    if (dot < stop) {
        // Close the point up: the bytes after it move down by one, across the two words.
        if (dot < 8) {
            first = (first & below(dot)) | ((first >> 8) & ~below(dot)) | second << 56;
            second >>= 8;
        } else {
            second = (second & below(dot - 8)) | ((second >> 8) & ~below(dot - 8));
        }
    }
    const unsigned count = stop - (dot < stop);
    m.count = static_cast<int>(count);
    m.exponent = dot < stop ? -static_cast<int>(stop - 1 - dot) : 0;
    if (count <= 8) {
        m.digits = count != 0 ? eight_digits(first << (8 * (8 - count))) : 0;
    } else {
        m.digits = eight_digits(first) * scale[count - 8] +
                   eight_digits(second << (8 * (16 - count)));
    }
    const char *at = p + stop;
    if (stop < 16 || at == end) return at;
    // The digits run on past the two words.
    at = read_digits(at, end, m.digits, m.count);
    if (dot < stop) {
        m.exponent = static_cast<int>(dot) - m.count;
    } else if (at < end && *at == point) {
        const int before = m.count;
        at = read_digits(at + 1, end, m.digits, m.count);
        m.exponent = before - m.count;
    }
    return at;
}

// Whether all of the `n` lowest bytes are decimal digits. No byte below them borrows or carries
// into the next when they are, and the lowest byte that is not is always flagged itself, so the
// answer is exact even though the bytes above a non-digit may be misread.
bool all_digits(uint64_t w, unsigned n) noexcept {
    return (((w + ones * 0x46) | (w - ones * '0')) & high & below(n)) == 0;
}

// The commonest numbers, [-]digits[.digits] with at most 8 bytes after the sign, read from one
// word with no branch per digit (the general path below takes everything else, and this one's
// exactness argument): the point is found and closed up first, then every byte left must be a
// digit.
inline bool read_word_number(const char *text, size_t len, double &out, char point) noexcept {
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
    const bool negative = *text == '-';
    unsigned n = static_cast<unsigned>(len - negative);
    if (n - 1 >= 8) return false;
    uint64_t w = load_bytes(text + negative, n);
    unsigned fraction = 0;
    if (uint64_t dots = bytes_equal(w, point)) {
        unsigned at = first_byte(dots);
        w = (w & below(at)) | ((w >> 8) & ~below(at));
        --n;
        fraction = n - at;
        if (n == 0 || (!rounds_once && fraction != 0)) return false;
    }
    if (!all_digits(w, n)) return false;
    double value = static_cast<double>(eight_digits(w << (8 * (8 - n))));
    if (fraction != 0) value /= powers_of_ten[fraction];
    out = negative ? -value : value;
    return true;
}

// Decimal text: [+|-]digits[.digits][e|E[+|-]digits], with a digit before or after the point.
// The digits form an integer m and the text means m * 10^k. When m <= 2^53 and |k| <= 22, m and
// 10^|k| are exact doubles, so the one correctly rounded multiplication or division gives
// exactly strtod's value; without `rounds_once`, only k = 0 (no rounding at all) is taken. With
// k = 0, m up to 2^63 is taken too: converting it rounds once.
// Anything else is left to the general path: this one answers only when it is sure.
bool read_decimal(const char *p, const char *end, double &out, char point) noexcept {
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    mantissa m;
    size_t n = static_cast<size_t>(end - p);
    if (n == 0) return false;
    p = n <= 8 ? read_short_mantissa(p, n, m, point) : read_medium_mantissa(p, end, m, point);
    if (m.count == 0 || m.count > 19) return false;
    int exponent = m.exponent;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative_exponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        uint64_t e = 0;
        int e_digits = 0;
        p = read_digits(p, end, e, e_digits);
        if (e_digits == 0 || e_digits > 4) return false;
        exponent += negative_exponent ? -static_cast<int>(e) : static_cast<int>(e);
    }
    if (p != end) return false;
    if (m.digits > uint64_t{1} << 53) {
        // An integer past 2^53 (a long id) is rounded once by the conversion, as strtod rounds
        // it: below 2^63, where every machine converts a signed 64-bit integer that way.
        if (exponent != 0 || m.digits >= uint64_t{1} << 63) return false;
        double value = static_cast<double>(static_cast<int64_t>(m.digits));
        out = negative ? -value : value;
        return true;
    }
    double value = static_cast<double>(m.digits);
    if (m.digits != 0 && exponent != 0) {
        if (!rounds_once || exponent < -22 || exponent > 22) return false;
        value = exponent < 0 ? value / powers_of_ten[-exponent] : value * powers_of_ten[exponent];
    }
    out = negative ? -value : value;
    return true;
}

// The exact paths, with `point` for the decimal point.
inline bool read_exact_decimal_with(const char *text, size_t len, double &out,
                                    char point) noexcept {
    if (len == 0) return false;
    if (len <= 9 && read_word_number(text, len, out, point)) return true;
    return read_decimal(text, text + len, out, point);
}

}  // namespace

bool read_exact_decimal(const char *text, size_t len, double &out) noexcept {
    return read_exact_decimal_with(text, len, out, '.');
}

bool read_number(const char *text, size_t len, double &out) noexcept {
    if (len == 0) return false;
    if (read_exact_decimal(text, len, out)) return true;
    if (library_rounds_once) {
        double value;
        auto [ptr, ec] = std::from_chars(text, text + len, value);
        if (ec == std::errc() && ptr == text + len) {
            out = value;
            return true;
        }
    }
    if (!may_start_number(text[0])) return false;
    return strtod_whole(text, len, out);
}

bool read_number_with_point(const char *text, size_t len, char decimal, double &out) noexcept {
    if (len == 0 || std::memchr(text, '.', len) != nullptr) return false;
    const void *point = std::memchr(text, decimal, len);
    if (point == nullptr) return read_number(text, len, out);
    // The exact paths read the point where it stands; the others (rounding, hexadecimal, the
    // special forms) read the text with a '.' for its point: on the stack, as numbers are short,
    // a longer one in memory of its own.
    if (read_exact_decimal_with(text, len, out, decimal)) return true;
    char local[128];
    char *copy = len <= sizeof local ? local : static_cast<char *>(std::malloc(len));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, len);
    copy[static_cast<const char *>(point) - text] = '.';
    bool is_number = read_number(copy, len, out);
    if (copy != local) std::free(copy);
    return is_number;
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
    if (r.ec != std::errc() || probe[15] != '5' || probe[16] != '0' || probe[17] != '0')
        return false;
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

// Decimals with a few digits after the point, the commonest numbers in data. When value * 10^k
// is a whole number m of at most 14 digits and m / 10^k reads back as the value, the value is the
// double nearest to that decimal, far closer to it than half a unit in its 14th digit, so "%.14g"
// prints exactly its digits (from 1e-4 up, where %g needs no exponent). Returns 0 for any other
// value. Only where arithmetic rounds once: the check needs a correctly rounded division.
size_t write_short_decimal(double value, bool negative, char (&out)[number_text_size]) noexcept {
    static constexpr double scale[] = {1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    const double magnitude = std::fabs(value);
    if (!rounds_once || !(magnitude >= 1e-4 && magnitude < 1e8)) return 0;
    for (int k = 0; k < 6; ++k) {
        const double m = magnitude * scale[k];
        if (m >= 1e14) return 0;
        if (m != std::floor(m) || m / scale[k] != magnitude) continue;
        uint64_t digits = static_cast<uint64_t>(m);
        int point = k + 1;  // digits after the point
        while (digits % 10 == 0) {
            digits /= 10;
            --point;
        }
        char text[20];
        int n = 0;
        do {
            text[n++] = static_cast<char>('0' + digits % 10);
            digits /= 10;
        } while (digits != 0);
        size_t len = 0;
        if (negative) out[len++] = '-';
        if (n <= point) {
            out[len++] = '0';
            out[len++] = '.';
            for (int z = n; z < point; ++z) out[len++] = '0';
        }
        for (int i = n - 1; i >= 0; --i) {
            out[len++] = text[i];
            if (i == point && n > point) out[len++] = '.';
        }
        return len;
    }
    return 0;
}

}  // namespace

size_t format_number(double value, char (&out)[number_text_size], bool ties_away) noexcept {
    if (!std::isfinite(value)) return 0;
    bool negative = std::signbit(value);
    // Integers of up to 14 digits print as themselves.
    if (std::fabs(value) < 1e14 && value == static_cast<double>(static_cast<int64_t>(value)))
        return write_integer(static_cast<int64_t>(value), negative, out);
    if (size_t len = write_short_decimal(value, negative, out)) return len;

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
    auto [ptr, ec] =
        std::to_chars(out, out + number_text_size, value, std::chars_format::general, 14);
    if (ec != std::errc()) return 0;
    return static_cast<size_t>(ptr - out);
}

size_t format_shortest(double value, char (&out)[number_text_size]) noexcept {
    if (!std::isfinite(value)) return 0;
    auto [ptr, ec] = std::to_chars(out, out + number_text_size, value);
    return ec == std::errc() ? static_cast<size_t>(ptr - out) : 0;
}

size_t format_integer(int64_t value, char (&out)[number_text_size]) noexcept {
    return write_integer(value, value < 0, out);
}

bool integer_beyond_numbers(const char *text, size_t len, bool integers) noexcept {
    const char *p = text, *end = text + len;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
    const bool negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    if (p == end) return false;
    const uint64_t limit = integers ? (negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1)
                                    : uint64_t{1} << 53;
    uint64_t magnitude = 0;
    bool beyond = false;
    for (; p < end; ++p) {
        unsigned d = static_cast<unsigned char>(*p) - '0';
        if (d >= 10) return false;  // not an integer literal
        if (!beyond && magnitude > (limit - d) / 10) beyond = true;
        if (!beyond) magnitude = magnitude * 10 + d;
    }
    return beyond;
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
