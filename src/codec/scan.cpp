#include "scan.hpp"

#include <cstring>

#include "../platform/compiler.hpp"
#include "byte_search.hpp"

namespace csv {

size_t strip_eol(const char *text, size_t len) noexcept {
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) --len;
    return len;
}

namespace {

// Appends field spans with one capacity check per step of the search, not per field.
struct span_writer {
    growable<field_span> &fields;
    field_span *out;
    field_span *limit;

    explicit span_writer(growable<field_span> &f) noexcept
        : fields(f), out(f.data + f.size), limit(f.data + f.capacity) {}
    ~span_writer() { fields.size = static_cast<size_t>(out - fields.data); }

    // Room for `n` more spans.
    bool make_room(size_t n) noexcept {
        if (static_cast<size_t>(limit - out) >= n) return true;
        fields.size = static_cast<size_t>(out - fields.data);
        if (!fields.reserve(fields.size + n)) return false;
        out = fields.data + fields.size;
        limit = fields.data + fields.capacity;
        return true;
    }
    void unquoted(size_t begin, size_t end, field_kind kind) noexcept {
        *out++ = field_span{begin, end, kind};
    }
    // A quoted field whose content starts at `begin`, closed at `close` and ended at `end`.
    void quoted(size_t begin, size_t close, size_t end, bool escaped) noexcept {
        if (end == close + 1 && !escaped) *out++ = field_span{begin, close, field_kind::plain};
        else *out++ = field_span{begin, end, field_kind::quoted_escaped};
    }
};

// Every separator and quote of a step is marked at once, and the marks are read in order. In an
// unquoted field a separator ends it and a quote at its start opens a quoted field; in a quoted
// field only quotes count; after its closing quote, the next separator ends it. Each of the three
// places has its own loop over marks and steps, and a field that moves on jumps to the next.
// Without quotes (`literal`) every mark is a separator. `pattern` marks a step (byte_search.hpp).
// `fixed_quote` is the quote byte when it is known when compiling (the double quote), else 0 for
// the dialect's. The places are labels rather than functions that return the next place: written
// so (as lambdas, or as members of a scanner struct) the scan took a fifth to a third more
// instructions on quoted files. Kept out of line: inlined into scan_record, its loops run a fifth
// slower on quoted fields.
template <typename pattern, bool literal, char fixed_quote>
[[gnu::noinline]] scan_status scan_with(const char *data, size_t size, const dialect &d,
                                        scan_state &state, growable<field_span> &fields) noexcept {
    using marks = step_marks<pattern>;
    constexpr size_t step = marks::step;
    const char sep = d.sep, quote = fixed_quote != 0 ? fixed_quote : d.quote;
    const marks find(sep, quote);
    span_writer out(fields);
    size_t begin = state.open ? state.field_begin : state.pos;  // the field's first content byte
    field_kind kind = field_kind::plain;         // an unquoted field's kind so far
    bool escaped = state.open && state.escaped;  // a quoted field holds a doubled quote
    size_t close = 0;                            // the closing quote of a quoted field
    size_t base = 0;                             // the current step's first byte
    typename marks::mask m = 0;                  // its marks not yet read
    typename marks::mask quotes = 0;             // its quotes, read or not
    bool no_memory = false;

    // Moves on to the step at `next`; false at the end of the text or out of memory. Always
    // inlined, so that the scan's variables stay in registers.
    auto load = [&](size_t next) CSV_INLINE_LAMBDA {
        base = next;
        if (base >= size) return false;
        if (!out.make_room(step)) {
            no_memory = true;
            return false;
        }
        m = find.at(data, base, size, quotes);
        if (m == 0 && size - base > 8 * step) {
            // A long field: on past its quiet steps, several at a time.
            base = find.skip_quiet(data, base + step, size);
            m = find.at(data, base, size, quotes);
        }
        return true;
    };

    // The next mark's position, which it clears.
    auto take_mark = [&]() CSV_INLINE_LAMBDA {
        size_t at = base + marks::first(m);
        m = marks::clear_first(m);
        return at;
    };
    // An unquoted field ends at `at`, and the next begins after it.
    auto end_unquoted = [&](size_t at) CSV_INLINE_LAMBDA {
        out.unquoted(begin, at, kind);
        begin = at + 1;
        kind = field_kind::plain;
    };

    bool more = load(state.pos);
    if (no_memory) return scan_status::no_memory;
    if (state.open) goto quoted;
    if (!more) goto ended_unquoted;

    // The three places, each a loop over marks and steps; a field that moves on jumps to the
    // next place, and the end of the text to the end of the place it is in.
    for (;;) {
    unquoted:  // each separator ends a field, until a quote at a field's start opens one
        if (quotes == 0 || literal) {
            while (m != 0) end_unquoted(take_mark());  // separators only
        }
        while (m != 0) {
            size_t at = take_mark();
            if (data[at] == sep) {
                end_unquoted(at);
            } else if (at != begin) {
                kind = field_kind::unquoted_escaped;  // a quote inside stands as it is
            } else {
                begin = at + 1;
                goto quoted;
            }
        }
        if (!load(base + step)) goto ended_unquoted;
    }

quoted:  // to the closing quote, past separators and doubled quotes
    for (;;) {
        while (m == 0)
            if (!load(base + step)) goto ended_quoted;
        size_t at = take_mark();
        if (data[at] == sep) continue;
        if (at + 1 < size && data[at + 1] == quote) {
            // A doubled quote: its second quote is the next mark, or the first byte of the next
            // step, which then starts after it.
            escaped = true;
            if (m != 0) m = marks::clear_first(m);
            else base = at + 2 - step;
            continue;
        }
        close = at;
        break;
    }
    // after_quote: to the separator that ends the field; bytes before it stand as they are
    for (;;) {
        while (m == 0)
            if (!load(base + step)) goto ended_after_quote;
        size_t at = take_mark();
        if (data[at] != sep) continue;
        out.quoted(begin, close, at, escaped);
        begin = at + 1;
        escaped = false;
        goto unquoted;
    }

    // The text ended: inside quotes, the state to go on from; else the record's last field,
    // its line end left out.
ended_quoted:
    if (no_memory) return scan_status::no_memory;
    state = scan_state{size, begin, true, escaped, false};
    return scan_status::need_more;
ended_after_quote:
    if (no_memory || !out.make_room(1)) return scan_status::no_memory;
    out.quoted(begin, close, close + 1 + strip_eol(data + close + 1, size - close - 1), escaped);
    state.pos = size;
    return scan_status::done;
ended_unquoted:
    if (no_memory || !out.make_room(1)) return scan_status::no_memory;
    out.unquoted(begin, begin + strip_eol(data + begin, size - begin), kind);
    state.pos = size;
    return scan_status::done;
}


// The scan of a dialect with an escape byte or trimming, a byte at a time: such files are rare
// enough that the many-bytes search is kept for the others.
scan_status scan_general(const char *data, size_t size, const dialect &d, scan_state &state,
                         growable<field_span> &fields) noexcept {
    const char sep = d.sep;
    const bool quotes = d.quotes();
    const int quote = quotes ? static_cast<unsigned char>(d.quote) : -1;
    const int escape = d.escape;
    // The separator always separates, even when it is a blank.
    auto blank = [&](char c) { return d.trim && c != sep && (c == ' ' || c == '\t'); };
    const bool keep_cr = d.keep_cr;
    auto is_eol = [keep_cr](char c) { return c == '\n' || (c == '\r' && !keep_cr); };
    size_t i = state.pos;
    size_t begin = state.field_begin;  // the field's first kept byte (an opening quote included)
    size_t kept = i;                   // one past its last byte that trimming keeps
    bool in_quotes = state.open, escaped = state.escaped, quoted = state.open;
    bool resumed = state.open || state.continued;
    if (state.continued) quoted = static_cast<unsigned char>(data[begin]) == quote;
    for (;;) {
        if (!resumed) {
            // A field starts at i.
            while (i < size && blank(data[i])) ++i;
            begin = kept = i;
            escaped = quoted = in_quotes = false;
            if (i < size && static_cast<unsigned char>(data[i]) == quote) {
                quoted = in_quotes = true;
                ++i;
            }
        }
        resumed = false;
        bool ended = false;  // by a separator at i
        while (i < size) {
            const char c = data[i];
            if (static_cast<unsigned char>(c) == escape) {
                escaped = true;
                if (i + 1 == size) {  // nothing after it: it stands as it is
                    kept = ++i;
                    break;
                }
                size_t next = i + 1;
                if (!in_quotes && !keep_cr && data[next] == '\r' && next + 1 < size &&
                    data[next + 1] == '\n')
                    ++next;  // an escaped CR LF
                i = kept = next + 1;
                if (!in_quotes && is_eol(data[next]) && i == size) {
                    state = scan_state{size, begin, false, true, true};
                    return scan_status::need_more;
                }
                continue;
            }
            if (in_quotes) {
                if (static_cast<unsigned char>(c) == quote) {
                    if (i + 1 < size && data[i + 1] == c) {
                        escaped = true;
                        i += 2;
                        continue;
                    }
                    in_quotes = false;
                }
                kept = ++i;
                continue;
            }
            if (c == sep) {
                ended = true;
                break;
            }
            if (static_cast<unsigned char>(c) == quote && i + 1 < size && data[i + 1] == c) {
                escaped = true;
                i += 2;
                kept = i;
                continue;
            }
            if (is_eol(c)) {  // only the line end can follow: the record ends here
                size_t rest = i;
                while (rest < size && is_eol(data[rest])) ++rest;
                if (rest == size) break;
            }
            if (!blank(c)) kept = i + 1;
            ++i;
        }
        if (in_quotes) {
            state = scan_state{size, begin, true, escaped, false};
            return scan_status::need_more;
        }
        // A quoted field whose content needs nothing resolved is its span between the quotes.
        size_t end = kept;
        field_span span{begin, end, field_kind::with_escapes};
        if (!escaped) {
            if (!quoted) span.kind = field_kind::plain;
            else if (end >= begin + 2 && static_cast<unsigned char>(data[end - 1]) == quote &&
                     std::memchr(data + begin + 1, quote, end - begin - 2) == nullptr)
                span = field_span{begin + 1, end - 1, field_kind::plain};
        }
        if (!fields.push_back(span)) return scan_status::no_memory;
        if (!ended) break;
        ++i;
    }
    state.pos = size;
    return scan_status::done;
}

// A record of any dialect, its steps marked by `pattern` where many bytes are looked at at once.
template <typename pattern>
scan_status scan_steps(const char *data, size_t size, const dialect &d, scan_state &state,
                       growable<field_span> &fields) noexcept {
    if (d.general()) return scan_general(data, size, d, state, fields);
    if (!d.quotes()) return scan_with<pattern, true, 0>(data, size, d, state, fields);
    if (d.quote == '"') return scan_with<pattern, false, '"'>(data, size, d, state, fields);
    return scan_with<pattern, false, 0>(data, size, d, state, fields);
}

}  // namespace

bool scan_path_available(scan_path path) noexcept {
    switch (path) {
        case scan_path::words: return true;
#if CSV_SEARCH_SSE2
        case scan_path::sse2: return true;
#elif CSV_SEARCH_NEON
        case scan_path::neon: return true;
#endif
        default: return false;
    }
}

scan_status scan_record_on(scan_path path, const char *data, size_t size, const dialect &d,
                           scan_state &state, growable<field_span> &fields) noexcept {
    if (path == scan_path::words)
        return scan_steps<search_detail::word_pattern>(data, size, d, state, fields);
    return scan_steps<byte_pattern>(data, size, d, state, fields);
}

scan_status scan_record(const char *data, size_t size, const dialect &d, scan_state &state,
                        growable<field_span> &fields) noexcept {
    return scan_steps<byte_pattern>(data, size, d, state, fields);
}

bool end_continued_record(size_t size, const scan_state &state,
                          growable<field_span> &fields) noexcept {
    return fields.push_back(field_span{state.field_begin, size, field_kind::with_escapes});
}

size_t unescape_field(const char *raw, size_t len, bool starts_quoted, char quote,
                      char *out) noexcept {
    size_t n = 0, i = 0;
    if (starts_quoted) {
        // Up to the closing quote, a doubled quote is one quote; after it, bytes are literal.
        for (; i < len; ++i) {
            if (raw[i] == quote) {
                if (i + 1 < len && raw[i + 1] == quote) {
                    out[n++] = quote;
                    ++i;
                    continue;
                }
                ++i;
                break;
            }
            out[n++] = raw[i];
        }
        std::memmove(out + n, raw + i, len - i);  // out may be raw itself
        return n + (len - i);
    }
    for (; i < len; ++i) {
        if (raw[i] == quote && i + 1 < len && raw[i + 1] == quote) ++i;
        out[n++] = raw[i];
    }
    return n;
}

size_t unescape_general(const char *raw, size_t len, const dialect &d, char *out) noexcept {
    const int quote = d.quotes() ? static_cast<unsigned char>(d.quote) : -1;
    size_t n = 0, i = 0;
    bool in_quotes = len != 0 && static_cast<unsigned char>(raw[0]) == quote;
    const bool started_quoted = in_quotes;
    if (in_quotes) ++i;
    while (i < len) {
        const int c = static_cast<unsigned char>(raw[i]);
        if (c == d.escape && i + 1 < len) {
            out[n++] = d.sequences ? sequence_byte(raw[i + 1], d.sequences) : raw[i + 1];
            i += 2;
        } else if (c == quote && (in_quotes || !started_quoted) && i + 1 < len &&
                   raw[i + 1] == raw[i]) {
            out[n++] = raw[i];  // a doubled quote
            i += 2;
        } else if (c == quote && in_quotes) {
            in_quotes = false;  // the closing quote
            ++i;
        } else {
            out[n++] = raw[i++];
        }
    }
    return n;
}

}  // namespace csv
