#include "handle_values.hpp"

namespace csv {

namespace {

// Pushes the handle's values table, or nil: the handle's user value when the calling method has
// the handle as its first argument or upvalue (the common case, without a look-up), else the
// registry's.  [-0, +1, -]
void push_values(lua_State *L, const csv_handle *h) {
    // A full userdata at that address is the handle (a light one could hold any address).
    if (lua_touserdata(L, 1) == h && lua_type(L, 1) == LUA_TUSERDATA) {
        push_user_value(L, 1);
    } else if (lua_touserdata(L, lua_upvalueindex(1)) == h &&
               lua_type(L, lua_upvalueindex(1)) == LUA_TUSERDATA) {
        push_user_value(L, lua_upvalueindex(1));
    } else {
        lua_pushlightuserdata(L, const_cast<csv_handle *>(h));
        lua_rawget(L, LUA_REGISTRYINDEX);
    }
}

}  // namespace

int push_values_table(lua_State *L, const csv_handle *h, int handle) {
    if (h->has_values) push_user_value(L, handle);
    else lua_pushnil(L);
    return lua_gettop(L);
}

void make_values(lua_State *L, csv_handle *h) {
    lua_createtable(L, slot_count, 0);  // handle, values
    lua_pushlightuserdata(L, h);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);  // a memory error here leaves the handle without values
    set_user_value(L, -2);
    h->has_values = true;
}

int keep_value(lua_State *L, csv_handle *h, value_slot slot) {
    if (!h->has_values) {
        lua_pop(L, 1);
        return LUA_NOREF;
    }
    push_values(L, h);  // value, values
    lua_insert(L, -2);
    lua_rawseti(L, -2, slot);  // a slot of the array part: no allocation
    lua_pop(L, 1);
    return slot;
}

void push_value(lua_State *L, const csv_handle *h, int ref) {
    if (ref == LUA_NOREF || !h->has_values) {
        lua_pushnil(L);
        return;
    }
    push_values(L, h);
    lua_rawgeti(L, -1, ref);
    lua_remove(L, -2);
}

void drop_value(lua_State *L, csv_handle *h, int &ref) {
    if (ref != LUA_NOREF && h->has_values) {
        push_values(L, h);
        lua_pushnil(L);
        lua_rawseti(L, -2, ref);
        lua_pop(L, 1);
    }
    ref = LUA_NOREF;
}

void free_values(lua_State *L, csv_handle *h) {
    if (!h->has_values) return;
    h->has_values = false;
    lua_pushlightuserdata(L, h);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);  // an existing key: no allocation
}

}  // namespace csv
