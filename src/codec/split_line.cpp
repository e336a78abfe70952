/*
 * Turns the field spans of one scanned record into the values of a Lua table, unescaping fields
 * where needed and, when given per-column flags, converting them to numbers. The flags carry what
 * earlier records decided about a column on to later ones. csv_parse scans a single string and
 * splits it without flags, so its fields all stay text.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../module/boundary.hpp"
#include "../module/types.hpp"
#include "adapters.hpp"
#include "number.hpp"
#include "scan.hpp"
#include "scratch.hpp"

namespace csv {

namespace {

// "bad field 'TEXT'" and a newline on standard error, in one write.
void report_bad_field(const char *text, size_t len) {
    static const char before[] = "bad field '", after[] = "'\n";
    // Each sizeof counts a terminating zero, hence the two subtractions: "abc" takes 11 + 3 + 2 =
    // 16 bytes, and texts up to 499 bytes fit `local`.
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

}  // namespace

// Expects the table to fill on top of the stack.
int64_t split_line(lua_State *L, const record_view &record, uint8_t *conv, byte_buffer &scratch,
                   const uint64_t *fills, uint64_t fill) {
    for (size_t i = 0; i < record.count; ++i) {
        const field_span &f = record.fields[i];
        const char *text = record.data + f.begin;
        size_t len = f.end - f.begin;
        if (f.kind != field_kind::plain) {
            // The buffer is reused by each field that is not plain; lua_pushlstring copies the
            // text before the next one overwrites it.
            if (!scratch.reserve(len)) raise_no_memory(L);
            len = unescape_field(text, len, f.kind == field_kind::quoted_escaped, scratch.data);
            text = scratch.data;
        }
        double value;
        if (conv == nullptr || !(conv[i] & CONV_TRY)) {
            lua_pushlstring(L, text, len);
        } else if (read_number(text, len, value)) {
            conv[i] |= CONV_NUMERIC;
            int64_t integer = 0;
            bool integral = lua_has_integers && read_integer(text, len, integer);
            push_read_number(L, value, integral, integer);
        } else if (!(conv[i] & CONV_NUMERIC)) {
            // Clearing CONV_TRY too keeps later records from trying this column again.
            conv[i] = 0;  // a text column from now on
            lua_pushlstring(L, text, len);
        } else if (len == 0) {
            push_read_number(L, 0, true, 0);
        } else {
            report_bad_field(text, len);
            // Counted from 1, so a bad third field gives -3 and a bad first field -1, never 0.
            return -static_cast<int64_t>(i + 1);
        }
        lua_rawseti(L, -2, static_cast<int>(i + 1));
        // Checked after the field's Lua calls, before the next field's text is read.
        if (fills != nullptr && *fills != fill) return split_interrupted;
    }
    return static_cast<int64_t>(record.count);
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
    split_line(L, record_view{text, s->fields.data, s->fields.size}, nullptr, s->text);
    // Puts the scratch back on top, where the early return also has it at release.
    lua_insert(L, -2);  // text, fields, scratch
    release_scratch(L, s);
    return 1;
}

}  // namespace csv
