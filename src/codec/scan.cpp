#include "scan.hpp"

#include <cstring>

#include "byte_search.hpp"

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

// The first separator at or after `p`; `pat` finds the separator and the quote.
inline field_end find_separator(const char *data, size_t p, size_t size,
                                const byte_pattern &pat) noexcept {
    bool has_quote = false;
    for (;;) {
        p = find_either(data, p, size, pat);
        if (p == size || data[p] != '"') return field_end{p, has_quote};
        has_quote = true;
        ++p;
    }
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

namespace {

// Appends field spans with one capacity check per step of the search, not per field.
struct span_writer {
    growable<field_span> &fields;
    field_span *out;
    field_span *limit;

    explicit span_writer(growable<field_span> &f) noexcept
        : fields(f), out(f.data + f.size), limit(f.data + f.capacity) {}

    // Room for `n` more spans.
    bool make_room(size_t n) noexcept {
        if (static_cast<size_t>(limit - out) >= n) return true;
        fields.size = static_cast<size_t>(out - fields.data);
        if (!fields.reserve(fields.size + n)) return false;
        out = fields.data + fields.size;
        limit = fields.data + fields.capacity;
        return true;
    }
    void put(size_t begin, size_t end, bool has_quote) noexcept {
        *out++ = field_span{begin, end, has_quote ? field_kind::unquoted_escaped : field_kind::plain};
    }
    void finish() noexcept { fields.size = static_cast<size_t>(out - fields.data); }
};

// Where a run of unquoted fields stopped.
struct run_end {
    size_t pos;   // a field that opens with a quote starts here, or the text ended (`size`)
    bool memory;  // ran out of memory
};

// Unquoted fields from `p` on, found a step of the search at a time: each step marks all its
// separators and quotes at once, and the fields are read off the marks. Stops at a field that
// opens with a quote, or at the end of the text after storing the last field. Needs at least one
// step of text from `p`.
run_end scan_unquoted(const char *data, size_t p, size_t size, const byte_pattern &pat,
                      span_writer &out) noexcept {
    constexpr size_t step = byte_pattern::step;
    size_t field_begin = p, base = p;
    bool has_quote = false;
    auto m = pat.mask(data + base);
    for (;;) {
        if (!out.make_room(step)) return run_end{size, true};
        while (m) {
            size_t at = base + byte_pattern::first(m);
            m = byte_pattern::clear_first(m);
            if (data[at] == '"') {
                if (at == field_begin) return run_end{at, false};
                has_quote = true;
                continue;
            }
            out.put(field_begin, at, has_quote);
            field_begin = at + 1;
            has_quote = false;
        }
        base += step;
        if (size - base < step) break;
        m = pat.mask(data + base);
    }
    // The last bytes: the step that ends at the end of the text, without the bytes already seen.
    if (base < size) {
        m = byte_pattern::drop_first(pat.mask(data + size - step), step - (size - base));
        if (!out.make_room(step)) return run_end{size, true};
        while (m) {
            size_t at = base + byte_pattern::first(m);
            m = byte_pattern::clear_first(m);
            if (data[at] == '"') {
                if (at == field_begin) return run_end{at, false};
                has_quote = true;
                continue;
            }
            out.put(field_begin, at, has_quote);
            field_begin = at + 1;
            has_quote = false;
        }
    }
    if (!out.make_room(1)) return run_end{size, true};
    out.put(field_begin, field_begin + strip_eol(data + field_begin, size - field_begin), has_quote);
    return run_end{size, false};
}

}  // namespace

scan_status scan_record(const char *data, size_t size, char sep, scan_state &state,
                        growable<field_span> &fields) noexcept {
    const byte_pattern pat(sep, '"');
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
            p = find_separator(data, tail, size, pat).pos;
            size_t end = p == size ? tail + strip_eol(data + tail, size - tail) : p;
            if (end == tail && !escaped)
                span = field_span{begin, close, field_kind::plain};
            else
                span = field_span{begin, end, field_kind::quoted_escaped};
        } else if (size - p >= byte_pattern::step) {
            span_writer out(fields);
            run_end run = scan_unquoted(data, p, size, pat, out);
            out.finish();
            if (run.memory) return scan_status::no_memory;
            if (run.pos == size) {
                state.pos = size;
                return scan_status::done;
            }
            p = run.pos;
            continue;
        } else {
            size_t begin = p;
            field_end found = find_separator(data, p, size, pat);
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
