#include <cstring>

#include "../codec/adapters.hpp"
#include "../module/csv.hpp"

namespace csv {

// copy(t): a plain table holding t[1..#t].
int array_copy(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int n = static_cast<int>(lua_objlen(L, 1));
    lua_createtable(L, n, 0);
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, 1, i);
        lua_rawseti(L, -2, i);
    }
    return 1;
}

// index(t, name): the key of the first value whose text is `name`, or -1. Values that are
// neither strings nor numbers never match.
int array_index(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t name_len;
    const char *name = luaL_checklstring(L, 2, &name_len);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {  // key, value
        char buf[number_text_size];
        size_t len = 0;
        const char *text = nullptr;
        switch (lua_type(L, -1)) {
            case LUA_TSTRING: text = lua_tolstring(L, -1, &len); break;
            case LUA_TNUMBER: text = number_text(L, -1, buf, len); break;
            default: break;
        }
        if (text != nullptr && len == name_len && std::memcmp(text, name, len) == 0) {
            lua_pushinteger(L, lua_tointeger(L, -2));
            return 1;
        }
        lua_pop(L, 1);
    }
    lua_pushinteger(L, -1);
    return 1;
}

}  // namespace csv
