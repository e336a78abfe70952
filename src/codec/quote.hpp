// The field quoter: the writing side of the dialect in scan.hpp.
#pragma once

#include <cstddef>

#include <cstdint>
#include <cstring>

#include "../platform/compiler.hpp"
#include "buffer.hpp"
#include "dialect.hpp"
#include "word_bytes.hpp"

namespace csv {

// A field is quoted when it holds the separator, the quote, CR, LF or the escape byte.
bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept;

// Appends the field to `out`, quoted and with its quotes doubled (or, with an escape byte, its
// quotes and escapes escaped) when it needs it or when `force_quotes`. A dialect without quotes
// appends the text as it stands: the caller checks needs_quoting first.
bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes = false) noexcept;

// Appends the field of a dialect with escape sequences: LF, TAB, CR, BS, FF, VT and NUL written as
// the escape byte and a letter, the escape byte escaped; quoted when it holds the separator or
// the quote, or when `force_quotes` (quotes inside escaped), and without quotes the separator
// escaped instead. Never needs quotes that the dialect lacks.
bool append_field_escaped(byte_buffer &out, const char *text, size_t len, const dialect &d,
                          bool force_quotes = false) noexcept;

// True when the text starts with a UTF-8 byte-order mark, which a reader drops at the very
// start of its input: a first field that starts the output with one must be quoted.
bool starts_with_bom(const char *text, size_t len) noexcept;

// The quoter's loops, for a dialect with (`escapes`) or without an escape byte: here, so that a
// writer's line loop can have the one it needs compiled into it.
namespace quote_detail {

using word_bytes::bytes_equal;
using word_bytes::load_word;

// Whether any of the eight bytes of `w` makes a field need quotes: the separator, the quote, CR,
// LF, or the escape byte of a dialect with one. The bytes' order does not matter, so the word is
// loaded as the machine stores it.
template <bool escapes>
inline bool word_needs_quoting(uint64_t w, const dialect &d) noexcept {
    uint64_t found = bytes_equal(w, d.sep) | bytes_equal(w, d.quote) | bytes_equal(w, '\n') |
                     bytes_equal(w, '\r');
    if (escapes) found |= bytes_equal(w, static_cast<char>(d.escape));
    return found != 0;
}

template <bool escapes>
inline bool byte_needs_quoting(char c, const dialect &d) noexcept {
    return c == d.sep || c == d.quote || c == '\n' || c == '\r' ||
           (escapes && c == static_cast<char>(d.escape));
}

template <bool escapes>
inline bool needs_quoting_with(const char *text, size_t len, const dialect &d) noexcept {
    size_t i = 0;
    for (; i + 8 <= len; i += 8)
        if (word_needs_quoting<escapes>(load_word(text + i), d)) return true;
    for (; i < len; ++i)
        if (byte_needs_quoting<escapes>(text[i], d)) return true;
    return false;
}

// append_field for a dialect with (`escapes`) or without an escape byte: in quotes, a quote or
// escape is written after the escape byte instead of doubling the quote.
template <bool escapes>
CSV_ALWAYS_INLINE bool append_field_with(byte_buffer &out, const char *text, size_t len,
                                         const dialect &d, bool force_quotes) noexcept {
    if (!force_quotes || !d.quotes()) {
        // One pass: the bytes are copied eight at a time while they are looked at, and the copy
        // is kept unless a byte needs quotes.
        if (len > static_cast<size_t>(-1) - out.size || !out.reserve(out.size + len))
            return false;
        char *w = out.data + out.size;
        size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            uint64_t word = load_word(text + i);
            if (word_needs_quoting<escapes>(word, d)) goto special;
            std::memcpy(w + i, &word, sizeof word);
        }
        for (; i < len; ++i) {
            if (byte_needs_quoting<escapes>(text[i], d)) goto special;
            w[i] = text[i];
        }
        out.size += len;
        return true;
    special:
        if (!d.quotes()) {  // the caller has checked that the dialect can write it
            std::memcpy(w + i, text + i, len - i);
            out.size += len;
            return true;
        }
    }
    const char quote = d.quote, escape = static_cast<char>(d.escape);
    // Worst case: every byte a quote, doubled, plus the two enclosing quotes.
    if (len > (static_cast<size_t>(-1) - out.size - 2) / 2 || !out.reserve(out.size + 2 * len + 2))
        return false;
    char *w = out.data + out.size;
    *w++ = quote;
    size_t i = 0;
    while (i < len) {
        // Eight bytes without a quote (or escape) at a time, then byte by byte up to the next.
        if (i + 8 <= len) {
            uint64_t word = load_word(text + i);
            uint64_t special = bytes_equal(word, quote);
            if (escapes) special |= bytes_equal(word, escape);
            if (special == 0) {
                std::memcpy(w, &word, sizeof word);
                w += 8;
                i += 8;
                continue;
            }
        }
        if (escapes && (text[i] == quote || text[i] == escape)) *w++ = escape;
        else if (!escapes && text[i] == quote) *w++ = quote;
        *w++ = text[i++];
    }
    *w++ = quote;
    out.size = static_cast<size_t>(w - out.data);
    return true;
}

}  // namespace quote_detail

}  // namespace csv
