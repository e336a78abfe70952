#include "handle_values.hpp"

namespace csv {

namespace {

// The registry key of the table from each handle's address to its values table.
const char values_key = 0;

// Pushes the table of every handle's values.  [-0, +1, -]
void push_all_values(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&values_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
}

// Pushes the handle's values table, or nil.  [-0, +1, -]
void push_values(lua_State *L, const csv_handle *h) {
    push_all_values(L);
    lua_pushlightuserdata(L, const_cast<csv_handle *>(h));
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

}  // namespace

void register_handle_values(lua_State *L) {
    push_all_values(L);
    bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (exists) return;
    lua_pushlightuserdata(L, const_cast<char *>(&values_key));
    lua_newtable(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void make_values(lua_State *L, csv_handle *h) {
    push_all_values(L);
    lua_pushlightuserdata(L, h);
    lua_createtable(L, slot_count, 0);
    lua_rawset(L, -3);  // a memory error here leaves the handle without values: it has none
    lua_pop(L, 1);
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
    push_all_values(L);
    lua_pushlightuserdata(L, h);
    lua_pushnil(L);
    lua_rawset(L, -3);  // an existing key: no allocation
    lua_pop(L, 1);
}

}  // namespace csv
