#include <climits>
#include <cstring>

#include "../codec/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"

namespace csv {

namespace {

// A bad row: nil and the message as results, or the message raised. Either way the row counts.
int row_failure(lua_State *L, csv_handle *h, bool soft_errors, const message &m) {
    ++h->lineno;
    if (!soft_errors) raise_bare(L, m.text);
    lua_pushnil(L);
    lua_pushstring(L, m.text);
    return 2;
}

// The flag bytes of a converting reader, one per column, all CONV_TRY at first.
bool prepare_flags(csv_handle *h) {
    size_t n = static_cast<size_t>(h->ncols);
    if (!h->conv.reserve(n)) return false;
    std::memset(h->conv.data, CONV_TRY, n);
    h->conv.size = n;
    return true;
}

// Reads the next row into the table on top of the stack. Returns what the method returns: the
// table, nil and a message, or nothing at the end of input (which closes the reader).
//  [-0, +(0|1|2), m]
int read_row(lua_State *L, csv_handle *h, bool soft_errors) {
    if (h->stream == nullptr) return 0;
    record_view record;
    switch (read_record(h->source, h->stream, h->sep, record)) {
        case read_status::record:
            break;
        case read_status::end:
            close_handle(L, h, false);
            return 0;
        case read_status::unclosed: {
            message m = format_message("line %lld: unclosed quoted field",
                                       static_cast<long long>(h->lineno));
            close_handle(L, h, false);
            return row_failure(L, h, soft_errors, m);
        }
        case read_status::read_error: {
            message m = format_message("line %lld: read error: %s",
                                       static_cast<long long>(h->lineno),
                                       std::strerror(h->source.error));
            close_handle(L, h, false);
            return row_failure(L, h, soft_errors, m);
        }
        case read_status::no_memory:
            close_handle(L, h, false);
            raise_no_memory(L);
    }

    int64_t count = static_cast<int64_t>(record.count);
    if (count > INT_MAX) {
        return row_failure(L, h, soft_errors,
                           format_message("line %lld: too many columns %lld",
                                          static_cast<long long>(h->lineno),
                                          static_cast<long long>(count)));
    }
    if (h->ncols == 0) h->ncols = count;  // without a header, the first row fixes the width
    if (h->converting && h->conv.data == nullptr && !prepare_flags(h)) raise_no_memory(L);
    if (count != h->ncols) {
        return row_failure(L, h, soft_errors,
                           format_message("line %lld: wrong number of columns %lld, expecting %lld",
                                          static_cast<long long>(h->lineno),
                                          static_cast<long long>(count),
                                          static_cast<long long>(h->ncols)));
    }
    int64_t r = split_line(L, record, h->converting ? h->conv.data : nullptr, h->text);
    if (r < 0) {
        return row_failure(L, h, soft_errors,
                           format_message("line %lld: conversion failed on field %lld",
                                          static_cast<long long>(h->lineno),
                                          static_cast<long long>(-r)));
    }
    ++h->lineno;
    return 1;
}

int rows_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, lua_upvalueindex(1)));
    if (h->stream == nullptr) return 0;
    lua_rawgeti(L, LUA_REGISTRYINDEX, h->rowref);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, static_cast<int>(h->ncols), 0);
        luaL_getmetatable(L, array_type);
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        h->rowref = luaL_ref(L, LUA_REGISTRYINDEX);  // row
    }
    return read_row(L, h, false);
}

}  // namespace

// read(h): the next row in a new table; nil and a message for a bad row; nothing at the end.
int reader_read(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    if (h->stream == nullptr) return 0;
    lua_createtable(L, static_cast<int>(h->ncols), 0);
    return read_row(L, h, true);
}

// rows(h): an iterator that refills one shared row table and raises on a bad row.
int reader_rows(lua_State *L) {
    luaL_checkudata(L, 1, reader_type);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, rows_step, 1);
    return 1;
}

}  // namespace csv
