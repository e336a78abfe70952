/*
 * Turns a Lua array of strings and numbers into one separated line, without a line end.
 * csv_convert checks its arguments, borrows a scratch buffer, has build_line fill it field by
 * field and pushes the bytes as a Lua string. build_line reports failure through its return value,
 * so the scratch can be released before raise_build_error leaves by a Lua error.
 */
#include "../module/boundary.hpp"
#include "adapters.hpp"
#include "number.hpp"
#include "quote.hpp"
#include "scratch.hpp"

namespace csv {

namespace {

bool looks_integral(const char *text, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (text[i] != '-' && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

}  // namespace

const char *number_text(lua_State *L, int index, char (&buf)[number_text_size], size_t &len) {
    int64_t integer;
    if (integer_value(L, index, integer)) {
        len = format_integer(integer, buf);
        return buf;
    }
    len = format_number(lua_tonumber(L, index), buf);
    if (len != 0) {
        // Where Lua has integers, tostring marks a float that looks integral: 1.0, -0.0, 1e+15.
        if (lua_has_integers && looks_integral(buf, len)) {
            // The text 3 becomes 3.0, while 2.5 fails looks_integral at its point and stays as it
            // is.
            buf[len++] = '.';
            buf[len++] = '0';
        }
        return buf;
    }
    // inf and nan: whatever this Lua's tostring says, converted on a copy.
    lua_pushvalue(L, index);
    const char *s = lua_tolstring(L, -1, &len);
    len = len < sizeof buf ? len : sizeof buf - 1;
    std::memcpy(buf, s, len);
    lua_pop(L, 1);
    return buf;
}

size_t build_line(lua_State *L, int index, char sep, byte_buffer &out, bool starts_output) {
    out.clear();
    // An empty table skips the loop and gives an empty line with status 0.
    size_t n = lua_objlen(L, index);
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i));
        char buf[number_text_size];
        size_t len;
        const char *text;
        switch (lua_type(L, -1)) {
            case LUA_TSTRING: text = lua_tolstring(L, -1, &len); break;
            case LUA_TNUMBER: text = number_text(L, -1, buf, len); break;
            // Indices start at 1, which leaves 0 to mean success: a boolean at index 3 returns 3.
            default: lua_pop(L, 1); return i;
        }
        bool force_quotes = starts_output && i == 1 && starts_with_bom(text, len);
        bool ok = append_field(out, text, len, sep, force_quotes) && (i == n || out.push_back(sep));
        // Popped only after the append, because text may point into the string this stack slot
        // keeps alive.
        lua_pop(L, 1);
        if (!ok) return build_no_memory;
    }
    return 0;
}

void raise_build_error(lua_State *L, int arg, size_t status) {
    if (status == build_no_memory) raise_no_memory(L);
    // Here status is the failing index, so the value is fetched again for its type name.
    lua_rawgeti(L, arg, static_cast<int>(status));
    message m = format_message("string or number expected at index %zu, got %s", status,
                               luaL_typename(L, -1));
    luaL_argerror(L, arg, m.text);
    __builtin_unreachable();
}

int csv_convert(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    char sep = check_separator(L, 2);
    codec_scratch *s = acquire_scratch(L);
    size_t status = build_line(L, 1, sep, s->text);
    if (status != 0) {
        release_scratch(s);
        raise_build_error(L, 1, status);
    }
    lua_pushlstring(L, s->text.data, s->text.size);
    release_scratch(s);
    return 1;
}

}  // namespace csv
