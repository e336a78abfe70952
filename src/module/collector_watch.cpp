#include "collector_watch.hpp"

namespace csv {

namespace {

// The registry key of the watch table: {[1] = weak table holding the sentinel, [2] = the heap's
// size in KB when the sentinel was set}. No such table: nothing to watch.
const char watch_key = 0;

constexpr lua_Number growth_factor = 3;
constexpr lua_Number growth_minimum_kb = 8 * 1024;

// Puts a new sentinel in the weak table on top of the stack and notes the heap's size in the
// watch table below it.  [-0, +0, m]
void arm(lua_State *L, int heap_kb) {
    lua_newtable(L);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, heap_kb);
    lua_rawseti(L, -3, 2);
}

}  // namespace

void register_collector_watch(lua_State *L) {
#if LUA_VERSION_NUM == 501
    // LuaJIT, which serves the same module, has the fix.
    bool luajit = false;
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "jit");
        luajit = !lua_isnil(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (luajit) return;
    lua_pushlightuserdata(L, const_cast<char *>(&watch_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    if (registered) return;
    lua_pushlightuserdata(L, const_cast<char *>(&watch_key));
    lua_createtable(L, 2, 0);  // key, watch
    lua_createtable(L, 1, 0);  // key, watch, weak
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    arm(L, lua_gc(L, LUA_GCCOUNT, 0));
    lua_rawseti(L, -2, 1);              // key, watch
    lua_rawset(L, LUA_REGISTRYINDEX);
#else
    (void)L;
#endif
}

void watch_collector(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&watch_key));
    lua_rawget(L, LUA_REGISTRYINDEX);  // watch
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_rawgeti(L, -1, 1);  // watch, weak
    lua_rawgeti(L, -1, 1);  // watch, weak, sentinel
    bool cycle_passed = lua_isnil(L, -1);
    lua_pop(L, 1);
    int heap_kb = lua_gc(L, LUA_GCCOUNT, 0);
    if (!cycle_passed) {
        lua_rawgeti(L, -2, 2);
        lua_Number armed_kb = lua_tonumber(L, -1);
        lua_pop(L, 1);
        if (heap_kb < armed_kb * growth_factor || heap_kb < armed_kb + growth_minimum_kb) {
            lua_pop(L, 2);
            return;
        }
        // No cycle while the heap grew so much: the collector has stopped. One step starts a
        // cycle, and from there it paces itself.
        lua_gc(L, LUA_GCSTEP, 0);
    }
    arm(L, heap_kb);
    lua_pop(L, 2);
}

}  // namespace csv
