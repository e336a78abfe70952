#include "scratch.hpp"


namespace csv {

namespace {

// The registry key: the address of this byte is unique to the module.
const char scratch_key = 0;
constexpr const char *scratch_type = "csv.scratch";

int scratch_gc(lua_State *L) {
    auto *s = static_cast<codec_scratch *>(lua_touserdata(L, 1));
    if (s != nullptr) {
        s->fields.release();
        s->text.release();
    }
    return 0;
}

codec_scratch *new_scratch(lua_State *L) {
    auto *s = static_cast<codec_scratch *>(lua_newuserdata(L, sizeof(codec_scratch)));
    *s = codec_scratch{};
    if (luaL_newmetatable(L, scratch_type)) {
        lua_pushcfunction(L, scratch_gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_setmetatable(L, -2);
    return s;
}

}  // namespace

codec_scratch *acquire_scratch(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&scratch_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto *s = static_cast<codec_scratch *>(lua_touserdata(L, -1));
    lua_pop(L, 1);  // the registry keeps it alive
    if (s == nullptr) {
        s = new_scratch(L);
        lua_pushlightuserdata(L, const_cast<char *>(&scratch_key));
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    } else if (s->in_use) {
        s = new_scratch(L);  // stays on the stack for the caller's lifetime
    }
    s->in_use = true;
    return s;
}

void release_scratch(codec_scratch *s) {
    constexpr size_t keep_bytes = 1 << 20;
    if (s->text.capacity > keep_bytes) s->text.release();
    if (s->fields.capacity * sizeof(field_span) > keep_bytes) s->fields.release();
    s->in_use = false;
}

}  // namespace csv
