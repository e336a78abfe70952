// The record scanner: splits CSV text into field spans without touching Lua.
//
// Dialect: fields are separated by one byte `sep`. A field that starts with the quote byte (a
// double quote by default) is quoted: up to the closing quote, a doubled quote stands for one
// quote and separators and line breaks are data. After the closing quote the field runs on to
// the next separator, its bytes taken as they stand. In an unquoted field a doubled quote also
// stands for one quote and a lone quote is an ordinary byte. Without quotes (quote == sep) every
// byte is literal. The end of the text ends the record; trailing CR and LF bytes outside quotes
// are dropped from the last field.
//
// A dialect may add an escape byte, which makes the byte after it data, in and out of quotes (an
// escaped line break outside quotes continues the field on the next line), and is itself
// dropped; and trimming, which drops spaces and tabs at the ends of unquoted fields and outside
// the quotes of quoted ones.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.hpp"
#include "dialect.hpp"

namespace csv {

enum class field_kind : uint8_t {
    plain,             // the span is the field's value as it stands
    unquoted_escaped,  // unquoted text holding quotes: unescape_field(..., false)
    quoted_escaped,    // text after an opening quote: unescape_field(..., true)
    with_escapes,      // a field of a dialect with an escape byte or trimming, from its first
                       // byte kept (an opening quote included): unescape_general
};

struct field_span {
    size_t begin;  // offset of the first byte, after an opening quote
    size_t end;    // one past the last byte
    field_kind kind;
};

// A scanned record: spans into `data`, valid as long as the text they were scanned in.
struct record_view {
    const char *data;
    const field_span *fields;
    size_t count;
};

// Where a record that ended inside a quoted field picks up again once more text is appended.
struct scan_state {
    size_t pos;          // next byte to look at
    size_t field_begin;  // first content byte of the open quoted field
    bool open;           // a quoted field is open
    bool escaped;        // the open field already holds a doubled quote (or an escape)
    bool continued;      // an unquoted field goes on past an escaped line break
};

enum class scan_status { done, need_more, no_memory };

// Drops trailing CR and LF bytes; returns the remaining length.
size_t strip_eol(const char *text, size_t len) noexcept;

// The ways the scan can mark a step's separators and quotes: a machine word at a time on any
// processor, 16 bytes with SSE2 (x86-64) or NEON (64-bit ARM). scan_record takes the fastest
// the build has; the word path is there on every build to be compared with it.
enum class scan_path : uint8_t { words, sse2, neon };

bool scan_path_available(scan_path path) noexcept;

// Scans data[state.pos, size) and appends the record's fields to `fields`. Start with a zeroed
// state and empty `fields`. `need_more` means the text ended inside a quoted field: append the
// next line to the same text (offsets are kept) and call again with the same state and fields.
// Text may only be extended after a line break, never after a quote.
scan_status scan_record(const char *data, size_t size, const dialect &d, scan_state &state,
                        growable<field_span> &fields) noexcept;

// scan_record on an available `path`, for the records of any dialect.
scan_status scan_record_on(scan_path path, const char *data, size_t size, const dialect &d,
                           scan_state &state, growable<field_span> &fields) noexcept;

// Whether field `f` of a record scanned with dialect `d` was quoted.
inline bool field_quoted(const char *data, const field_span &f, const dialect &d) noexcept {
    if (!d.quotes()) return false;
    switch (f.kind) {
        case field_kind::quoted_escaped: return true;
        case field_kind::unquoted_escaped: return false;
        case field_kind::with_escapes: return f.end > f.begin && data[f.begin] == d.quote;
        default: return f.begin > 0 && data[f.begin - 1] == d.quote;  // the span inside quotes
    }
}

// Whether field `f` is the escape byte followed by N alone, quoted or not: a missing value in a
// dialect with sequences (a reader that keeps quoted fields as they are asks `field_quoted` too).
inline bool escaped_null(const char *data, const field_span &f, const dialect &d) noexcept {
    if (!d.sequences || f.kind != field_kind::with_escapes) return false;
    size_t begin = f.begin, end = f.end;
    if (end - begin == 4 && d.quotes() && data[begin] == d.quote && data[end - 1] == d.quote) {
        ++begin;
        --end;
    }
    return end - begin == 2 && static_cast<unsigned char>(data[begin]) == d.escape &&
           data[begin + 1] == 'N';
}
// Ends a record whose text the input ended after an escaped line break, outside quotes
// (state.continued): the line break belongs to its last field.
bool end_continued_record(size_t size, const scan_state &state,
                          growable<field_span> &fields) noexcept;

// Resolves the quotes (the byte `quote`) of an escaped field into `out` (room for `len` bytes;
// `raw` itself will do); returns the length.
size_t unescape_field(const char *raw, size_t len, bool starts_quoted, char quote,
                      char *out) noexcept;

// Resolves a `with_escapes` field of dialect `d` into `out` (room for `len` bytes; `raw` itself
// will do); returns the length.
size_t unescape_general(const char *raw, size_t len, const dialect &d, char *out) noexcept;

// The value of field `f` of a record: its span as it stands, or resolved into `scratch`, which
// must have room for the span's bytes.
inline const char *field_text(const char *data, const field_span &f, const dialect &d,
                              char *scratch, size_t &len) noexcept {
    len = f.end - f.begin;
    switch (f.kind) {
        case field_kind::plain: return data + f.begin;
        case field_kind::with_escapes:
            len = unescape_general(data + f.begin, len, d, scratch);
            break;
        default:
            len = unescape_field(data + f.begin, len, f.kind == field_kind::quoted_escaped, d.quote,
                                 scratch);
    }
    return scratch;
}

}  // namespace csv
