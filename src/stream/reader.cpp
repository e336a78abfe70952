#include <cerrno>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "endpoint.hpp"
#include "reading.hpp"

namespace csv {

namespace {

// Gives the reader at the top of the stack its input from argument 1: a file name ("stdin" by
// default), a file object of the io library or a source function. Returns the results of a
// failure, or 0.  [-0, +(0|3), m]
int open_input(lua_State *L, csv_handle *h) {
    switch (lua_type(L, 1)) {
        case LUA_TNONE:
        case LUA_TNIL:
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            size_t len;
            const char *name = luaL_optlstring(L, 1, "stdin", &len);
            if (!open_stream(h, name, len, "stdin", stdin, "r"))
                return open_failure(L, name, errno);
            break;
        }
        case LUA_TFUNCTION:
            use_function(L, 1, h);
            return 0;
        default:
            if (!borrow_io_file(L, 1, h)) return open_failure(L, nullptr, 0);
    }
    h->input.stream = h->stream;  // none for a source: its chunks are handed in
    return 0;
}

}  // namespace

// reader([input [, header [, convert [, sep]]]]): handle and header row, the handle alone, or
// nil and a message.
int csv_reader(lua_State *L) {
    lua_settop(L, 4);  // the handle goes above the arguments
    bool header = opt_flag(L, 2);
    bool converting = opt_flag(L, 3);
    char sep = check_separator(L, 4);
    if (!lua_isnil(L, 1) && lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER &&
        lua_type(L, 1) != LUA_TFUNCTION && !is_io_file(L, 1))
        raise_arg_type(L, 1, "string, file or function");

    csv_handle *h = new_handle(L, reader_type, sep);  // handle
    h->converting = converting;
    if (int failed = open_input(L, h)) return failed;
    if (!header) return 1;

    record_buffers *b;
    record_view record;
    read_status status = fetch_record(L, h, b, record);
    if (status != read_status::record) {
        close_handle(L, h, false);
        if (b != nullptr) end_call(h, b);
        if (status == read_status::no_memory) raise_no_memory(L);
        lua_pushnil(L);
        lua_pushliteral(L, "empty file");
        return 2;
    }
    lua_createtable(L, static_cast<int>(record.count), 0);  // handle, header
    h->ncols = split_line(L, record, nullptr, b->unescaped);
    end_call(h, b);
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, -2);
    return 2;
}

}  // namespace csv
