// A scanned field's text, unescaped: what the reader would hand to Lua. Shared by the unit tests
// and the scan fuzzer.
#pragma once

#include <string>
#include <vector>

#include "../../src/codec/quote.hpp"
#include "../../src/codec/scan.hpp"

namespace csv_test {

inline std::string field_text(const char *data, const csv::field_span &f, const csv::dialect &d) {
    std::string text(data + f.begin, f.end - f.begin);
    size_t len;
    const char *value = csv::field_text(data, f, d, &text[0], len);
    return std::string(value, len);
}

inline std::string field_text(const char *data, const csv::field_span &f, char quote = '"') {
    return field_text(data, f, csv::dialect(',', quote));
}

inline std::vector<std::string> field_texts(const char *data, const csv::field_span *fields,
                                            size_t count) {
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) out.push_back(field_text(data, fields[i]));
    return out;
}

}  // namespace csv_test
