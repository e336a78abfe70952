// A Lua 5.1 interpreter with the csv module built in, for running the test suite and scripts
// under the sanitizers (the stock interpreter is not instrumented).
//
//   csv_host script.lua [args...]
//
// `require "csv"` finds the built-in module through package.preload. The global function
// csv_host_fail_after(bytes) makes the Lua allocator fail once `bytes` more bytes have been
// allocated (nil lifts the limit), so that tests can reach the out-of-memory paths. The thread
// sanitizer's host sets the global csv_host_thread_sanitizer: it loses track of its call stack
// when Lua's errors jump over instrumented frames, so tests that raise by the thousand skip it.
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lualib.h>
}

#include "preload.hpp"

namespace {

struct allocation_budget {
    bool limited;
    size_t remaining;
};

allocation_budget budget{false, 0};

void *limited_alloc(void *, void *ptr, size_t old_size, size_t new_size) {
    if (new_size == 0) {
        std::free(ptr);
        return nullptr;
    }
    if (budget.limited && new_size > old_size) {
        size_t growth = new_size - old_size;
        if (growth > budget.remaining) return nullptr;
        budget.remaining -= growth;
    }
    return std::realloc(ptr, new_size);
}

int fail_after(lua_State *L) {
    if (lua_isnoneornil(L, 1)) {
        budget.limited = false;
    } else {
        budget.remaining = static_cast<size_t>(luaL_checknumber(L, 1));
        budget.limited = true;
    }
    return 0;
}

int traceback(lua_State *L) {
    lua_getglobal(L, "debug");
    lua_getfield(L, -1, "traceback");
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    return 1;
}

int run(lua_State *L, int argc, char **argv) {
    luaL_openlibs(L);
    preload_csv(L);
    lua_register(L, "csv_host_fail_after", fail_after);
#ifdef CSV_HOST_THREAD_SANITIZER
    lua_pushboolean(L, 1);
    lua_setglobal(L, "csv_host_thread_sanitizer");
#endif

    lua_createtable(L, argc, 1);  // arg, as lua.c builds it
    for (int i = 0; i < argc; ++i) {
        lua_pushstring(L, argv[i]);
        lua_rawseti(L, -2, i - 1);
    }
    lua_setglobal(L, "arg");

    lua_pushcfunction(L, traceback);
    if (luaL_loadfile(L, argv[1]) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    for (int i = 2; i < argc; ++i) lua_pushstring(L, argv[i]);
    if (lua_pcall(L, argc - 2, 0, -(argc - 2) - 2) != 0) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s script.lua [args...]\n", argv[0]);
        return 2;
    }
    lua_State *L = lua_newstate(limited_alloc, nullptr);
    if (L == nullptr) return 1;
    int status = run(L, argc, argv);
    lua_close(L);
    return status;
}
