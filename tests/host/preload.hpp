// For programs that embed Lua with the module linked in: `require "csv"` then finds it through
// package.preload.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
int luaopen_csv(lua_State *L);
}

// [-0, +0, m]
inline void preload_csv(lua_State *L) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    lua_pushcfunction(L, luaopen_csv);
    lua_setfield(L, -2, "csv");
    lua_pop(L, 2);
}
