#include "number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

bool strtod_whole(const char *text, size_t len, double &out) noexcept {
    char local[128];
    char *copy = len < sizeof local ? local : static_cast<char *>(std::malloc(len + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, len);
    copy[len] = '\0';
    char *end;
    double value = std::strtod(copy, &end);
    bool whole = end != copy && end == copy + len;
    if (copy != local) std::free(copy);
    if (whole) out = value;
    return whole;
}

}  // namespace

bool read_number(const char *text, size_t len, double &out) noexcept {
    if (len == 0) return false;
    double value;
    auto [ptr, ec] = std::from_chars(text, text + len, value);
    if (ec == std::errc() && ptr == text + len) {
        out = value;
        return true;
    }
    if (!may_start_number(text[0])) return false;
    return strtod_whole(text, len, out);
}

size_t format_number(double value, char (&out)[number_text_size]) noexcept {
    if (!std::isfinite(value)) return 0;
    auto [ptr, ec] = std::to_chars(out, out + number_text_size, value, std::chars_format::general, 14);
    if (ec != std::errc()) return 0;
    return static_cast<size_t>(ptr - out);
}

}  // namespace csv
