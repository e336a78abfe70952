#include "scan.hpp"

#include <cstring>

namespace csv {

size_t strip_eol(const char *text, size_t len) noexcept {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
    return len;
}

namespace {

// Index of the first `sep` at or after `p`, or `size`; `has_quote` tells whether a quote came first.
size_t find_separator(const char *data, size_t p, size_t size, char sep, bool &has_quote) noexcept {
    for (; p < size; ++p) {
        char c = data[p];
        if (c == sep) break;
        if (c == '"') has_quote = true;
    }
    return p;
}

}  // namespace

scan_status scan_record(const char *data, size_t size, char sep, scan_state &state,
                        growable<field_span> &fields) noexcept {
    size_t p = state.pos;
    for (;;) {
        field_span span;
        bool has_quote = false;
        if (state.open || (p < size && data[p] == '"')) {
            size_t begin = state.open ? state.field_begin : p + 1;
            bool escaped = state.open && state.escaped;
            if (!state.open) p = begin;
            state.open = false;
            size_t close;
            for (;;) {
                const void *q = p < size ? std::memchr(data + p, '"', size - p) : nullptr;
                if (q == nullptr) {
                    state = scan_state{size, begin, true, escaped};
                    return scan_status::need_more;
                }
                size_t at = static_cast<size_t>(static_cast<const char *>(q) - data);
                if (at + 1 < size && data[at + 1] == '"') {
                    escaped = true;
                    p = at + 2;
                    continue;
                }
                close = at;
                break;
            }
            size_t tail = close + 1;
            p = find_separator(data, tail, size, sep, has_quote);
            size_t end = p == size ? tail + strip_eol(data + tail, size - tail) : p;
            if (end == tail && !escaped)
                span = field_span{begin, close, field_kind::plain};
            else
                span = field_span{begin, end, field_kind::quoted_escaped};
        } else {
            size_t begin = p;
            p = find_separator(data, p, size, sep, has_quote);
            size_t end = p == size ? begin + strip_eol(data + begin, size - begin) : p;
            span = field_span{begin, end,
                              has_quote ? field_kind::unquoted_escaped : field_kind::plain};
        }
        if (!fields.push_back(span)) return scan_status::no_memory;
        if (p == size) {
            state.pos = size;
            return scan_status::done;
        }
        ++p;  // past the separator
    }
}

size_t unescape_field(const char *raw, size_t len, bool starts_quoted, char *out) noexcept {
    bool in_quotes = starts_quoted;
    size_t n = 0;
    for (size_t i = 0; i < len; ++i) {
        char c = raw[i];
        if (c == '"') {
            if (i + 1 < len && raw[i + 1] == '"') {
                ++i;  // a doubled quote is one quote, inside quotes or out
            } else if (in_quotes) {
                in_quotes = false;  // the closing quote
                continue;
            }
        }
        out[n++] = c;
    }
    return n;
}

}  // namespace csv
