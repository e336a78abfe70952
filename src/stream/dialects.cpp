#include "dialects.hpp"

#include <cstring>

#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "options.hpp"

namespace csv {

namespace {

// A built-in dialect: its option values, as strings or booleans.
struct option_value {
    const char *key;
    enum { text, flag } kind;
    const char *string;  // text
    bool boolean;        // flag
};

struct named_dialect {
    const char *name;
    option_value values[8];
};

constexpr option_value text(const char *key, const char *value) {
    return {key, option_value::text, value, false};
}
constexpr option_value flag(const char *key, bool value) {
    return {key, option_value::flag, nullptr, value};
}

// Spreadsheets and Python's csv (excel, excel-tab, unix); PostgreSQL's COPY in CSV (NULL an
// unquoted empty field, the empty string "") and text format; MySQL's SELECT ... INTO OUTFILE and
// LOAD DATA with their defaults, whose escapes are those LOAD DATA decodes (it reads \f and \v as
// the letters) and whose CR before a line's LF is data (the server writes CR raw); R's write.csv
// (NA unquoted, texts quoted).
const named_dialect builtin[] = {
    {"excel", {text("sep", ","), text("eol", "\r\n")}},
    {"excel-tab", {text("sep", "\t"), text("eol", "\r\n")}},
    {"unix", {text("sep", ","), text("eol", "\n"), text("quoting", "all")}},
    {"postgres", {text("na", ""), flag("missing", false), flag("quoted_na", false)}},
    {"postgres-text",
     {text("sep", "\t"), flag("quote", false), text("escape", "\\"),
      flag("escape_sequences", true), flag("missing", false)}},
    {"mysql",
     {text("sep", "\t"), flag("quote", false), text("escape", "\\"),
      text("escape_sequences", "0bnrtZ"), flag("missing", false), flag("keep_cr", true)}},
    {"r", {text("na", "NA"), flag("missing", false), flag("quoted_na", false)}},
};

}  // namespace

void register_dialects(lua_State *L) {
    lua_createtable(L, 0, static_cast<int>(sizeof builtin / sizeof builtin[0]));  // ..., dialects
    for (const named_dialect &d : builtin) {
        lua_createtable(L, 0, 8);
        for (const option_value &v : d.values) {
            if (v.key == nullptr) break;
            if (v.kind == option_value::text) lua_pushstring(L, v.string);
            else lua_pushboolean(L, v.boolean);
            lua_setfield(L, -2, v.key);
        }
        lua_setfield(L, -2, d.name);
    }
    lua_setfield(L, -2, "dialects");
}

void apply_dialect(lua_State *L, int arg, bool writer) {
    lua_getfield(L, arg, "dialect");  // ..., name
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    if (name == nullptr) option_error(L, arg, "dialect", "must be the name of a dialect");
    lua_pushlightuserdata(L, const_cast<char *>(&module_key));
    lua_rawget(L, LUA_REGISTRYINDEX);  // ..., name, module
    if (lua_istable(L, -1)) lua_getfield(L, -1, "dialects");
    else lua_pushnil(L);  // ..., name, module, dialects
    if (lua_istable(L, -1)) lua_getfield(L, -1, name);
    else lua_pushnil(L);  // ..., name, module, dialects, dialect
    if (!lua_istable(L, -1)) {
        message m = format_message("option 'dialect': no dialect '%s' in csv.dialects", name);
        luaL_argerror(L, arg, m.text);
    }
    const int from = lua_gettop(L);
    lua_newtable(L);  // ..., dialect, options
    lua_pushnil(L);
    while (lua_next(L, from) != 0) {  // ..., options, key, value
        const char *key = lua_type(L, -2) == LUA_TSTRING ? lua_tostring(L, -2) : "";
        const bool mine = writer ? writer_takes(key) : reader_takes(key);
        if (!mine && !reader_takes(key) && !writer_takes(key)) {
            message m = format_message("dialect '%s' has an unknown option '%s'", name, key);
            luaL_argerror(L, arg, m.text);
        }
        if (mine) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);      // ..., options, key, key, value
            lua_rawset(L, -4);      // ..., options, key
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pushnil(L);
    while (lua_next(L, arg) != 0) {  // the program's own options win
        if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "dialect") == 0) {
            lua_pop(L, 1);
            continue;
        }
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, -4);
    }
    lua_replace(L, arg);
    lua_settop(L, from - 4);
}

}  // namespace csv
