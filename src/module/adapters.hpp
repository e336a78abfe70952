// The codec's Lua side: fields from a scanned record into a table, and a table into a line.
#pragma once

#include <cstdint>

#include "compat.hpp"
#include "../codec/scan.hpp"
#include "../codec/buffer.hpp"
#include "../codec/row_rules.hpp"
#include "../codec/number.hpp"
#include "../codec/prepared.hpp"

namespace csv {

// How a reader turns fields into values.
struct field_rules {
    // The reader's row rules, or null: every field as its text. Their column flags are read
    // through the growable at every field, so that Lua code run meanwhile may grow them.
    row_rules *rows;
    int missing;            // stack index of the missing value; 0: the number 0
    int names = 0;          // stack index of the header's names, to key fields by; 0: positions
    size_t name_count = 0;  // how many names: fields beyond them go to their positions
    const dialect *format = nullptr;  // how escaped fields are resolved; null: the usual dialect,
                                      // whose fields need no unescape_general
    bool flags_stable = false;  // no Lua code run meanwhile can grow the flags (not ragged)
};

// The text of the field that failed conversion, valid until the caller's buffers are reused.
struct bad_field {
    const char *text;
    size_t len;
};

// Stores the record's fields at 1..n of the table on top of the stack and returns n. Returns -c
// when column c is numeric and its field is not a number, with that field in `bad`. Escaped
// fields are unescaped through `scratch`.  [-0, +0, m]
int64_t split_line(lua_State *L, const record_view &record, const field_rules &rules,
                   byte_buffer &scratch, bad_field *bad = nullptr);

// Stores prepared values as split_line stores fields (the texts are in `text`); a missing value is
// the one at rules.missing.  [-0, +0, m]
void push_values(lua_State *L, const prepared_value *values, size_t count, const char *text,
                 const field_rules &rules);

// Pushes the missing value at stack index `missing`, or 0 when it is 0.  [-0, +1, -]
void push_missing(lua_State *L, int missing);

// Writes "bad field 'TEXT'" and a newline to standard error, in one write.
void report_bad_field(const char *text, size_t len);

// Result of build_line: 0 on success, the 1-based index of an element that has no text form,
// that index with build_needs_quotes for a field that a dialect without quotes cannot write,
// or build_no_memory.
constexpr size_t build_no_memory = static_cast<size_t>(-1);
constexpr size_t build_needs_quotes = ~(static_cast<size_t>(-1) >> 1);

// How a line is written.
struct line_format {
    dialect format;  // separator, quote, escape and quoting (the line end is the caller's)
    bool exact;      // numbers as the shortest text that reads back the same, not as tostring
    int names = 0;   // stack index of a list of names: the row is keyed by them; 0: positions
    int missing = 0;       // stack index of the value written as a missing value, or 0
    const char *na = "";   // the text of a missing value (and of an absent key)
    size_t na_len = 0;
    char decimal = '.';    // the decimal point of numbers
    byte_buffer *spare = nullptr;  // room for a protected field; null: none is protected
};

// Joins the fields of the table at `index` into `out`: its elements 1..#t, or with `fmt.names`
// its values under those names (an absent one is an empty field), separated and quoted as `fmt`
// says. Numbers are written as tostring writes them in the C locale, or exactly, with the
// format's decimal point. A value equal to `fmt.missing`, and an absent key, is a missing value:
// `fmt.na`, never quoted for `quote_all`; with `fmt.missing`, an empty text and one equal to
// `fmt.na` are quoted, so that a reader tells them from a missing value. With `fmt.spare`, a
// text that a spreadsheet would take for a formula gets a leading "'". With
// `starts_output`, a line that would begin with a byte-order mark has its first field quoted, so
// that a reader keeps the mark.  [-0, +0, m]
size_t build_line(lua_State *L, int index, const line_format &fmt, byte_buffer &out,
                  bool starts_output = false);

// Raises the argument error for a bad build_line result.  [-0, +0, v]
[[noreturn]] void raise_build_error(lua_State *L, int arg, size_t status, int names = 0);

// Finds how the running interpreter's tostring rounds halfway cases; luaopen_csv calls it.
//  [-0, +0, m]
void detect_tostring_rounding(lua_State *L);

// Text of the number at `index` as tostring gives it in the C locale, or with `exact` the
// shortest that reads back as the same number, in `buf`.  [-0, +0, m]
const char *number_text(lua_State *L, int index, char (&buf)[number_text_size], size_t &len,
                        bool exact = false);

}  // namespace csv
