// Field values prepared without Lua: what each field of a record becomes (its text, its number or
// the missing value) under a reader's column rule, laid out so that handing them to Lua is only
// pushing them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.hpp"
#include "dialect.hpp"
#include "row_rules.hpp"
#include "scan.hpp"

namespace csv {

enum class value_kind : uint8_t { text, number, integer, missing, absent };

// Sixteen bytes, so that the rows a reader thread hands over stay small.
struct prepared_value {
    union {
        size_t begin;     // text: where its bytes start in the prepared text
        double number;    // number
        int64_t integer;  // integer: its exact value (Lua 5.3 and later)
    };
    size_t len_and_kind;  // text: its length, times 8; plus the kind

    static constexpr size_t longest = static_cast<size_t>(-1) >> 3;
    value_kind kind() const noexcept { return static_cast<value_kind>(len_and_kind & 7); }
    size_t len() const noexcept { return len_and_kind >> 3; }
    void set(value_kind k, size_t len = 0) noexcept { len_and_kind = len << 3 | size_t(k); }
};

// Where the positions of a row's numbers and texts go, so that code building the row can store
// each kind in a loop of its own: the numbers' value indices from the front of `order`, the
// texts' from its back, `numbers` and `texts` of them. `mixed` when the row holds values of
// another kind (missing, absent, integer), which leaves `order` incomplete.
struct kind_groups {
    growable<uint32_t> *order;
    size_t numbers, texts;
    bool mixed;
};

// What prepare_values found.
struct prepared_result {
    enum { done, bad, no_memory } status;
    size_t bad_column;          // bad: the 0-based column whose field is not a number
    size_t bad_begin, bad_len;  // bad: that field's text in `text`
};

// Appends a value for each field of `record` (each chosen one, in order: `absent` where the row
// is too short for it) to `values`, and the texts (unescaped) to `text`,
// applying the column rule and updating the column flags as it goes. Stops at a field that is not
// a number in a numeric column, whose text it appends too.
// The column flags cover the record (check_width).
// With `groups`, the values' positions are grouped by kind there (`groups->order` empty before,
// the row narrower than 2^32 values), and each text value's `begin` counts from `record.data`
// instead: a plain field's text is read where it stands, an escaped one's where it is resolved in
// `text` (an offset that may wrap around, to be added to `record.data` modulo the pointer size).
prepared_result prepare_values(const record_view &record, row_rules &rules, const dialect &format,
                               growable<prepared_value> &values, byte_buffer &text,
                               kind_groups *groups = nullptr) noexcept;

}  // namespace csv
