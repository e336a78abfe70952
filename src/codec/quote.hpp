// The field quoter: the writing side of the dialect in scan.hpp.
#pragma once

#include <cstddef>

#include "buffer.hpp"

namespace csv {

// A field is quoted when it holds the separator, a double quote, CR or LF.
bool needs_quoting(const char *text, size_t len, char sep) noexcept;

// Appends the field to `out`, quoted and with its quotes doubled when it needs it or when
// `force_quotes`.
bool append_field(byte_buffer &out, const char *text, size_t len, char sep,
                  bool force_quotes = false) noexcept;

// True when the text starts with a UTF-8 byte-order mark, which a reader drops at the very
// start of its input: a first field that starts the output with one must be quoted.
bool starts_with_bom(const char *text, size_t len) noexcept;

}  // namespace csv
