// Reading the options tables of csv.reader and csv.writer: each value checked as it is met, an
// argument error that names the key for anything else.
#pragma once

#include <cstring>

#include "../codec/dialect.hpp"
#include "../module/boundary.hpp"
#include "../platform/compiler.hpp"

namespace csv {

[[noreturn]] inline void option_error(lua_State *L, int arg, const char *key, const char *what) {
    message m = format_message("option '%s' %s", key, what);
    luaL_argerror(L, arg, m.text);
    CSV_UNREACHABLE();
}

// The name of the option whose key and value are on top of the stack (lua_next's pair).
//  [-0, +0, v]
inline const char *option_name(lua_State *L, int arg) {
    if (lua_type(L, -2) != LUA_TSTRING) luaL_argerror(L, arg, "option names must be strings");
    return lua_tostring(L, -2);
}

[[noreturn]] inline void unknown_option(lua_State *L, int arg, const char *key) {
    message m = format_message("unknown option '%s'", key);
    luaL_argerror(L, arg, m.text);
    CSV_UNREACHABLE();
}

// The boolean value on top of the stack.  [-0, +0, v]
inline bool option_flag(lua_State *L, int arg, const char *key) {
    if (!lua_isboolean(L, -1)) option_error(L, arg, key, "must be a boolean");
    return lua_toboolean(L, -1);
}

// The string value on top of the stack when it is one of `a` and `b`: true for `b`.
//  [-0, +0, v]
inline bool option_choice(lua_State *L, int arg, const char *key, const char *a, const char *b,
                          const char *what) {
    const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    if (s == nullptr || (std::strcmp(s, a) != 0 && std::strcmp(s, b) != 0))
        option_error(L, arg, key, what);
    return std::strcmp(s, b) == 0;
}

// The separator and quote options, met in any order, checked together once the table is read.
struct dialect_options {
    char sep = ',';
    int quote = '"';  // the quote byte, or -1: no quotes

    // Takes the value on top of the stack when `key` is "sep" or "quote".  [-0, +0, v]
    bool read(lua_State *L, int arg, const char *key) {
        bool is_sep = std::strcmp(key, "sep") == 0;
        if (!is_sep && std::strcmp(key, "quote") != 0) return false;
        size_t len = 0;
        const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        bool one_byte = s != nullptr && len == 1 && s[0] != '\r' && s[0] != '\n';
        if (is_sep) {
            if (!one_byte) option_error(L, arg, key, "must be one byte other than CR or LF");
            sep = s[0];
        } else if (lua_isboolean(L, -1) && !lua_toboolean(L, -1)) {
            quote = -1;
        } else {
            if (!one_byte)
                option_error(L, arg, key, "must be one byte other than CR or LF, or false");
            quote = static_cast<unsigned char>(s[0]);
        }
        return true;
    }

    // The dialect they make.  [-0, +0, v]
    dialect make(lua_State *L, int arg) const {
        if (quote < 0) return literal_dialect(sep);
        if (static_cast<char>(quote) == sep)
            luaL_argerror(L, arg, "options 'sep' and 'quote' must differ");
        return dialect(sep, static_cast<char>(quote));
    }
};

}  // namespace csv
