// The API floor: what no C reader can avoid once its rows are known. apifloor.load(path,
// convert) reads and splits the whole file with the module's own Lua-free core before any timing,
// converting numbers column by column as a reader does; apifloor.rows(data, reuse) then only
// hands the rows to Lua: take the refilled table (or make one per row), push each value with
// lua_pushlstring or lua_pushnumber, and lua_rawseti it; apifloor.records(data, names) makes a
// table keyed by `names` per row instead, each name fetched from that table and stored with
// lua_rawset. A cost reference, not a reader.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "../src/codec/number.hpp"
#include "../src/codec/scan.hpp"
#include "../src/codec/column_rule.hpp"
#include "../src/codec/record_source.hpp"

namespace {

struct value {
    bool is_number;
    double number;
    size_t begin, len;  // into `text` when a string
};

struct prepared {
    std::vector<value> values;
    std::vector<size_t> row_ends;  // one past each row's last value
    std::string text;
};

const char *const type_name = "apifloor.data";

prepared *check_data(lua_State *L, int index) {
    return *static_cast<prepared **>(luaL_checkudata(L, index, type_name));
}

int data_gc(lua_State *L) {
    auto **p = static_cast<prepared **>(lua_touserdata(L, 1));
    delete *p;
    *p = nullptr;
    return 0;
}

// load(path, convert): the file's data rows (the header skipped), ready to push.
int load(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    bool convert = lua_toboolean(L, 2);
    auto **slot = static_cast<prepared **>(lua_newuserdata(L, sizeof(prepared *)));
    *slot = new prepared();
    luaL_newmetatable(L, type_name);
    lua_pushcfunction(L, data_gc);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    prepared &d = **slot;

    FILE *f = std::fopen(path, "r");
    if (f == nullptr) return luaL_error(L, "cannot open %s", path);
    csv::byte_input in{};
    in.stream = f;
    csv::record_buffers b{};
    csv::record_view r;
    std::vector<uint8_t> conv;
    std::string unescaped;
    bool header = true;
    while (csv::read_record(in, b, ',', r) == csv::read_status::record) {
        if (header) {
            conv.assign(r.count, csv::CONV_TRY);
            header = false;
            continue;
        }
        for (size_t i = 0; i < r.count; ++i) {
            const csv::field_span &s = r.fields[i];
            unescaped.assign(r.data + s.begin, s.end - s.begin);
            if (s.kind != csv::field_kind::plain)
                unescaped.resize(csv::unescape_field(unescaped.data(), unescaped.size(),
                                                     s.kind == csv::field_kind::quoted_escaped,
                                                     '"', &unescaped[0]));
            double x;
            uint8_t &flag = conv[i < conv.size() ? i : 0];
            if (convert && (flag & csv::CONV_TRY) &&
                csv::read_number(unescaped.data(), unescaped.size(), x)) {
                flag |= csv::CONV_NUMERIC;
                d.values.push_back(value{true, x, 0, 0});
                continue;
            }
            if (convert && (flag & csv::CONV_NUMERIC) && unescaped.empty()) {
                d.values.push_back(value{true, 0, 0, 0});
                continue;
            }
            if (convert && !(flag & csv::CONV_NUMERIC)) flag = 0;
            d.values.push_back(value{false, 0, d.text.size(), unescaped.size()});
            d.text += unescaped;
        }
        d.row_ends.push_back(d.values.size());
    }
    std::fclose(f);
    b.text.release();
    b.line.release();
    b.fields.release();
    return 1;
}

int rows_step(lua_State *L) {
    prepared *d = check_data(L, lua_upvalueindex(1));
    size_t row = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(2)));
    if (row >= d->row_ends.size()) return 0;
    lua_pushinteger(L, static_cast<lua_Integer>(row + 1));
    lua_replace(L, lua_upvalueindex(2));
    size_t first = row == 0 ? 0 : d->row_ends[row - 1], last = d->row_ends[row];
    const bool keyed = lua_istable(L, lua_upvalueindex(4)) && lua_isnil(L, lua_upvalueindex(3));
    if (keyed)
        lua_createtable(L, 0, static_cast<int>(last - first));
    else if (lua_toboolean(L, lua_upvalueindex(3)))
        lua_pushvalue(L, lua_upvalueindex(4));
    else
        lua_createtable(L, static_cast<int>(last - first), 0);
    const char *text = d->text.data();
    for (size_t i = first; i < last; ++i) {
        const value &v = d->values[i];
        if (keyed) lua_rawgeti(L, lua_upvalueindex(4), static_cast<int>(i - first + 1));
        if (v.is_number)
            lua_pushnumber(L, v.number);
        else
            lua_pushlstring(L, text + v.begin, v.len);
        if (keyed) lua_rawset(L, -3);
        else lua_rawseti(L, -2, static_cast<int>(i - first + 1));
    }
    return 1;
}

// rows(data, reuse): an iterator over the prepared rows.
int rows(lua_State *L) {
    check_data(L, 1);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushboolean(L, lua_toboolean(L, 2));
    lua_newtable(L);
    lua_pushcclosure(L, rows_step, 4);
    return 1;
}

// records(data, names): an iterator over the prepared rows as tables keyed by `names`.
int records(lua_State *L) {
    check_data(L, 1);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    lua_pushnil(L);
    lua_pushvalue(L, 2);
    lua_pushcclosure(L, rows_step, 4);
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int luaopen_apifloor(lua_State *L) {
    static const luaL_Reg funcs[] = {{"load", load}, {"rows", rows}, {"records", records},
                                    {nullptr, nullptr}};
    lua_newtable(L);
    for (const luaL_Reg *f = funcs; f->name; ++f) {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    return 1;
}
