#include "../module/boundary.hpp"
#include "adapters.hpp"
#include "number.hpp"
#include "quote.hpp"
#include "scratch.hpp"

namespace csv {

const char *number_text(lua_State *L, int index, char (&buf)[32], size_t &len) {
    len = format_number(lua_tonumber(L, index), buf);
    if (len != 0) return buf;
    // inf and nan: whatever this Lua's tostring says, converted on a copy.
    lua_pushvalue(L, index);
    const char *s = lua_tolstring(L, -1, &len);
    len = len < sizeof buf ? len : sizeof buf - 1;
    std::memcpy(buf, s, len);
    lua_pop(L, 1);
    return buf;
}

size_t build_line(lua_State *L, int index, char sep, byte_buffer &out) {
    out.clear();
    size_t n = lua_objlen(L, index);
    for (size_t i = 1; i <= n; ++i) {
        lua_rawgeti(L, index, static_cast<int>(i));
        char buf[32];
        size_t len;
        const char *text;
        switch (lua_type(L, -1)) {
            case LUA_TSTRING: text = lua_tolstring(L, -1, &len); break;
            case LUA_TNUMBER: text = number_text(L, -1, buf, len); break;
            default: lua_pop(L, 1); return i;
        }
        bool ok = append_field(out, text, len, sep) && (i == n || out.push_back(sep));
        lua_pop(L, 1);
        if (!ok) return build_no_memory;
    }
    return 0;
}

void raise_build_error(lua_State *L, int arg, size_t status) {
    if (status == build_no_memory) raise_no_memory(L);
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
