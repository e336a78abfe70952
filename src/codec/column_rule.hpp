// The column-typing rule of a converting reader, without Lua: what a field becomes, given its
// column's flags and what its text is.
#pragma once

#include <cstdint>
#include <cstring>

#include "buffer.hpp"

namespace csv {

// Per-column conversion flags of a reader.
constexpr uint8_t CONV_TRY = 0x01;      // still try to read this column's fields as numbers
constexpr uint8_t CONV_NUMERIC = 0x02;  // a field of this column has been read as a number

enum class field_value {
    text,     // the field's text, as a string
    number,   // the number its text reads as
    missing,  // the missing value (a missing-value text, or an empty field of a numeric column)
    bad,      // not a number in a numeric column: the row fails
};

// Each column starts out converting (CONV_TRY). A missing-value text never decides a column's
// type. A column whose first other field is not a number becomes a text column for good; once it
// has held a number, an empty field is missing and any other non-number is bad. Updates `flags`.
inline field_value classify_field(uint8_t &flags, bool is_missing_text, bool is_number,
                                  bool is_empty) noexcept {
    if (is_missing_text) return field_value::missing;
    if (!(flags & CONV_TRY)) return field_value::text;
    if (is_number) {
        flags |= CONV_NUMERIC;
        return field_value::number;
    }
    if (!(flags & CONV_NUMERIC)) {
        flags = 0;
        return field_value::text;
    }
    return is_empty ? field_value::missing : field_value::bad;
}

// Types decided from the first rows (`infer`): each column that still converts notes whether its
// fields (neither missing nor empty) read as numbers, and is then decided from what it saw: text
// if any was not a number, numeric if all were, undecided (the rule above) if it saw none.
constexpr uint8_t CONV_SAW_NUMBER = 0x04, CONV_SAW_TEXT = 0x08;

inline void note_sample(uint8_t &flags, bool is_number) noexcept {
    if (flags & CONV_TRY) flags |= is_number ? CONV_SAW_NUMBER : CONV_SAW_TEXT;
}

inline void decide_from_samples(uint8_t &flags) noexcept {
    if (!(flags & CONV_TRY)) return;
    if (flags & CONV_SAW_TEXT) flags = 0;
    else if (flags & CONV_SAW_NUMBER) flags = CONV_TRY | CONV_NUMERIC;
    else flags = CONV_TRY;
}

// Makes the flag bytes cover `n` columns: new ones convert (CONV_TRY) unless they are among the
// 1-based `text_columns`. Only ever grows, keeping what the columns have learnt.
inline bool cover_columns(growable<uint8_t> &conv, const growable<size_t> &text_columns,
                          size_t n) noexcept {
    size_t old = conv.size;
    if (n <= old) return true;
    if (!conv.reserve(n)) return false;
    std::memset(conv.data + old, CONV_TRY, n - old);
    for (size_t i = 0; i < text_columns.size; ++i) {
        size_t column = text_columns.data[i];
        if (column > old && column <= n) conv.data[column - 1] = 0;
    }
    conv.size = n;
    return true;
}

}  // namespace csv
