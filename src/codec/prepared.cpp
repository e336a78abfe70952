#include "prepared.hpp"

#include <cstdint>
#include <cstring>

namespace csv {

namespace {

// The loop of prepare_values, compiled for each combination of: `general`, for readers with
// missing-value texts, chosen columns or a decimal point other than '.' (the rest pay nothing for
// them), and `grouping`, with kind groups. Flattened, so that the number reader's fast paths are
// inlined.
template <bool general, bool grouping>
[[gnu::flatten]] prepared_result prepare_fields(const record_view &record, row_rules &rules,
                                                const dialect &format,
                                                growable<prepared_value> &values,
                                                byte_buffer &text, kind_groups *groups) noexcept {
    const missing_texts *missing = general && rules.missing.ends.size != 0 ? &rules.missing
                                                                           : nullptr;
    const size_t *chosen = general && rules.chosen.size != 0 ? rules.chosen.data : nullptr;
    const char decimal = general ? rules.decimal : '.';
    const size_t count = rules.delivered(record.count);
    const field_span *fields = record.fields;
    const char *data = record.data;
    // A field's text is never longer than its span: the record's length is room for all, or the
    // spans of the chosen columns (a column may be chosen twice).
    size_t room = record.count != 0 ? fields[record.count - 1].end : 0;
    if (chosen != nullptr) {
        room = 0;
        for (size_t j = 0; j < count; ++j)
            if (chosen[j] < record.count) room += fields[chosen[j]].end - fields[chosen[j]].begin;
    }
    if (!values.reserve(values.size + count) || !text.reserve(text.size + room))
        return {prepared_result::no_memory, 0, 0, 0};
    uint32_t *order = nullptr;
    size_t numbers = 0, texts = 0;
    bool mixed = false;
    if (grouping) {
        if (!groups->order->reserve(count)) return {prepared_result::no_memory, 0, 0, 0};
        order = groups->order->data;
    }
    // Where texts are counted from: `text`, or with groups the record (modulo the pointer size).
    const uintptr_t origin = reinterpret_cast<uintptr_t>(grouping ? data : text.data);
    uint8_t *const flags = rules.converting ? rules.conv.data : nullptr;
    const bool integers = rules.integers;
    prepared_value *const out = values.data + values.size;
    char *const base = text.data;
    size_t used = text.size;
    for (size_t j = 0; j < count; ++j) {
        const size_t i = chosen != nullptr ? chosen[j] : j;
        prepared_value &v = out[j];
        if (general && i >= record.count) {
            v.set(value_kind::absent);
            mixed = true;
            continue;
        }
        const field_span &f = fields[i];
        // A value keeps its length in all but three bits (512 MB on a 32-bit system).
        if (f.end - f.begin > prepared_value::longest) return {prepared_result::no_memory, 0, 0, 0};
        // An escaped field is resolved into `text`; a plain one is read where it stands, and
        // copied there only when it stays a text (without groups) or is a bad field.
        size_t len;
        char *const at = base + used;
        const char *resolved = field_text(data, f, format, at, len);
        const bool kept = general && !rules.quoted_na && field_quoted(data, f, format);
        const bool is_missing = (missing != nullptr && !kept && missing->contains(resolved, len)) ||
                                (general && !kept && escaped_null(data, f, format));
        field_value what = is_missing ? field_value::missing : field_value::text;
        if (flags != nullptr) {
            field_conversion c =
                convert_field(flags[i], resolved, len, is_missing, decimal, integers, kept,
                              general && rules.big_as_text);
            what = c.what;
            if (c.integral) {
                v.integer = c.integer;
                v.set(value_kind::integer);
                mixed = true;
                continue;
            }
            if (what == field_value::number) {
                v.number = c.number;
                v.set(value_kind::number);
                if (grouping) order[numbers++] = static_cast<uint32_t>(j);
                continue;
            }
        }
        if (what == field_value::missing) {
            v.set(value_kind::missing);
            mixed = true;
            continue;
        }
        if (what == field_value::bad) {
            if (resolved != at && len != 0) std::memcpy(at, resolved, len);
            values.size += j;
            text.size = used + len;
            return {prepared_result::bad, i, used, len};
        }
        if (!grouping && resolved != at && len != 0) std::memcpy(at, resolved, len);
        if (!grouping || resolved == at) used += len;  // the text stays in `text`
        v.begin = reinterpret_cast<uintptr_t>(grouping ? resolved : at) - origin;
        v.set(value_kind::text, len);
        if (grouping) order[count - 1 - texts++] = static_cast<uint32_t>(j);
    }
    if (grouping) {
        groups->order->size = count;
        groups->numbers = numbers;
        groups->texts = texts;
        groups->mixed = mixed;
    }
    values.size += count;
    text.size = used;
    return {prepared_result::done, 0, 0, 0};
}

}  // namespace

prepared_result prepare_values(const record_view &record, row_rules &rules, const dialect &format,
                               growable<prepared_value> &values, byte_buffer &text,
                               kind_groups *groups) noexcept {
    const bool general = rules.missing.ends.size != 0 || rules.chosen.size != 0 ||
                         rules.decimal != '.' || !rules.quoted_na || rules.big_as_text ||
                         format.sequences;
    if (groups != nullptr) {
        return general ? prepare_fields<true, true>(record, rules, format, values, text, groups)
                       : prepare_fields<false, true>(record, rules, format, values, text, groups);
    }
    return general ? prepare_fields<true, false>(record, rules, format, values, text, nullptr)
                   : prepare_fields<false, false>(record, rules, format, values, text, nullptr);
}

}  // namespace csv
