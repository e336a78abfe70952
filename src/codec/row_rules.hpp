// The rules that make a scanned record a row, without Lua: the width every row must have, the
// column flags, the missing-value texts and how numbers are read. One record, kept by the reader
// and copied by its reader thread, so that both make rows by the same two steps: check_width for
// the record, then convert_field for each field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.hpp"
#include "column_rule.hpp"
#include "missing_texts.hpp"
#include "number.hpp"

namespace csv {

struct row_rules {
    growable<uint8_t> conv;         // one flag byte per column, for a converting reader
    growable<size_t> text_columns;  // 1-based columns a converting reader keeps as text
    missing_texts missing;          // texts taken for a missing value
    growable<size_t> chosen;        // the 0-based columns delivered, in order; none: all
    int64_t ncols;                  // the width every row must have; 0 until the first row
    bool converting;                // numeric columns are read as numbers
    bool ragged;                    // rows of any width
    bool integers;                  // integral numbers as integers too (Lua 5.3 and later)
    bool big_as_text = false;       // an integer beyond what a number holds exactly is its text
    bool quoted_na = true;          // a quoted field may be a missing value (empty, or an `na`
                                    // text); false: only an unquoted one is
    char decimal;                   // the decimal point of numbers

    void release() noexcept {
        conv.release();
        text_columns.release();
        missing.release();
        chosen.release();
    }

    // How many values a row of `count` fields delivers.
    size_t delivered(size_t count) const noexcept { return chosen.size != 0 ? chosen.size : count; }
};

enum class width_check { fits, too_wide, wrong_width, no_memory };

// Checks a record of `count` fields against the rows' width (the first row fixes it when no
// header did) and, for a converting reader, makes the column flags cover it.
inline width_check check_width(row_rules &r, size_t count, size_t widest) noexcept {
    if (count > widest) return width_check::too_wide;
    if (r.ncols == 0) r.ncols = static_cast<int64_t>(count);
    if (count != static_cast<size_t>(r.ncols) && !r.ragged) return width_check::wrong_width;
    if (r.converting && !cover_columns(r.conv, r.text_columns, count))
        return width_check::no_memory;
    return width_check::fits;
}

// What a field becomes.
struct field_conversion {
    field_value what;
    bool integral;    // number: it is an integer, `integer` (only when the rules ask for them)
    double number;
    int64_t integer;
};

// The value of a field of a column with `flags` (updated): the column rule of classify_field,
// numbers read with `decimal` as their point, integral ones as integers too with `integers`
// (the rules' own, passed by the caller so that a constant one costs nothing).
// A `kept` field (quoted, of a reader whose quoted fields are never missing) is never missing for
// being empty.
// With `big_as_text`, an integer that a number cannot hold exactly is delivered as its text, the
// column still numeric.
inline field_conversion convert_field(uint8_t &flags, const char *text, size_t len,
                                      bool is_missing, char decimal, bool integers,
                                      bool kept = false, bool big_as_text = false) noexcept {
    field_conversion c{field_value::text, false, 0, 0};
    bool is_number = false;
    if (!is_missing && (flags & CONV_TRY)) {
        // With integers, an integer literal is read once: its double is its conversion, rounded
        // once as strtod rounds the same digits.
        if (integers && read_integer(text, len, c.integer)) {
            is_number = c.integral = true;
            c.number = static_cast<double>(c.integer);
        } else {
            is_number = read_number_as(text, len, decimal, c.number);
        }
    }
    c.what = classify_field(flags, is_missing, is_number, len == 0 && !kept);
    if (big_as_text && c.what == field_value::number && integer_beyond_numbers(text, len, integers))
        c.what = field_value::text;
    c.integral = c.integral && c.what == field_value::number;
    return c;
}

}  // namespace csv
