// The field quoter: the writing side of the dialect in scan.hpp.
#pragma once

#include <cstddef>

#include "buffer.hpp"
#include "dialect.hpp"

namespace csv {

// A field is quoted when it holds the separator, the quote, CR, LF or the escape byte.
bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept;

// Appends the field to `out`, quoted and with its quotes doubled (or, with an escape byte, its
// quotes and escapes escaped) when it needs it or when `force_quotes`. A dialect without quotes appends the text as it stands: the caller checks
// needs_quoting first.
bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes = false) noexcept;

// True when the text starts with a UTF-8 byte-order mark, which a reader drops at the very
// start of its input: a first field that starts the output with one must be quoted.
bool starts_with_bom(const char *text, size_t len) noexcept;

}  // namespace csv
