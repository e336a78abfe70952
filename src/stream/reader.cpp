#include <cerrno>
#include <climits>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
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

    buffer_block *block = take_buffers(L, h);  // handle, lease
    int lease_index = lua_gettop(L);
    record_view record;
    read_status status = fetch_record(L, h, block, lease_index, record);
    if (status != read_status::record) {
        // No header: "empty file", with why when there was more to it than an empty input.
        message why{};
        if (status == read_status::read_error)
            why = format_message("read error: %s", h->failure);
        else if (status == read_status::unclosed)
            why = format_message("unclosed quoted field");
        close_handle(L, h, false);
        give_back(L, h, block, lease_index);
        if (status == read_status::no_memory) raise_no_memory(L);
        lua_pushnil(L);
        lua_pushliteral(L, "empty file");
        if (why.text[0] == '\0') return 2;
        lua_pushstring(L, why.text);
        return 3;
    }
    if (record.count > INT_MAX) {
        long long count = static_cast<long long>(record.count);
        close_handle(L, h, false);
        give_back(L, h, block, lease_index);
        lua_pushnil(L);
        lua_pushstring(L, format_message("too many columns %lld", count).text);
        return 2;
    }
    account_growth(L, block);
    lua_createtable(L, static_cast<int>(record.count), 0);  // handle, lease, header
    h->ncols = split_line(L, record, nullptr, block->record.unescaped);
    give_back(L, h, block, lease_index);
    lua_remove(L, lease_index);  // handle, header
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, -2);
    return 2;
}

}  // namespace csv
