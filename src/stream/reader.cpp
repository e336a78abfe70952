#include <cerrno>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "open.hpp"

namespace csv {

// reader([name [, header [, convert [, sep]]]]): handle and header row, the handle alone, or
// nil and a message.
int csv_reader(lua_State *L) {
    size_t name_len;
    const char *name = luaL_optlstring(L, 1, "stdin", &name_len);
    bool header = opt_flag(L, 2);
    bool converting = opt_flag(L, 3);
    char sep = check_separator(L, 4);

    csv_handle *h = new_handle(L, reader_type, sep);  // handle
    h->converting = converting;
    if (!open_stream(h, name, name_len, "stdin", stdin, "r")) return open_failure(L, errno);
    if (!header) return 1;

    record_view record;
    read_status status = read_record(h->source, h->stream, sep, record);
    if (status != read_status::record) {
        close_handle(L, h, false);
        if (status == read_status::no_memory) raise_no_memory(L);
        lua_pushnil(L);
        lua_pushliteral(L, "empty file");
        return 2;
    }
    lua_createtable(L, static_cast<int>(record.count), 0);  // handle, header
    h->ncols = split_line(L, record, nullptr, h->text);
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, -2);
    return 2;
}

}  // namespace csv
