#include <climits>
#include <cstring>

#include "../codec/adapters.hpp"
#include "../codec/column_rule.hpp"
#include "../module/boundary.hpp"
#include "../module/collector_watch.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "endpoint.hpp"
#include "reader_thread.hpp"
#include "reading.hpp"

namespace csv {

namespace {

// Reads the next record, or with `record` null the next line as it stands, calling the source for
// more text as needed.
read_status fetch(lua_State *L, csv_handle *h, buffer_block *block, record_view *record) {
    record_buffers &b = block->record;
    for (;;) {
        if (h->closed) return read_status::end;
        if (!h->endpoint->usable(h)) {
            std::snprintf(h->failure, sizeof h->failure, "file is closed");
            b.partial = false;
            return read_status::read_error;
        }
        read_status status = record != nullptr ? read_record(h->input, b, h->format, *record)
                                               : read_line(h->input, b);
        if (status == read_status::read_error)
            std::snprintf(h->failure, sizeof h->failure, "%s",
                          read_error_text(h->input, h->input.error));
        if (status != read_status::need_chunk) return status;
        if (h->input.fails_after_pending) {  // the source failed while the reader read ahead
            b.partial = false;
            return read_status::read_error;
        }
        switch (h->endpoint->refill(L, h)) {
            case refilled: break;
            case refill_end: end_input(h->input); break;
            case refill_failed: b.partial = false; return read_status::read_error;
            case refill_no_memory: b.partial = false; return read_status::no_memory;
            default: return read_status::need_chunk;  // the source's error on top
        }
    }
}

}  // namespace

read_status fetch_record(lua_State *L, csv_handle *h, buffer_block *block, record_view &record) {
    return fetch(L, h, block, &record);
}

read_status fetch_line(lua_State *L, csv_handle *h, buffer_block *block) {
    return fetch(L, h, block, nullptr);
}

namespace {

// How a row is delivered: a new table (read), the shared table (rows), or a new table keyed by
// the header's names (records). Only read reports bad rows as results.
enum class delivery { read, rows, records };

// A bad row: nil and the message as results, or the message raised.
int row_failure(lua_State *L, delivery how, const message &m) {
    if (how != delivery::read) raise_bare(L, m.text);
    lua_pushnil(L);
    lua_pushstring(L, m.text);
    return 2;
}

// Pushes the row table that rows() refills, made on first use.  [-0, +1, m]
void push_row_table(lua_State *L, csv_handle *h, int count) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, h->rowref);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, count, 0);
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);  // row
    // A nested step may have made one meanwhile: this one replaces it.
    luaL_unref(L, LUA_REGISTRYINDEX, h->rowref);
    h->rowref = ref;
}

// The answer to a read from inside the reader's own source: nil and the message from read, raised
// by rows and records. No row is read, so none is counted.
int refuse_nested(lua_State *L, delivery how) {
    if (how != delivery::read) raise_bare(L, "reader is in use");
    lua_pushnil(L);
    lua_pushliteral(L, "reader is in use");
    return 2;
}

// Tells of a field that is not a number in a numeric column: its text on standard error, its text,
// column and data row to the warn function, or nothing. False when the warn function raised: its
// error is on top, to be raised again once the call's block is given back.  [-0, +(0|1), -]
bool warn_bad_field(lua_State *L, csv_handle *h, const bad_field &bad, int64_t column,
                    int64_t row) {
    if (h->warn_silent) return true;
    if (h->warn_ref == LUA_NOREF) {
        report_bad_field(bad.text, bad.len);
        return true;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, h->warn_ref);
    lua_pushlstring(L, bad.text, bad.len);
    push_whole_number(L, column);
    push_whole_number(L, row);
    return lua_pcall(L, 3, 0, 0) == 0;
}

// Drops the fields of the shared row table past `count`, left by a longer row (storing nil
// allocates nothing).  [-0, +0, -]
void drop_fields_past(lua_State *L, size_t count) {
    for (size_t k = lua_objlen(L, -1); k > count; --k) {
        lua_pushnil(L);
        lua_rawseti(L, -2, static_cast<int>(k));
    }
}

// The messages of rows that are not delivered, each in one place.
message unclosed_message(long long row) {
    return format_message("line %lld: unclosed quoted field", row);
}
message read_error_message(long long row, const char *reason) {
    return format_message("line %lld: read error: %s", row, reason);
}
message too_wide_message(long long row, long long count) {
    return format_message("line %lld: too many columns %lld", row, count);
}
message wrong_width_message(long long row, long long count, long long expected) {
    return format_message("line %lld: wrong number of columns %lld, expecting %lld", row, count,
                          expected);
}
message too_long_message(long long row) {
    return format_message("line %lld: record too long", row);
}
message bad_field_message(long long row, long long field) {
    return format_message("line %lld: conversion failed on field %lld", row, field);
}

// Pushes the table a row is delivered in, as `how` says, and has `store` fill it: `store` returns
// a negative number to give up (a bad field), with the table left on top. In the shared rows()
// table, Lua code run while it is filled may step this reader too and refill it: then this row is
// stored again, whole.  [-0, +1 (+2 for records), e]
template <typename Store>
int64_t fill_row_table(lua_State *L, csv_handle *h, delivery how, size_t count,
                       field_rules &rules, Store store) {
    int64_t r;
    if (how == delivery::rows) {
        push_row_table(L, h, static_cast<int>(count));
        uint64_t fill;
        do {
            fill = ++h->shared_row_version;
            r = store();
        } while (r >= 0 && h->shared_row_version != fill);
        if (r >= 0 && h->rules.ragged) drop_fields_past(L, count);
    } else if (how == delivery::records) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, h->names_ref);  // names
        rules.names = lua_gettop(L);
        rules.name_count = lua_objlen(L, -1);
        lua_createtable(L, 0, static_cast<int>(count));   // names, record
        r = store();
    } else {
        lua_createtable(L, static_cast<int>(count), 0);
        r = store();
    }
    return r;
}

// What reading a row came to, handed out once the call's block is given back: the row's table
// or the error to raise again on top of the stack, or a bad row, whose message goes to the
// caller's `message` (left alone otherwise: it is large).
enum class row_result { row, end, failure, no_memory, raised };

row_result fail(message &out, const message &m) {
    out = m;
    return row_result::failure;
}

// The next row of a reader whose thread reads ahead: it comes with its width checked and its
// values prepared, and is copied into the call's block before any Lua call.
row_result prepared_row_into(lua_State *L, csv_handle *h, delivery how, buffer_block *block,
                             message &m) {
    record_buffers &b = block->record;
    prepared_row taken = take_row(h->worker, b.values, b.unescaped);
    long long row = static_cast<long long>(h->lineno);
    if (taken.outcome == row_outcome::not_taken) return row_result::no_memory;
    if (taken.outcome == row_outcome::end) {
        close_handle(L, h, false);
        return row_result::end;
    }
    ++h->lineno;
    h->input.position = taken.position;  // the worker's input stands for the handle's meanwhile
    switch (taken.outcome) {
        case row_outcome::row: break;
        case row_outcome::no_memory: return row_result::no_memory;
        case row_outcome::too_long: return fail(m, too_long_message(row));
        case row_outcome::too_wide:
            return fail(m, too_wide_message(row, static_cast<long long>(taken.width)));
        case row_outcome::wrong_width:
            return fail(m, wrong_width_message(row, static_cast<long long>(taken.width),
                                              static_cast<long long>(taken.expected)));
        case row_outcome::bad_field: {
            int64_t column = static_cast<int64_t>(taken.bad_column + 1);
            bad_field bad{b.unescaped.data + taken.bad_begin, taken.bad_len};
            if (!warn_bad_field(L, h, bad, column, row)) return row_result::raised;
            return fail(m, bad_field_message(row, column));
        }
        default: {  // the last row: the reader closes
            if (taken.outcome == row_outcome::unclosed)
                m = unclosed_message(row);
            else if (taken.outcome == row_outcome::forked)
                m = read_error_message(row, "the reader thread stayed in the parent process");
            else
                m = read_error_message(row, read_error_text(h->input, taken.error));
            close_handle(L, h, false);
            return row_result::failure;
        }
    }
    account_growth(L, block);

    // The block is this call's: Lua code run by the pushes reads rows into blocks of its own.
    const prepared_value *values = b.values.data;
    const size_t count = b.values.size;
    const char *text = b.unescaped.data;
    field_rules rules{nullptr, h->missing_ref};
    fill_row_table(L, h, how, count, rules, [&] {
        push_values(L, values, count, text, rules);
        return int64_t{0};
    });
    return row_result::row;
}

// The next row read on the Lua thread: its record read, its width checked, its fields split.
row_result record_row_into(lua_State *L, csv_handle *h, delivery how, buffer_block *block,
                           message &m) {
    record_view record;
    read_status status = fetch_record(L, h, block, record);
    long long row = static_cast<long long>(h->lineno);
    switch (status) {
        case read_status::record: break;
        case read_status::need_chunk: return row_result::raised;  // by the source
        case read_status::end: close_handle(L, h, false); return row_result::end;
        case read_status::no_memory: ++h->lineno; return row_result::no_memory;
        case read_status::too_long: ++h->lineno; return fail(m, too_long_message(row));
        default: {  // unclosed or a read error: the reader closes
            ++h->lineno;
            m = status == read_status::unclosed ? unclosed_message(row)
                                                : read_error_message(row, h->failure);
            close_handle(L, h, false);
            return row_result::failure;
        }
    }
    ++h->lineno;
    account_growth(L, block);

    long long count = static_cast<long long>(record.count);
    switch (check_width(h->rules, record.count, INT_MAX)) {
        case width_check::fits: break;
        case width_check::too_wide: return fail(m, too_wide_message(row, count));
        case width_check::wrong_width:
            return fail(m, wrong_width_message(row, count, static_cast<long long>(h->rules.ncols)));
        case width_check::no_memory: return row_result::no_memory;
    }
    field_rules rules{&h->rules, h->missing_ref};
    rules.format = &h->format;
    // Rows all as wide as the first cannot make a nested call grow the flags.
    rules.flags_stable = !h->rules.ragged;
    byte_buffer &scratch = block->record.unescaped;
    bad_field bad{};
    int64_t r = fill_row_table(L, h, how, h->rules.delivered(record.count), rules,
                               [&] { return split_line(L, record, rules, scratch, &bad); });
    if (r < 0) {
        lua_pop(L, 1);
        if (!warn_bad_field(L, h, bad, -r, row)) return row_result::raised;
        return fail(m, bad_field_message(row, static_cast<long long>(-r)));
    }
    return row_result::row;
}

// Reads the next row and delivers it as `how` says. Returns what the method returns: the table,
// nil and a message, or nothing at the end of input (which closes the reader). Every row read
// counts, however it ends. The call takes its block once and gives it back once, before it
// returns or raises.  [-0, +(0|1|2), e]
int read_row(lua_State *L, csv_handle *h, delivery how) {
    count_call_for_watch(L, h->calls_unwatched);
    if (h->closed) return 0;
    if (h->in_source_or_sink) return refuse_nested(L, how);
    if (h->skip_failed) {
        h->skip_failed = false;
        message m = read_error_message(static_cast<long long>(h->lineno++), h->failure);
        close_handle(L, h, false);
        return row_failure(L, how, m);
    }
    buffer_block *block = take_buffers(L, h);  // lease
    const int lease_index = lua_gettop(L);
    message m;
    row_result r = h->closed ? row_result::end  // by a finaliser run while leasing
                   : h->worker != nullptr ? prepared_row_into(L, h, how, block, m)
                                          : record_row_into(L, h, how, block, m);
    give_back(L, h, block, lease_index);
    switch (r) {
        case row_result::row: return 1;
        case row_result::end: return 0;
        case row_result::failure: return row_failure(L, how, m);
        case row_result::no_memory: raise_no_memory(L);
        default: raise_again(L);
    }
}

int rows_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, lua_upvalueindex(1)));
    return read_row(L, h, delivery::rows);
}

int records_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, lua_upvalueindex(1)));
    return read_row(L, h, delivery::records);
}

}  // namespace

// read(h): the next row in a new table; nil and a message for a bad row; nothing at the end.
int reader_read(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    return read_row(L, h, delivery::read);
}

// rows(h): an iterator that refills one shared row table and raises on a bad row.
int reader_rows(lua_State *L) {
    luaL_checkudata(L, 1, reader_type);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, rows_step, 1);
    return 1;
}

// position(h): the lines where the last record read began and ended and the byte where it began,
// or nil before any.
int reader_position(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    const record_position &p = h->input.position;
    if (p.first_line == 0) return 0;
    push_whole_number(L, p.first_line);
    push_whole_number(L, p.last_line);
    push_whole_number(L, static_cast<int64_t>(p.offset));
    return 3;
}

// records(h): an iterator whose every step is a new table keyed by the header's names.
int reader_records(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    if (h->names_ref == LUA_NOREF && !h->closed)
        luaL_error(L, "records needs a reader with a header");
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, records_step, 1);
    return 1;
}

}  // namespace csv
