#include "prepared.hpp"

#include "column_rule.hpp"
#include "number.hpp"

namespace csv {

prepared_result prepare_values(const record_view &record, const value_rules &rules,
                               growable<prepared_value> &values, byte_buffer &text) noexcept {
    const size_t count = record.count;
    if (!values.reserve(values.size + count)) return {prepared_result::no_memory, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        const field_span &f = record.fields[i];
        size_t len = f.end - f.begin;
        // A value keeps its length in all but two bits (a gigabyte on a 32-bit system).
        if (len > static_cast<size_t>(-1) >> 2) return {prepared_result::no_memory, 0, 0, 0};
        // The field's text goes to `text` first: numbers are read from it there, and a text value
        // or a bad field keeps it; a number gives the room back.
        const size_t begin = text.size;
        if (!text.reserve(begin + len)) return {prepared_result::no_memory, 0, 0, 0};
        char *out = text.data + begin;
        if (f.kind == field_kind::plain) {
            if (len != 0) std::memcpy(out, record.data + f.begin, len);
        } else {
            len = unescape_field(record.data + f.begin, len, f.kind == field_kind::quoted_escaped,
                                 rules.quote, out);
        }
        prepared_value &v = values.data[values.size];
        v.begin = begin;
        v.set(value_kind::text, len);
        const bool is_missing = rules.missing != nullptr && rules.missing->contains(out, len);
        field_value what = is_missing ? field_value::missing : field_value::text;
        if (rules.conv != nullptr) {
            uint8_t &flags = rules.conv[i];
            double number = 0;
            bool is_number = !is_missing && (flags & CONV_TRY) && read_number(out, len, number);
            what = classify_field(flags, is_missing, is_number, len == 0);
            if (what == field_value::number) {
                int64_t integer;
                if (rules.integers && read_integer(out, len, integer)) {
                    v.integer = integer;
                    v.set(value_kind::integer);
                } else {
                    v.number = number;
                    v.set(value_kind::number);
                }
            }
        }
        switch (what) {
            case field_value::text: text.size = begin + len; break;
            case field_value::number: break;
            case field_value::missing: v.set(value_kind::missing); break;
            case field_value::bad:
                text.size = begin + len;
                return {prepared_result::bad, i, begin, len};
        }
        ++values.size;
    }
    return {prepared_result::done, 0, 0, 0};
}

}  // namespace csv
