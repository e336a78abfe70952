#include "prepared.hpp"

#include <cstring>

namespace csv {

prepared_result prepare_values(const record_view &record, row_rules &rules, const dialect &format,
                               growable<prepared_value> &values, byte_buffer &text) noexcept {
    const missing_texts *missing = rules.missing.ends.size != 0 ? &rules.missing : nullptr;
    const size_t count = rules.delivered(record.count);
    const bool choosing = rules.chosen.size != 0;
    if (!values.reserve(values.size + count)) return {prepared_result::no_memory, 0, 0, 0};
    for (size_t j = 0; j < count; ++j) {
        const size_t i = choosing ? rules.chosen.data[j] : j;
        if (i >= record.count) {
            values.data[values.size++].set(value_kind::absent);
            continue;
        }
        const field_span &f = record.fields[i];
        size_t len = f.end - f.begin;
        // A value keeps its length in all but three bits (512 MB on a 32-bit system).
        if (len > prepared_value::longest) return {prepared_result::no_memory, 0, 0, 0};
        // The field's text goes to `text` first: numbers are read from it there, and a text value
        // or a bad field keeps it; a number gives the room back.
        const size_t begin = text.size;
        if (!text.reserve(begin + len)) return {prepared_result::no_memory, 0, 0, 0};
        char *out = text.data + begin;
        const char *resolved = field_text(record.data, f, format, out, len);
        if (resolved != out && len != 0) std::memcpy(out, resolved, len);
        prepared_value &v = values.data[values.size];
        v.begin = begin;
        v.set(value_kind::text, len);
        const bool is_missing = missing != nullptr && missing->contains(out, len);
        field_value what = is_missing ? field_value::missing : field_value::text;
        if (rules.converting) {
            field_conversion c = convert_field(rules.conv.data[i], out, len, is_missing,
                                               rules.decimal, rules.integers);
            what = c.what;
            if (c.integral) {
                v.integer = c.integer;
                v.set(value_kind::integer);
            } else if (what == field_value::number) {
                v.number = c.number;
                v.set(value_kind::number);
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
