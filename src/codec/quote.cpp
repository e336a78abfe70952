#include "quote.hpp"

#include <cstdint>
#include <cstring>

#include "word_bytes.hpp"

namespace csv {

using quote_detail::append_field_with;
using quote_detail::needs_quoting_with;

bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept {
    // Byte 0 counts as an escape; only a negative value means none.
    return d.escape >= 0 ? needs_quoting_with<true>(text, len, d)
                         : needs_quoting_with<false>(text, len, d);
}

bool starts_with_bom(const char *text, size_t len) noexcept {
    // The length test comes first so that memcmp stays within a shorter text.
    return len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

bool append_field_escaped(byte_buffer &out, const char *text, size_t len, const dialect &d,
                          bool force_quotes) noexcept {
    const char escape = static_cast<char>(d.escape);
    bool quoted = d.quotes() && force_quotes;
    for (size_t i = 0; i < len && d.quotes() && !quoted; ++i)
        quoted = text[i] == d.sep || text[i] == d.quote;
    // Such dialects with quotes are MySQL's CSV form, whose LOAD DATA reads an unquoted NULL as
    // NULL: the text is quoted.
    if (d.quotes() && len == 4 && std::memcmp(text, "NULL", 4) == 0) quoted = true;
    // Worst case: every byte escaped, plus the two quotes.
    if (len > (static_cast<size_t>(-1) - out.size - 2) / 2 || !out.reserve(out.size + 2 * len + 2))
        return false;
    char *w = out.data + out.size;
    if (quoted) *w++ = d.quote;
    for (size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20) {
            // A control byte: its letter, or for a line break without one the byte as it stands
            // after the escape, which keeps it in the field.
            if (const char letter = sequence_letter(c, d.sequences)) {
                *w++ = escape;
                *w++ = letter;
                continue;
            }
            if (c == '\n' || c == '\r') {
                *w++ = escape;
                *w++ = c;
                continue;
            }
        }
        if (c == escape || (quoted && c == d.quote) || (!quoted && c == d.sep)) {
            *w++ = escape;
            *w++ = c;
        } else {
            *w++ = c;
        }
    }
    if (quoted) *w++ = d.quote;
    out.size = static_cast<size_t>(w - out.data);
    return true;
}

bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes) noexcept {
    // A false result leaves `out.size` as it was.
    return d.escape >= 0 ? append_field_with<true>(out, text, len, d, force_quotes)
                         : append_field_with<false>(out, text, len, d, force_quotes);
}

}  // namespace csv
