// The registry names of the three types, which every layer shares.
#pragma once

namespace csv {

constexpr const char *reader_type = "*CSV_RD";
constexpr const char *writer_type = "*CSV_WT";
constexpr const char *array_type = "*CSV_ARR";

}  // namespace csv
