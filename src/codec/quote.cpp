/*
 * Tests the dialect for an escape byte once per call, then runs the header's loop compiled for
 * that case.
 */
#include "quote.hpp"

#include <cstdint>
#include <cstring>

#include "word_bytes.hpp"

namespace csv {

using quote_detail::append_field_with;
using quote_detail::needs_quoting_with;

bool needs_quoting(const char *text, size_t len, const dialect &d) noexcept {
    // Byte 0 counts as an escape; only a negative value means none.
    return d.escape >= 0 ? needs_quoting_with<true>(text, len, d)
                         : needs_quoting_with<false>(text, len, d);
}

bool starts_with_bom(const char *text, size_t len) noexcept {
    // The length test comes first so that memcmp stays within a shorter text.
    return len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0;
}

bool append_field(byte_buffer &out, const char *text, size_t len, const dialect &d,
                  bool force_quotes) noexcept {
    // A false result leaves `out.size` as it was.
    return d.escape >= 0 ? append_field_with<true>(out, text, len, d, force_quotes)
                         : append_field_with<false>(out, text, len, d, force_quotes);
}

}  // namespace csv
