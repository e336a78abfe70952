#include <cerrno>
#include <cstring>

#include "../module/boundary.hpp"
#include "../module/csv.hpp"

namespace csv {

csv_handle *new_handle(lua_State *L, const char *type_name, char sep) {
    auto *h = static_cast<csv_handle *>(lua_newuserdata(L, sizeof(csv_handle)));
    *h = csv_handle{};
    h->rowref = LUA_NOREF;
    h->sep = sep;
    h->lineno = 1;
    luaL_getmetatable(L, type_name);
    lua_setmetatable(L, -2);
    return h;
}

int close_handle(lua_State *L, csv_handle *h, bool keep_standard) {
    int error = h->write_error;
    if (h->stream != nullptr) {
        FILE *stream = h->stream;
        h->stream = nullptr;
        if (keep_standard && h->standard) {
            if (stream == stdout && std::fflush(stream) != 0 && error == 0) error = errno;
        } else if (std::fclose(stream) != 0 && error == 0) {
            error = errno;
        }
    }
    h->write_error = 0;
    h->conv.release();
    release_buffers(h->source);
    h->text.release();
    luaL_unref(L, LUA_REGISTRYINDEX, h->rowref);
    h->rowref = LUA_NOREF;
    return error;
}

// Either kind of handle at argument 1.
static csv_handle *check_handle(lua_State *L) {
    void *p = lua_touserdata(L, 1);
    if (p != nullptr && lua_getmetatable(L, 1)) {
        luaL_getmetatable(L, reader_type);
        luaL_getmetatable(L, writer_type);
        bool ours = lua_rawequal(L, -1, -3) || lua_rawequal(L, -2, -3);
        lua_pop(L, 3);
        if (ours) return static_cast<csv_handle *>(p);
    }
    message m = format_message("%s or %s expected, got %s", reader_type, writer_type,
                               luaL_typename(L, 1));
    luaL_argerror(L, 1, m.text);
    return nullptr;
}

// close(h): true, or for a writer whose output could not be written, nil and the reason.
int handle_close(lua_State *L) {
    csv_handle *h = check_handle(L);
    int error = close_handle(L, h, false);
    if (error != 0) {
        lua_pushnil(L);
        lua_pushstring(L, format_message("write error: %s", std::strerror(error)).text);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// __gc: releases what close releases, but leaves the standard streams open.
int handle_gc(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, 1));
    if (h != nullptr) close_handle(L, h, true);
    return 0;
}

}  // namespace csv
