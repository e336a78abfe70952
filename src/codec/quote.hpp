// The field quoter: the writing side of the dialect in scan.hpp.
#pragma once

#include <cstddef>

#include "buffer.hpp"

namespace csv {

// A field is quoted when it holds the separator, a double quote, CR or LF.
bool needs_quoting(const char *text, size_t len, char sep) noexcept;

// Appends the field to `out`, quoted and with its quotes doubled when it needs it.
bool append_field(byte_buffer &out, const char *text, size_t len, char sep) noexcept;

}  // namespace csv
