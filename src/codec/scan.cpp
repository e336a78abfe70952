#include "scan.hpp"

#include <cstring>

namespace csv {

size_t strip_eol(const char *text, size_t len) noexcept {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
    return len;
}

namespace {

struct field_end {
    size_t pos;      // the separator's index, or the end of the text
    bool has_quote;  // a quote came before it
};

// The rest of a long field, after its first bytes: memchr is much faster per byte than a loop,
// but costs a call.
[[gnu::noinline]] field_end find_separator_far(const char *data, size_t p, size_t size,
                                               char sep) noexcept {
    const void *found = std::memchr(data + p, sep, size - p);
    size_t end = found ? static_cast<size_t>(static_cast<const char *>(found) - data) : size;
    return field_end{end, std::memchr(data + p, '"', end - p) != nullptr};
}

// The first `sep` at or after `p`. Most fields are short, so their bytes are looked at one by one.
inline field_end find_separator(const char *data, size_t p, size_t size, char sep) noexcept {
    constexpr size_t short_field = 16;
    const size_t far = p + short_field;
    bool has_quote = false;
    for (; p < size; ++p) {
        if (p == far) {
            field_end rest = find_separator_far(data, p, size, sep);
            rest.has_quote |= has_quote;
            return rest;
        }
        char c = data[p];
        if (c == sep) break;
        if (c == '"') has_quote = true;
    }
    return field_end{p, has_quote};
}

// The closing quote of a quoted field whose content goes on at `p`, or `size` when the text ends
// first. Sets `escaped` when it passes a doubled quote.
size_t find_closing_quote(const char *data, size_t p, size_t size, bool &escaped) noexcept {
    while (p < size) {
        const void *q = std::memchr(data + p, '"', size - p);
        if (q == nullptr) break;
        size_t at = static_cast<size_t>(static_cast<const char *>(q) - data);
        if (at + 1 == size || data[at + 1] != '"') return at;
        escaped = true;
        p = at + 2;
    }
    return size;
}

}  // namespace

scan_status scan_record(const char *data, size_t size, char sep, scan_state &state,
                        growable<field_span> &fields) noexcept {
    size_t p = state.pos;
    for (;;) {
        field_span span;
        if (state.open || (p < size && data[p] == '"')) {
            size_t begin = state.open ? state.field_begin : p + 1;
            bool escaped = state.open && state.escaped;
            size_t close = find_closing_quote(data, state.open ? p : begin, size, escaped);
            if (close == size) {
                state = scan_state{size, begin, true, escaped};
                return scan_status::need_more;
            }
            state.open = false;
            size_t tail = close + 1;
            p = find_separator(data, tail, size, sep).pos;
            size_t end = p == size ? tail + strip_eol(data + tail, size - tail) : p;
            if (end == tail && !escaped)
                span = field_span{begin, close, field_kind::plain};
            else
                span = field_span{begin, end, field_kind::quoted_escaped};
        } else {
            size_t begin = p;
            field_end found = find_separator(data, p, size, sep);
            p = found.pos;
            size_t end = p == size ? begin + strip_eol(data + begin, size - begin) : p;
            span = field_span{begin, end,
                              found.has_quote ? field_kind::unquoted_escaped : field_kind::plain};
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
    size_t n = 0, i = 0;
    if (starts_quoted) {
        // Up to the closing quote, a doubled quote is one quote; after it, bytes are literal.
        for (; i < len; ++i) {
            if (raw[i] == '"') {
                if (i + 1 < len && raw[i + 1] == '"') {
                    out[n++] = '"';
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            out[n++] = raw[i];
        }
        std::memcpy(out + n, raw + i, len - i);
        return n + (len - i);
    }
    for (; i < len; ++i) {
        if (raw[i] == '"' && i + 1 < len && raw[i + 1] == '"') ++i;
        out[n++] = raw[i];
    }
    return n;
}

}  // namespace csv
