#include "quote.hpp"

#include <cstring>

namespace csv {

bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept {
    const char sep = d.sep, quote = d.quote;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c == sep || c == quote || c == '\n' || c == '\r') return true;
    }
    return false;
}

bool starts_with_bom(const char *text, size_t len) noexcept {
    return len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes) noexcept {
    if (!d.quotes() || (!force_quotes && !needs_quoting(text, len, d)))
        return out.append(text, len);
    const char quote = d.quote;
    // Worst case: every byte a quote, doubled, plus the two enclosing quotes.
    if (len > (static_cast<size_t>(-1) - out.size - 2) / 2 || !out.reserve(out.size + 2 * len + 2))
        return false;
    char *w = out.data + out.size;
    *w++ = quote;
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == quote) *w++ = quote;
        *w++ = text[i];
    }
    *w++ = quote;
    out.size = static_cast<size_t>(w - out.data);
    return true;
}

}  // namespace csv
