#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boundary.hpp"
#include "adapters.hpp"
#include "../codec/column_rule.hpp"
#include "../codec/number.hpp"
#include "../codec/scan.hpp"
#include "scratch.hpp"

namespace csv {

void report_bad_field(const char *text, size_t len) {
    static const char before[] = "bad field '", after[] = "'\n";
    const size_t total = sizeof before - 1 + len + sizeof after - 1;
    char local[512];
    char *line = total <= sizeof local ? local : static_cast<char *>(std::malloc(total));
    if (line == nullptr) {
        std::fprintf(stderr, "%s%.*s%s", before, static_cast<int>(len), text, after);
        return;
    }
    std::memcpy(line, before, sizeof before - 1);
    std::memcpy(line + sizeof before - 1, text, len);
    std::memcpy(line + sizeof before - 1 + len, after, sizeof after - 1);
    std::fwrite(line, 1, total, stderr);
    if (line != local) std::free(line);
}

void push_missing(lua_State *L, int missing) {
    if (missing == 0) push_whole_number(L, 0);
    else lua_pushvalue(L, missing);
}

namespace {

// The loop of split_line, compiled once for each combination of missing-value texts and keyed
// storage, so that a reader without them pays nothing for them; for the plain reader whose
// column flags cannot move during the call, which reads their address once; and once, as
// `general`, for readers with chosen columns or a decimal point other than '.'.
template <bool has_missing_texts, bool keyed, bool stable_flags, bool general>
[[gnu::flatten]] int64_t split_fields(lua_State *L, const record_view &record,
                                      const field_rules &rules, byte_buffer &scratch,
                                      bad_field *bad) {
    // Copies that the Lua code run by the pushes cannot reach, so that they can stay in registers.
    // The chosen columns never change once the reader is made.
    row_rules *const rows = rules.rows;
    growable<uint8_t> *const conv = rows != nullptr && rows->converting ? &rows->conv : nullptr;
    uint8_t *const fixed_flags = stable_flags && conv != nullptr ? conv->data : nullptr;
    const bool choosing = general && rows->chosen.size != 0;
    const size_t *const chosen = choosing ? rows->chosen.data : nullptr;
    const char decimal = general ? rows->decimal : '.';
    const size_t count = choosing ? rows->chosen.size : record.count;
    for (size_t j = 0; j < count; ++j) {
        const size_t i = choosing ? chosen[j] : j;  // the field that goes to position j + 1
        // A keyed field's name goes below its value, ready for the store.
        const bool by_name = keyed && j < rules.name_count;
        if (by_name) lua_rawgeti(L, rules.names, static_cast<int>(j + 1));
        if (choosing && i >= record.count) {
            // A short row has no such field; a record leaves its name to a field that is there.
            if (by_name) {
                lua_pop(L, 1);
                continue;
            }
            lua_pushnil(L);
        } else {
            const field_span &f = record.fields[i];
            size_t len;
            const char *text;
            if (f.kind == field_kind::plain) {
                text = record.data + f.begin;
                len = f.end - f.begin;
            } else {
                len = f.end - f.begin;
                if (!scratch.reserve(len)) raise_no_memory(L);
                text = scratch.data;
                if (f.kind == field_kind::with_escapes)
                    len = unescape_general(record.data + f.begin, len, *rules.format, scratch.data);
                else
                    len = unescape_field(record.data + f.begin, len,
                                         f.kind == field_kind::quoted_escaped,
                                         rules.format != nullptr ? rules.format->quote : '"',
                                         scratch.data);
            }
            // A quoted field is kept as it is when the reader takes only unquoted ones as missing.
            const bool kept = general && !rows->quoted_na &&
                              field_quoted(record.data, f, rules.format != nullptr ? *rules.format
                                                                                     : dialect());
            const bool is_missing =
                (has_missing_texts && !kept && rows->missing.contains(text, len)) ||
                (general && !kept && rules.format != nullptr &&
                 escaped_null(record.data, f, *rules.format));
            if (conv == nullptr) {
                if (is_missing) push_missing(L, rules.missing);
                else lua_pushlstring(L, text, len);
            } else {
                uint8_t &flags = stable_flags ? fixed_flags[i] : conv->data[i];
                field_conversion c = convert_field(flags, text, len, is_missing, decimal,
                                                   lua_has_integers, kept,
                                                   general && rows->big_as_text);
                switch (c.what) {
                    case field_value::text: lua_pushlstring(L, text, len); break;
                    case field_value::number:
                        push_read_number(L, c.number, c.integral, c.integer);
                        break;
                    case field_value::missing: push_missing(L, rules.missing); break;
                    case field_value::bad:
                        if (by_name) lua_pop(L, 1);
                        if (bad != nullptr) *bad = bad_field{text, len};
                        return -static_cast<int64_t>(i + 1);
                }
            }
        }
        if (by_name) lua_rawset(L, -3);
        else lua_rawseti(L, -2, static_cast<int>(j + 1));
    }
    return static_cast<int64_t>(count);
}

}  // namespace

int64_t split_line(lua_State *L, const record_view &record, const field_rules &rules,
                   byte_buffer &scratch, bad_field *bad) {
    const row_rules *rows = rules.rows;
    if (rows != nullptr && (rows->chosen.size != 0 || rows->decimal != '.' || !rows->quoted_na ||
                            rows->big_as_text ||
                            (rules.format != nullptr && rules.format->sequences)))
        return split_fields<true, true, false, true>(L, record, rules, scratch, bad);
    const bool has_missing_texts = rows != nullptr && rows->missing.ends.size != 0;
    const bool keyed = rules.name_count != 0;
    if (has_missing_texts) {
        return keyed ? split_fields<true, true, false, false>(L, record, rules, scratch, bad)
                     : split_fields<true, false, false, false>(L, record, rules, scratch, bad);
    }
    if (keyed) return split_fields<false, true, false, false>(L, record, rules, scratch, bad);
    return rules.flags_stable
               ? split_fields<false, false, true, false>(L, record, rules, scratch, bad)
               : split_fields<false, false, false, false>(L, record, rules, scratch, bad);
}

void push_values(lua_State *L, const prepared_value *values, size_t count, const char *text,
                 const field_rules &rules) {
    for (size_t i = 0; i < count; ++i) {
        const prepared_value &v = values[i];
        const bool by_name = i < rules.name_count;
        if (by_name && v.kind() == value_kind::absent) continue;  // as split_fields does
        if (by_name) lua_rawgeti(L, rules.names, static_cast<int>(i + 1));
        switch (v.kind()) {
            case value_kind::text: lua_pushlstring(L, text + v.begin, v.len()); break;
            case value_kind::number: lua_pushnumber(L, v.number); break;
            case value_kind::integer: push_whole_number(L, v.integer); break;
            case value_kind::missing: push_missing(L, rules.missing); break;
            case value_kind::absent: lua_pushnil(L); break;
        }
        if (by_name) lua_rawset(L, -3);
        else lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
}

int csv_parse(lua_State *L) {
    size_t len;
    const char *text = luaL_checklstring(L, 1, &len);
    codec_scratch *s = acquire_scratch(L);  // text, scratch
    s->fields.clear();
    scan_state state{};
    scan_status status = scan_record(text, len, ',', state, s->fields);
    if (status == scan_status::no_memory) raise_no_memory(L);
    if (status != scan_status::done) {
        release_scratch(L, s);
        return 0;  // the text ends inside a quoted field
    }
    lua_createtable(L, static_cast<int>(s->fields.size), 0);  // text, scratch, fields
    split_line(L, record_view{text, s->fields.data, s->fields.size},
               field_rules{nullptr, 0}, s->text);
    lua_insert(L, -2);  // text, fields, scratch
    release_scratch(L, s);
    return 1;
}

}  // namespace csv
