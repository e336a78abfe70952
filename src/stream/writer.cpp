#include <cerrno>
#include <cstring>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "endpoint.hpp"

namespace csv {

// writer([output [, sep]]): the handle, or nil and a message. The output is a file name
// ("stdout" by default), a file object of the io library or a sink function.
int csv_writer(lua_State *L) {
    lua_settop(L, 2);  // the handle goes above the arguments
    char sep = check_separator(L, 2);
    int type = lua_type(L, 1);
    bool named = type == LUA_TNONE || type == LUA_TNIL || type == LUA_TSTRING || type == LUA_TNUMBER;
    if (!named && type != LUA_TFUNCTION && !is_io_file(L, 1))
        raise_arg_type(L, 1, "string, file or function");

    csv_handle *h = new_handle(L, writer_type, sep);  // handle
    if (named) {
        size_t len;
        const char *name = luaL_optlstring(L, 1, "stdout", &len);
        if (!open_stream(h, name, len, "stdout", stdout, "w")) return open_failure(L, name, errno);
    } else if (type == LUA_TFUNCTION) {
        use_function(L, 1, h);
    } else if (!borrow_io_file(L, 1, h)) {
        return open_failure(L, nullptr, 0);
    }
    return 1;
}

namespace {

int write_failure(lua_State *L, const char *why) {
    lua_pushnil(L);
    lua_pushstring(L, format_message("write error: %s", why).text);
    return 2;
}

// nil and `why`, for a write that was not attempted.
int not_written(lua_State *L, const char *why) {
    lua_pushnil(L);
    lua_pushstring(L, why);
    return 2;
}

// Calls the sink under the line (sink, line on top of the stack) with the handle marked, so that
// a nested write is refused; the mark is lifted whatever the sink does. The caller checks that
// the writer is open with nothing that allocates after it.  [-2, +(1|2), e]
int call_sink(lua_State *L, csv_handle *h) {
    h->in_callback = true;
    int status = lua_pcall(L, 1, 2, 0);
    h->in_callback = false;
    if (status != 0) lua_error(L);
    if (lua_toboolean(L, -2)) {
        h->written = true;
        lua_pushboolean(L, 1);
        return 1;
    }
    char why[sizeof h->failure];
    sink_failure_text(L, -1, why, sizeof why);
    // Remembered for close; a sink that closed its own writer has had its close already.
    if (h->failure[0] == '\0' && !h->closed) std::memcpy(h->failure, why, sizeof why);
    return write_failure(L, why);
}

}  // namespace

// write(h, row): true, or nil and a message when the line could not be written.
int writer_write(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, writer_type));
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    if (h->closed) return not_written(L, "writer is closed");
    // From inside the sink: refused as a result, so that nothing raised passes out of the sink
    // (and of the write that called it) after the sink may have taken that write's line.
    if (h->in_callback) return not_written(L, "writer is in use");
    buffer_block *block = take_buffers(L, h);  // handle, row, lease
    byte_buffer &line = block->record.unescaped;
    size_t status = build_line(L, 2, h->sep, line, !h->written);
    if (status == 0 && !line.push_back('\n')) status = build_no_memory;
    if (status != 0) {
        give_back(L, h, block, 3);
        raise_build_error(L, 2, status);
    }
    account_growth(L, block);
    // Lua code run while the line was built may have closed the writer.
    if (h->closed) {
        give_back(L, h, block, 3);
        return not_written(L, "writer is closed");
    }
    if (h->kind == endpoint::function) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, h->ref);  // handle, row, lease, sink
        lua_pushlstring(L, line.data, line.size);   // handle, row, lease, sink, line
        give_back(L, h, block, 3);
        if (h->closed) return not_written(L, "writer is closed");  // by Lua code run while the line was pushed
        return call_sink(L, h);
    }
    if (!stream_usable(h)) {
        give_back(L, h, block, 3);
        return write_failure(L, "file is closed");
    }
    bool ok = std::fwrite(line.data, 1, line.size, h->stream) == line.size;
    int error = errno;
    give_back(L, h, block, 3);
    if (!ok) {
        if (h->write_error == 0) h->write_error = error;
        return write_failure(L, std::strerror(error));
    }
    h->written = true;
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace csv
