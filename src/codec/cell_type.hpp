// What kind of value a field's text is, as the sniffer counts them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace csv {

enum class cell_type : uint8_t {
    empty,    // nothing but spaces
    missing,  // NA, N/A, null, NaN, None, -, ?
    number,   // integers and decimals, with grouping, exponent, sign, currency or percent
    date,     // dates, times and both
    boolean,  // true, false, yes, no (any case)
    text,     // words, URLs and e-mail addresses
    unknown,  // anything else: a sign of a wrong separator or quote
};

struct cell_kind {
    cell_type type;
    char point;  // a number's decimal point ('.' or ','), or 0
};

// The kind of `text`. A decimal comma is taken only with `comma_point` (the separator is not a
// comma); a comma is otherwise a grouping of thousands or no number.
cell_kind classify_cell(const char *text, size_t len, bool comma_point) noexcept;

// Whether a field of this type is a value that a header's names are not: a number, date or
// boolean.
constexpr bool is_value(cell_type t) noexcept {
    return t == cell_type::number || t == cell_type::date || t == cell_type::boolean;
}

}  // namespace csv
