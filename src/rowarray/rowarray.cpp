#include <climits>
#include <limits>
#include <cmath>
#include <cstring>

#include "../module/adapters.hpp"
#include "../module/csv.hpp"

namespace csv {

namespace {

// Whether the text of the value on top of the stack is `name`. Values that are neither strings
// nor numbers have no text.  [-0, +0, m]
bool text_is(lua_State *L, const char *name, size_t name_len) {
    char buf[number_text_size];
    size_t len = 0;
    const char *text;
    switch (lua_type(L, -1)) {
        case LUA_TSTRING: text = lua_tolstring(L, -1, &len); break;
        case LUA_TNUMBER: text = number_text(L, -1, buf, len); break;
        default: return false;
    }
    return len == name_len && std::memcmp(text, name, len) == 0;
}

// The key at `index` as a position: a number with an integral value of at least 1.
bool position_of(lua_State *L, int index, lua_Number &out) {
    if (lua_type(L, index) != LUA_TNUMBER) return false;
    lua_Number k = lua_tonumber(L, index);
    if (!(k >= 1) || !std::isfinite(k) || std::floor(k) != k) return false;
    out = k;
    return true;
}

}  // namespace

// copy(t): a plain table holding t[1..#t].
int array_copy(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t n = lua_objlen(L, 1);
    if (n <= static_cast<size_t>(INT_MAX)) {
        lua_createtable(L, static_cast<int>(n), 0);
        for (int i = 1; i <= static_cast<int>(n); ++i) {
            lua_rawgeti(L, 1, i);
            lua_rawseti(L, -2, i);
        }
        return 1;
    }
    // A border beyond what an int counts (Lua 5.3 and later): such a table is sparse, so its
    // keys in 1..n are copied as the traversal finds them.
    lua_createtable(L, 0, 0);
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {  // copy, key, value
        lua_Number k;
        if (position_of(L, -2, k) && k <= static_cast<lua_Number>(n)) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);  // copy, key, key, value
            lua_rawset(L, -4);
        } else {
            lua_pop(L, 1);
        }
    }
    return 1;
}

// index(t, name): the lowest position whose value's text is `name`, or -1.
int array_index(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    size_t name_len;
    const char *name = luaL_checklstring(L, 2, &name_len);
    size_t n = lua_objlen(L, 1);
    size_t dense = n < static_cast<size_t>(INT_MAX) ? n : static_cast<size_t>(INT_MAX);
    for (size_t i = 1; i <= dense; ++i) {
        lua_rawgeti(L, 1, static_cast<int>(i));
        bool found = text_is(L, name, name_len);
        lua_pop(L, 1);
        if (found) {
            lua_pushinteger(L, static_cast<lua_Integer>(i));
            return 1;
        }
    }
    // Positions beyond the border: the lowest that matches.
    bool found = false;
    lua_Number best = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {  // key, value
        lua_Number k;
        if (position_of(L, -2, k) && k > static_cast<lua_Number>(dense) && (!found || k < best) &&
            text_is(L, name, name_len)) {
            found = true;
            best = k;
        }
        lua_pop(L, 1);
    }
    if (!found) {
        lua_pushinteger(L, -1);
    } else if (best <= 9007199254740992.0 &&
               best <= static_cast<lua_Number>(std::numeric_limits<lua_Integer>::max())) {
        lua_pushinteger(L, static_cast<lua_Integer>(best));
    } else {
        lua_pushnumber(L, best);
    }
    return 1;
}

}  // namespace csv
