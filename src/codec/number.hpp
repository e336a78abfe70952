// Text to number and number to text, exactly as the C library and Lua's tostring do it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace csv {

// True when strtod in the C locale would consume the whole text, with its value in `out`, whatever
// the process's locale. Plain decimal text takes a fast exact path; everything else (leading
// space, '+', hexadecimal, inf and nan spellings, zero bytes) is decided by strtod itself.
bool read_number(const char *text, size_t len, double &out) noexcept;

// read_number for numbers written with `decimal` as their point instead of '.' (a text holding a
// '.' is then no number).
bool read_number_with_point(const char *text, size_t len, char decimal, double &out) noexcept;

// read_number with `decimal` for the point, whichever byte it is.
inline bool read_number_as(const char *text, size_t len, char decimal, double &out) noexcept {
    return decimal == '.' ? read_number(text, len, out)
                          : read_number_with_point(text, len, decimal, out);
}

// What strtod reads beyond decimal text, read without the C library (Windows' runtime reads none
// of it): optional leading white space and sign, then hexadecimal (`0x1F`, `0x1.8p1`), `inf`,
// `infinity` or `nan` (or `nan(...)`) in any case. True with strtod's value when that is the
// whole text.
bool read_hex_or_special(const char *text, size_t len, double &out) noexcept;

// The fast exact paths of read_number alone, without the library: true with strtod's value for
// decimal text that they can read exactly, false for anything they leave to the library.
bool read_exact_decimal(const char *text, size_t len, double &out) noexcept;

// True when the text is an integer literal whose value fits in 64 bits: optional leading white
// space and sign, then decimal digits, or 0x and at most 15 hexadecimal digits. Call it only for
// text that read_number accepted.
bool read_integer(const char *text, size_t len, int64_t &out) noexcept;

// True when the text is a decimal integer literal (optional leading white space and sign, then
// digits) that a Lua number cannot hold exactly: beyond 2^53 in magnitude, or with `integers`
// (Lua 5.3 and later) beyond 64 bits.
bool integer_beyond_numbers(const char *text, size_t len, bool integers) noexcept;

// Room for any finite double written with 14 significant digits, or any 64-bit integer.
constexpr size_t number_text_size = 32;

// Writes a finite value as "%.14g" does in the C locale and returns the length; returns 0 for inf
// and nan, whose spelling differs between Lua implementations. A value exactly halfway between
// two 14-digit forms is rounded to even, as the C library does, or with `ties_away` away from
// zero, as LuaJIT does.
size_t format_number(double value, char (&out)[number_text_size], bool ties_away = false) noexcept;

// Writes a finite value as the shortest text that reads back as the same double and returns the
// length; returns 0 for inf and nan.
size_t format_shortest(double value, char (&out)[number_text_size]) noexcept;

// Writes an integer in decimal and returns the length.
size_t format_integer(int64_t value, char (&out)[number_text_size]) noexcept;

}  // namespace csv
