// Helpers at the edge between the module and Lua: raising, messages, argument checks.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "../platform/compiler.hpp"
#include "compat.hpp"

namespace csv {

// Raises `message` itself as the error value, with no position prefix.  [-0, +0, v]
[[noreturn]] inline void raise_bare(lua_State *L, const char *message) {
    lua_pushstring(L, message);
    lua_error(L);
    CSV_UNREACHABLE();
}

[[noreturn]] inline void raise_no_memory(lua_State *L) { raise_bare(L, "not enough memory"); }

// Raises the error value on top of the stack again (one that Lua code raised in protection).
[[noreturn]] inline void raise_again(lua_State *L) {
    lua_error(L);
    CSV_UNREACHABLE();
}

// A message formatted into a local buffer, so that no Lua call happens while it is built and
// 64-bit counts print in full (lua_pushfstring's %d is an int).
struct message {
    char text[320];
};

CSV_PRINTF_FORMAT(1, 2) inline message format_message(const char *format, ...) {
    message m;
    va_list args;
    va_start(args, format);
    std::vsnprintf(m.text, sizeof m.text, format, args);
    va_end(args);
    return m;
}

// Whether the value at `index` carries the metatable registered as `type_name`.  [-0, +0, -]
inline bool has_metatable(lua_State *L, int index, const char *type_name) {
    if (!lua_getmetatable(L, index)) return false;
    luaL_getmetatable(L, type_name);
    bool same = lua_rawequal(L, -1, -2);
    lua_pop(L, 2);
    return same;
}

// Whether the registry already names a metatable `name` (the module loaded before).  [-0, +0, m]
inline bool metatable_registered(lua_State *L, const char *name) {
    luaL_getmetatable(L, name);
    bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    return exists;
}

// Raises the auxiliary library's argument error for a value of the wrong type.  [-0, +0, v]
[[noreturn]] inline void raise_arg_type(lua_State *L, int arg, const char *expected) {
    message m = format_message("%s expected, got %s", expected, luaL_typename(L, arg));
    luaL_argerror(L, arg, m.text);
    CSV_UNREACHABLE();
}

// The separator argument at `arg`: the first byte of an optional string, "," when absent. An
// empty string, a double quote, CR or LF is refused: no text could be read back with it.
//  [-0, +0, v]
inline char check_separator(lua_State *L, int arg) {
    size_t len;
    const char *s = luaL_optlstring(L, arg, ",", &len);
    if (len == 0 || s[0] == '"' || s[0] == '\r' || s[0] == '\n')
        luaL_argerror(L, arg, "separator must not be empty, a double quote, CR or LF");
    return s[0];
}

// Truth of an optional boolean argument: absent or nil means true.  [-0, +0, -]
inline bool opt_flag(lua_State *L, int arg) {
    return lua_isnoneornil(L, arg) || lua_toboolean(L, arg);
}

}  // namespace csv
