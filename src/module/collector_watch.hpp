// Keeps PUC Lua 5.1's collector from stopping for good in a long run of reads and writes.
//
// Lua 5.1.5 halves its string table and its concatenation buffer at the end of each sweep and
// takes what that frees from its estimate of the live heap; when those grew after the cycle's
// atomic step (a large `..`, a large read("*a"), many new strings), the estimate, which never
// counted the growth, wraps around, the next cycle's threshold becomes astronomical, and nothing
// is ever collected again. Programs then grow without bound, whatever they do.
//
// So, every so many calls, a reader or writer looks whether a collection cycle has passed since it
// last looked (a sentinel in a weak table is cleared by each one): when none has while the heap
// grew threefold, and by 8 MB, it runs one collector step, which starts a cycle and the collector
// paces itself again. LuaJIT's and later Luas' collectors have no such fault: there it does
// nothing.
#pragma once

#include "compat.hpp"

namespace csv {

// Calls between two looks.
constexpr unsigned collector_watch_interval = 1024;

// Registers the watch when the interpreter needs it; luaopen_csv calls it.  [-0, +0, m]
void register_collector_watch(lua_State *L);

// Looks, and steps the collector when it has stopped. Allocates, so Lua code may run: call it
// before a call checks its handle.  [-0, +0, m]
void watch_collector(lua_State *L);

// Counts a call on a handle, looking every collector_watch_interval calls.  [-0, +0, m]
inline void count_call_for_watch(lua_State *L, unsigned &calls) {
#if LUA_VERSION_NUM == 501
    if (++calls >= collector_watch_interval) {
        calls = 0;
        watch_collector(L);
    }
#else
    (void)L;
    (void)calls;
#endif
}

}  // namespace csv
