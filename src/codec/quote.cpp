#include "quote.hpp"

#include <cstdint>
#include <cstring>

#include "word_bytes.hpp"

namespace csv {

namespace {

using word_bytes::bytes_equal;
using word_bytes::load_word;

// Whether any of the eight bytes of `w` makes a field need quotes. The bytes' order does not
// matter, so the word is loaded as the machine stores it.
inline bool word_needs_quoting(uint64_t w, const dialect &d) noexcept {
    return (bytes_equal(w, d.sep) | bytes_equal(w, d.quote) | bytes_equal(w, '\n') |
            bytes_equal(w, '\r')) != 0;
}

inline bool byte_needs_quoting(char c, const dialect &d) noexcept {
    return c == d.sep || c == d.quote || c == '\n' || c == '\r';
}

}  // namespace

bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept {
    size_t i = 0;
    for (; i + 8 <= len; i += 8)
        if (word_needs_quoting(load_word(text + i), d)) return true;
    for (; i < len; ++i)
        if (byte_needs_quoting(text[i], d)) return true;
    return false;
}

bool starts_with_bom(const char *text, size_t len) noexcept {
    return len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes) noexcept {
    if (!force_quotes || !d.quotes()) {
        // One pass: the bytes are copied eight at a time while they are looked at, and the copy
        // is kept unless a byte needs quotes.
        if (len > static_cast<size_t>(-1) - out.size || !out.reserve(out.size + len))
            return false;
        char *w = out.data + out.size;
        size_t i = 0;
        for (; i + 8 <= len; i += 8) {
            uint64_t word = load_word(text + i);
            if (word_needs_quoting(word, d)) goto special;
            std::memcpy(w + i, &word, sizeof word);
        }
        for (; i < len; ++i) {
            if (byte_needs_quoting(text[i], d)) goto special;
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
    const char quote = d.quote;
    // Worst case: every byte a quote, doubled, plus the two enclosing quotes.
    if (len > (static_cast<size_t>(-1) - out.size - 2) / 2 || !out.reserve(out.size + 2 * len + 2))
        return false;
    char *w = out.data + out.size;
    *w++ = quote;
    size_t i = 0;
    while (i < len) {
        // Eight bytes without a quote at a time, then byte by byte up to the next quote.
        if (i + 8 <= len) {
            uint64_t word = load_word(text + i);
            if (bytes_equal(word, quote) == 0) {
                std::memcpy(w, &word, sizeof word);
                w += 8;
                i += 8;
                continue;
            }
        }
        if (text[i] == quote) *w++ = quote;
        *w++ = text[i++];
    }
    *w++ = quote;
    out.size = static_cast<size_t>(w - out.data);
    return true;
}

}  // namespace csv
