#include <cerrno>
#include <cstring>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "open.hpp"

namespace csv {

// writer([name [, sep]]): the handle, or nil and a message.
int csv_writer(lua_State *L) {
    size_t name_len;
    const char *name = luaL_optlstring(L, 1, "stdout", &name_len);
    char sep = check_separator(L, 2);

    csv_handle *h = new_handle(L, writer_type, sep);  // handle
    if (!open_stream(h, name, name_len, "stdout", stdout, "w")) return open_failure(L, errno);
    return 1;
}

// write(h, row): true, or nil and a message when the line could not be written.
int writer_write(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, writer_type));
    luaL_checktype(L, 2, LUA_TTABLE);
    if (h->stream == nullptr) {
        lua_pushnil(L);
        lua_pushliteral(L, "writer is closed");
        return 2;
    }
    size_t status = build_line(L, 2, h->sep, h->text, !h->written);
    if (status == 0 && !h->text.push_back('\n')) status = build_no_memory;
    if (status != 0) raise_build_error(L, 2, status);
    if (std::fwrite(h->text.data, 1, h->text.size, h->stream) != h->text.size) {
        int error = errno;
        if (h->write_error == 0) h->write_error = error;
        lua_pushnil(L);
        lua_pushstring(L, format_message("write error: %s", std::strerror(error)).text);
        return 2;
    }
    h->written = true;
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace csv
