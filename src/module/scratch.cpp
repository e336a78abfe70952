#include "scratch.hpp"

#include "boundary.hpp"

namespace csv {

namespace {

// The registry key: the address of this byte is unique to the module.
const char scratch_key = 0;
constexpr const char *scratch_type = "csv.scratch";

void push_key(lua_State *L) { lua_pushlightuserdata(L, const_cast<char *>(&scratch_key)); }

// __gc; a userdata of any other type is left alone.
int scratch_gc(lua_State *L) {
    auto *s = static_cast<codec_scratch *>(lua_touserdata(L, 1));
    if (s == nullptr || !has_metatable(L, 1, scratch_type)) return 0;
    s->fields.release();
    s->text.release();
    return 0;
}

}  // namespace

void register_scratch_type(lua_State *L) {
    // The metatable is complete before the registry names it, so that a memory error part way
    // leaves no scratch type without its __gc.
    if (metatable_registered(L, scratch_type)) return;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, scratch_gc);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, scratch_type);
}

codec_scratch *acquire_scratch(lua_State *L) {
    push_key(L);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_type(L, -1) == LUA_TUSERDATA) {
        auto *s = static_cast<codec_scratch *>(lua_touserdata(L, -1));
        push_key(L);
        lua_pushboolean(L, 0);  // out: a nested call makes its own
        lua_rawset(L, LUA_REGISTRYINDEX);
        return s;
    }
    lua_pop(L, 1);
    auto *s = static_cast<codec_scratch *>(lua_newuserdata(L, sizeof(codec_scratch)));
    *s = codec_scratch{};
    luaL_getmetatable(L, scratch_type);
    lua_setmetatable(L, -2);
    return s;
}

void release_scratch(lua_State *L, codec_scratch *s) {
    constexpr size_t keep_bytes = 1 << 20;
    if (s->text.capacity > keep_bytes) s->text.release();
    if (s->fields.capacity * sizeof(field_span) > keep_bytes) s->fields.release();
    push_key(L);
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

}  // namespace csv
