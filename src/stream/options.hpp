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

// One option of a kind of handle: its name, what reads its value into the options being made,
// and the names other CSV libraries give it, which an unknown key is answered with (`hint`).
template <typename Options>
struct option_entry {
    const char *name;
    // Checks the value on top of the stack (the key below it) and puts it into `o`; returns the
    // place for the stack index of a value that stays on the stack for later, or null.
    //  [-0, +0, v]
    int *(*read)(lua_State *L, int arg, const char *key, Options &o);
    const char *foreign[3] = {};
    const char *hint = nullptr;
};

// The entry named `key` in `table`, or null.
template <typename Options, size_t n>
const option_entry<Options> *find_option(const option_entry<Options> (&table)[n], const char *key) {
    for (const option_entry<Options> &entry : table)
        if (std::strcmp(entry.name, key) == 0) return &entry;
    return nullptr;
}

// Raises the error for an unknown option, with our name for it when another library's.
//  [-0, +0, v]
template <typename Options, size_t n>
[[noreturn]] void unknown_option(lua_State *L, int arg, const char *key,
                                 const option_entry<Options> (&table)[n]) {
    for (const option_entry<Options> &entry : table) {
        for (const char *foreign : entry.foreign) {
            if (foreign != nullptr && std::strcmp(foreign, key) == 0) {
                message m = format_message("unknown option '%s' (%s)", key, entry.hint);
                luaL_argerror(L, arg, m.text);
            }
        }
    }
    message m = format_message("unknown option '%s'", key);
    luaL_argerror(L, arg, m.text);
    CSV_UNREACHABLE();
}

// Reads the options table at `arg` by the entries of `table`: refuses keys that are not strings,
// unknown keys and values of the wrong type. A value an option keeps on the stack is pushed above
// what is there, in the table's order.  [-0, +k, v]
template <typename Options, size_t n>
void read_options(lua_State *L, int arg, const option_entry<Options> (&table)[n], Options &o) {
    lua_pushnil(L);
    while (lua_next(L, arg) != 0) {  // ..., key, value
        const char *key = option_name(L, arg);
        const option_entry<Options> *entry = find_option(table, key);
        if (entry == nullptr) unknown_option(L, arg, key, table);
        if (int *keep = entry->read(L, arg, key, o)) {
            lua_pushvalue(L, -1);  // ..., key, value, value
            lua_insert(L, -3);     // ..., value, key, value
            *keep = lua_gettop(L) - 2;
        }
        lua_pop(L, 1);  // ..., key
    }
}

// Reads sep, quote, escape and escape_sequences, which readers and writers share, into the
// options' `format_parts` (dialect_options, below).  [-0, +0, v]
template <typename Options>
int *read_dialect_part(lua_State *L, int arg, const char *key, Options &o) {
    o.format_parts.read(L, arg, key);
    return nullptr;
}

// Whether a reader (or a writer) takes an option named `key`; named dialects may hold only
// these.
bool reader_takes(const char *key) noexcept;
bool writer_takes(const char *key) noexcept;

// The one-byte value on top of the stack, a byte other than CR or LF.  [-0, +0, v]
inline char option_byte(lua_State *L, int arg, const char *key) {
    size_t len = 0;
    const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    if (s == nullptr || len != 1 || s[0] == '\r' || s[0] == '\n')
        option_error(L, arg, key, "must be one byte other than CR or LF");
    return s[0];
}

// The whole number on top of the stack, at least `least` (and at most 2^53).  [-0, +0, v]
inline int64_t option_count(lua_State *L, int arg, const char *key, int64_t least,
                            const char *what) {
    lua_Number n = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : -1;
    if (!(n >= static_cast<lua_Number>(least) && n <= 9007199254740992.0) ||
        n != static_cast<lua_Number>(static_cast<int64_t>(n)))
        option_error(L, arg, key, what);
    return static_cast<int64_t>(n);
}

// The whole number of bytes, 1 or more, on top of the stack, as a size (SIZE_MAX for more than
// memory can hold).  [-0, +0, v]
inline size_t option_bytes(lua_State *L, int arg, const char *key) {
    int64_t n = option_count(L, arg, key, 1, "must be a whole number of bytes, 1 or more");
    return static_cast<uint64_t>(n) < SIZE_MAX ? static_cast<size_t>(n) : SIZE_MAX;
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

// The value on top of the stack as a set of escape sequence letters: true for the usual ones,
// false for none, or a string of letters among n t r b f v 0 Z.  [-0, +0, v]
inline unsigned char option_sequences(lua_State *L, int arg, const char *key) {
    if (lua_isboolean(L, -1)) return lua_toboolean(L, -1) ? usual_sequences : 0;
    size_t len = 0;
    const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    unsigned char set = 0;
    for (size_t i = 0; s != nullptr && i < len; ++i) {
        const int index = sequence_of_letter(s[i], 0xff);
        if (index < 0) {
            s = nullptr;
            break;
        }
        set |= sequence_bit(index);
    }
    if (s == nullptr || set == 0)
        option_error(L, arg, key, "must be a boolean or letters among \"ntrbfv0Z\"");
    return set;
}

// The separator, quote and escape options, met in any order, checked together once the table is
// read.
struct dialect_options {
    char sep = ',';
    int quote = '"';  // the quote byte, or -1: no quotes
    int escape = -1;  // the escape byte, or -1: none
    unsigned char sequences = 0;  // the sequence letters' set

    // Takes the value on top of the stack when `key` is "sep", "quote", "escape" or
    // "escape_sequences".  [-0, +0, v]
    bool read(lua_State *L, int arg, const char *key) {
        if (std::strcmp(key, "sep") == 0) {
            sep = option_byte(L, arg, key);
        } else if (std::strcmp(key, "escape_sequences") == 0) {
            sequences = option_sequences(L, arg, key);
        } else if (std::strcmp(key, "escape") == 0) {
            escape = static_cast<unsigned char>(option_byte(L, arg, key));
        } else if (std::strcmp(key, "quote") != 0) {
            return false;
        } else if (lua_isboolean(L, -1) && !lua_toboolean(L, -1)) {
            quote = -1;
        } else {
            size_t len = 0;
            const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
            if (s == nullptr || len != 1 || s[0] == '\r' || s[0] == '\n')
                option_error(L, arg, key, "must be one byte other than CR or LF, or false");
            quote = static_cast<unsigned char>(s[0]);
        }
        return true;
    }

    // The dialect they make.  [-0, +0, v]
    dialect make(lua_State *L, int arg) const {
        dialect d = quote < 0 ? literal_dialect(sep) : dialect(sep, static_cast<char>(quote));
        if (quote >= 0 && static_cast<char>(quote) == sep)
            luaL_argerror(L, arg, "options 'sep' and 'quote' must differ");
        if (escape >= 0 && (static_cast<char>(escape) == sep || escape == quote))
            luaL_argerror(L, arg, "option 'escape' must differ from 'sep' and 'quote'");
        if (sequences && escape < 0)
            luaL_argerror(L, arg, "option 'escape_sequences' needs 'escape'");
        d.escape = escape;
        d.sequences = sequences;
        return d;
    }
};

}  // namespace csv
