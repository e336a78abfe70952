// The names and bits that every layer shares: the registry names of the three types, and the
// conversion flags of a reader's columns.
#pragma once

#include <cstdint>

namespace csv {

constexpr const char *reader_type = "*CSV_RD";
constexpr const char *writer_type = "*CSV_WT";
constexpr const char *array_type = "*CSV_ARR";

// Per-column conversion flags of a reader.
constexpr uint8_t CONV_TRY = 0x01;      // still try to read this column's fields as numbers
constexpr uint8_t CONV_NUMERIC = 0x02;  // a field of this column has been read as a number

}  // namespace csv
