#include "call_buffers.hpp"

#include "../module/boundary.hpp"

namespace csv {

namespace {

constexpr const char *buffer_type = "csv.buffers";

// __gc; a userdata of any other type is left alone.
int buffers_gc(lua_State *L) {
    auto *b = static_cast<buffer_set *>(lua_touserdata(L, 1));
    if (b != nullptr && has_metatable(L, 1, buffer_type)) release_buffers(b->record);
    return 0;
}

}  // namespace

void register_buffer_type(lua_State *L) {
    // Complete before the registry names it, so that a memory error part way leaves no set type
    // without its __gc.
    luaL_getmetatable(L, buffer_type);
    bool exists = lua_istable(L, -1);
    lua_pop(L, 1);
    if (exists) return;
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, buffers_gc);
    lua_setfield(L, -2, "__gc");
    lua_setfield(L, LUA_REGISTRYINDEX, buffer_type);
}

namespace {

buffer_set *new_set(lua_State *L) {
    auto *b = static_cast<buffer_set *>(lua_newuserdata(L, sizeof(buffer_set)));  // set
    *b = buffer_set{};
    luaL_getmetatable(L, buffer_type);
    lua_setmetatable(L, -2);
    return b;
}

}  // namespace

void make_buffer_slot(lua_State *L, csv_handle *h) {
    // The slot always holds a set or false, never nil, so storing a set into it never allocates.
    buffer_set *b = new_set(L);
    lua_pushvalue(L, -1);
    int slot = luaL_ref(L, LUA_REGISTRYINDEX);  // set
    lua_pop(L, 1);
    h->buffer_slot = slot;
    h->free_set = b;
    b->in_slot = true;
}

buffer_set *take_buffers(lua_State *L, csv_handle *h) {
    buffer_set *b = h->free_set;
    if (b != nullptr) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, h->buffer_slot);  // set
        h->free_set = nullptr;
    } else {
        b = new_set(L);  // set
    }
    ++h->calls;
    return b;
}

void account_growth(lua_State *L, buffer_set *b) {
    constexpr size_t report_from = 64 * 1024;
    if (b->in_slot) return;  // the handle's own set grows once and is used again
    size_t bytes = buffer_bytes(b->record);
    if (bytes < b->accounted + report_from) return;
    int kilobytes = static_cast<int>((bytes - b->accounted) / 1024);
    b->accounted = bytes;
    lua_gc(L, LUA_GCSTEP, kilobytes);
}

void give_back(lua_State *L, csv_handle *h, buffer_set *b, int index) {
    if (h->calls > 0) --h->calls;
    if (h->closed || h->free_set != nullptr || h->buffer_slot == LUA_NOREF) {
        release_buffers(b->record);
        if (h->closed && h->calls == 0) h->conv.release();
        return;
    }
    if (!b->in_slot) {
        // The slot's old set is held by a call further up, which frees it when it ends, or was
        // left by an error and is now the collector's.
        lua_rawgeti(L, LUA_REGISTRYINDEX, h->buffer_slot);
        if (auto *old = static_cast<buffer_set *>(lua_touserdata(L, -1))) old->in_slot = false;
        lua_pop(L, 1);
        lua_pushvalue(L, index);
        lua_rawseti(L, LUA_REGISTRYINDEX, h->buffer_slot);
        b->in_slot = true;
    }
    h->free_set = b;
}

void release_buffer_slot(lua_State *L, csv_handle *h) {
    if (h->free_set != nullptr) {
        release_buffers(h->free_set->record);
        h->free_set->in_slot = false;
        h->free_set = nullptr;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, h->buffer_slot);
    h->buffer_slot = LUA_NOREF;
}

}  // namespace csv
