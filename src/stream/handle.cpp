#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "endpoint.hpp"
#include "handle_values.hpp"
#include "../codec/reader_thread.hpp"

namespace csv {

csv_handle *new_handle(lua_State *L, const char *type_name, const dialect &format) {
    auto *h = static_cast<csv_handle *>(lua_newuserdata(L, sizeof(csv_handle)));
    *h = csv_handle{};
    h->closed = true;
    h->endpoint = &no_endpoint;
    h->ref = LUA_NOREF;
    h->reader.rowref = LUA_NOREF;
    h->missing_ref = h->reader.warn_ref = h->names_ref = h->writer.na_ref = LUA_NOREF;
    h->leases.lease_slot = LUA_NOREF;
    h->leases.lease_table = LUA_NOREF;
    h->reader.format = h->writer.line.format = format;
    h->reader.lineno = 1;
    h->reader.rules.decimal = '.';
    h->reader.rules.integers = lua_has_integers;
    luaL_getmetatable(L, type_name);
    lua_setmetatable(L, -2);
    make_values(L, h);
    make_lease_table(L, h);
    return h;
}

csv_handle *to_handle(lua_State *L, int index, const char *type_name) {
    void *p = lua_touserdata(L, index);
    if (p == nullptr) return nullptr;
    bool ours = type_name != nullptr ? has_metatable(L, index, type_name)
                                     : has_metatable(L, index, reader_type) ||
                                           has_metatable(L, index, writer_type);
    return ours ? static_cast<csv_handle *>(p) : nullptr;
}

void release_row_rules(lua_State *L, csv_handle *h) {
    h->reader.rules.release();
    for (int *ref : {&h->missing_ref, &h->reader.warn_ref, &h->names_ref, &h->writer.na_ref})
        drop_value(L, h, *ref);
}

int close_handle(lua_State *L, csv_handle *h, bool collecting) {
    int error = h->writer.write_error;
    if (!h->closed) {
        h->closed = true;
        // The worker reads the stream and the column flags: it stops before they go.
        if (h->reader.worker != nullptr) stop_reader_thread(h->reader.worker);
        h->reader.worker = nullptr;
        FILE *stream = h->stream;
        h->stream = nullptr;
        int failed = stream != nullptr ? h->endpoint->close(h, stream, collecting) : 0;
        if (error == 0) error = failed;
    }
    h->writer.write_error = 0;
    release_leases(L, h);
    if (h->leases.calls == 0) release_row_rules(L, h);  // else the last call to end frees them
    release_input(h->reader.input);
    h->reader.lookahead.release();
    drop_value(L, h, h->reader.rowref);
    drop_value(L, h, h->ref);
    return error;
}

// close(h): true, or for a writer whose output could not be written, nil and the reason.
int handle_close(lua_State *L) {
    csv_handle *h = to_handle(L, 1, nullptr);
    if (h == nullptr) {
        message m = format_message("%s or %s expected, got %s", reader_type, writer_type,
                                   luaL_typename(L, 1));
        luaL_argerror(L, 1, m.text);
    }
    bool writer = to_handle(L, 1, writer_type) != nullptr;
    bool was_open = !h->closed;
    bool sink = writer && was_open && h->endpoint->calls_lua;
    if (sink) {
        push_value(L, h, h->ref);  // sink
    }
    char failure[sizeof h->failure];
    std::memcpy(failure, h->failure, sizeof failure);
    h->failure[0] = '\0';
    int error = close_handle(L, h, false);
    if (sink) {
        // The end of the data, as ltn12 sinks expect it: one call with nil.
        lua_pushnil(L);
        lua_call(L, 1, 2);
        if (failure[0] == '\0' && !lua_toboolean(L, -2))
            sink_failure_text(L, -1, failure, sizeof failure);
    }
    if (writer && (error != 0 || failure[0] != '\0')) {
        lua_pushnil(L);
        if (failure[0] != '\0')
            lua_pushstring(L, format_message("write error: %s", failure).text);
        else
            lua_pushstring(L, format_message("write error: %s", std::strerror(error)).text);
        return 2;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// __gc: releases what the handle owns, but leaves the standard streams and borrowed files open
// and calls no sink. Any other userdata is left alone. Lua code can call __gc too (r:__gc()),
// even from inside a call that works in the handle's buffers: then, unless no call holds a block,
// the handle is only closed, and the collector's own call frees the rest.
int handle_gc(lua_State *L) {
    csv_handle *h = to_handle(L, 1, nullptr);
    if (h == nullptr) return 0;
    close_handle(L, h, true);
    if (h->leases.calls > 0 && !being_collected(L, h)) return 0;
    free_blocks(L, h);
    release_row_rules(L, h);
    free_values(L, h);
    return 0;
}

// __close (Lua 5.4): closes the handle; a writer's failure is raised unless an error is already
// on its way out of the block.
int handle_close_scope(lua_State *L) {
    bool erring = !lua_isnoneornil(L, 2);
    lua_settop(L, 1);
    if (handle_close(L) == 2 && !erring) lua_error(L);
    return 0;
}

}  // namespace csv
