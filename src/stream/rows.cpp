// Reading rows through the C API: read, rows and records, each row's record read, its width
// checked and its fields pushed, or taken from the reader's thread.
#include "rows.hpp"

#include <climits>
#include <cstdint>
#include <cstring>

#include "../codec/column_rule.hpp"
#include "../codec/reader_thread.hpp"
#include "../module/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/collector_watch.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "endpoint.hpp"
#include "handle_values.hpp"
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
        byte_input &in = h->reader.input;
        read_status status = record != nullptr ? read_record(in, b, h->reader.format, *record)
                                               : read_line(h->reader.input, b);
        if (status == read_status::read_error)
            std::snprintf(h->failure, sizeof h->failure, "%s",
                          read_error_text(h->reader.input, h->reader.input.error));
        if (status != read_status::need_chunk) return status;
        // A failed source ends the record being read on the line it could not complete.
        auto source_failed = [&] {
            b.partial = false;
            h->reader.input.position.last_line = h->reader.input.lines + 1;
            return read_status::read_error;
        };
        if (h->reader.input.fails_after_pending) return source_failed();  // while reading ahead
        switch (h->endpoint->refill(L, h)) {
            case refilled: break;
            case refill_end: end_input(h->reader.input); break;
            case refill_failed: return source_failed();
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

// A bad row: nil and the message as results, or the message raised.
int row_failure(lua_State *L, delivery how, const message &m) {
    if (how != delivery::read) raise_bare(L, m.text);
    lua_pushnil(L);
    lua_pushstring(L, m.text);
    return 2;
}

}  // namespace

void push_row_table(lua_State *L, csv_handle *h, int count, int values) {
    if (values != 0) push_value_at(L, values, h->reader.rowref);
    else push_value(L, h, h->reader.rowref);
    if (!lua_isnil(L, -1)) return;
    lua_pop(L, 1);
    lua_createtable(L, count, 0);
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // A nested step may have made one meanwhile: this one replaces it.
    h->reader.rowref = keep_value(L, h, slot_row);  // row
}

namespace {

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
    if (h->reader.warn_silent) return true;
    if (h->reader.warn_ref == LUA_NOREF) {
        report_bad_field(bad.text, bad.len);
        return true;
    }
    push_value(L, h, h->reader.warn_ref);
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
int64_t fill_row_table(lua_State *L, csv_handle *h, int value_table, delivery how, size_t count,
                       field_rules &rules, Store store) {
    int64_t r;
    int missing = 0;
    if (h->missing_ref != LUA_NOREF) {
        push_value_at(L, value_table, h->missing_ref);  // missing, below the results until in
        missing = rules.missing = lua_gettop(L);
    }
    if (how == delivery::rows) {
        push_row_table(L, h, static_cast<int>(count), value_table);
        uint64_t fill;
        do {
            fill = ++h->reader.shared_row_version;
            r = store();
        } while (r >= 0 && h->reader.shared_row_version != fill);
        if (r >= 0 && h->reader.rules.ragged) drop_fields_past(L, count);
    } else if (how == delivery::records) {
        push_value_at(L, value_table, h->names_ref);  // names
        rules.names = lua_gettop(L);
        rules.name_count = lua_objlen(L, -1);
        lua_createtable(L, 0, static_cast<int>(count));   // names, record
        r = store();
    } else {
        lua_createtable(L, static_cast<int>(count), 0);
        r = store();
    }
    if (missing != 0) lua_remove(L, missing);
    return r;
}

void fail(row_read &r, const message &m) {
    r.result = row_result::failure;
    r.failure = m;
}

// A bad field, at 0-based `column`, whose text is at `begin` in the block's unescaped text.
void fail_bad_field(row_read &r, size_t column, size_t begin, size_t len) {
    r.warns = true;
    r.bad_column = static_cast<int64_t>(column + 1);
    r.bad_begin = begin;
    r.bad_len = len;
    fail(r, bad_field_message(r.row, r.bad_column));
}

// The next row of a reader whose thread reads ahead, into the call's block: it comes with its
// width checked and its values prepared, and is copied into the block. Runs no Lua.
void take_thread_row(csv_handle *h, buffer_block *block, row_read &r) {
    record_buffers &b = block->record;
    prepared_row taken = take_row(h->reader.worker, b.values, b.unescaped);
    r.row = static_cast<long long>(h->reader.lineno);
    if (taken.outcome == row_outcome::not_taken) {
        r.result = row_result::no_memory;
        return;
    }
    if (taken.outcome == row_outcome::end) {
        if (taken.position.first_line != 0) h->reader.input.position = taken.position;  // the end's
        r.result = row_result::end;
        r.closes = true;
        return;
    }
    ++h->reader.lineno;
    // The worker's input stands for the handle's meanwhile.
    h->reader.input.position = taken.position;
    const long long row = r.row;
    switch (taken.outcome) {
        case row_outcome::row: return;
        case row_outcome::no_memory: r.result = row_result::no_memory; return;
        case row_outcome::too_long: return fail(r, too_long_message(row));
        case row_outcome::too_wide:
            return fail(r, too_wide_message(row, static_cast<long long>(taken.width)));
        case row_outcome::wrong_width:
            return fail(r, wrong_width_message(row, static_cast<long long>(taken.width),
                                              static_cast<long long>(taken.expected)));
        case row_outcome::bad_field:
            return fail_bad_field(r, taken.bad_column, taken.bad_begin, taken.bad_len);
        default:  // the last row: the reader closes
            r.closes = true;
            if (taken.outcome == row_outcome::unclosed)
                return fail(r, unclosed_message(row));
            if (taken.outcome == row_outcome::forked)
                return fail(r, read_error_message(
                                   row, "the reader thread stayed in the parent process"));
            return fail(r, read_error_message(row, read_error_text(h->reader.input, taken.error)));
    }
}

// The next record, read on the Lua thread into the call's block, counted and its width checked.
// With `L` null it runs no Lua: only for a reader whose input is not a function. A source's error
// makes the result `raised`, with the error on top.
void take_record(lua_State *L, csv_handle *h, buffer_block *block, record_view &record,
                 row_read &r) {
    read_status status = fetch_record(L, h, block, record);
    const long long row = r.row = static_cast<long long>(h->reader.lineno);
    switch (status) {
        case read_status::record: break;
        case read_status::need_chunk: r.result = row_result::raised; return;
        case read_status::end:
            r.result = row_result::end;
            r.closes = true;
            return;
        case read_status::no_memory:
            ++h->reader.lineno;
            r.result = row_result::no_memory;
            return;
        case read_status::too_long: ++h->reader.lineno; return fail(r, too_long_message(row));
        default:  // unclosed or a read error: the reader closes
            ++h->reader.lineno;
            r.closes = true;
            return fail(r, status == read_status::unclosed ? unclosed_message(row)
                                                           : read_error_message(row, h->failure));
    }
    ++h->reader.lineno;
    long long count = static_cast<long long>(record.count);
    switch (check_width(h->reader.rules, record.count, INT_MAX)) {
        case width_check::fits: return;
        case width_check::too_wide: return fail(r, too_wide_message(row, count));
        case width_check::wrong_width:
            return fail(r, wrong_width_message(row, count,
                                               static_cast<long long>(h->reader.rules.ncols)));
        case width_check::no_memory: r.result = row_result::no_memory; return;
    }
}

}  // namespace

void take_prepared(lua_State *L, csv_handle *h, buffer_block *block, row_read &r) {
    record_buffers &b = block->record;
    block->groups.order = nullptr;
    if (h->reader.worker != nullptr) return take_thread_row(h, block, r);
    record_view record;
    take_record(L, h, block, record, r);
    if (r.result != row_result::row) return;
    b.values.clear();
    b.unescaped.clear();
    // The values grouped by kind, with their texts read where they stand in the record, unless
    // the row is too wide for 32-bit positions.
    kind_groups *groups = nullptr;
    if (h->reader.rules.delivered(record.count) <= UINT32_MAX) {
        b.order.clear();
        block->groups.order = &b.order;
        groups = &block->groups;
    }
    prepared_result p =
        prepare_values(record, h->reader.rules, h->reader.format, b.values, b.unescaped, groups);
    if (p.status == prepared_result::no_memory) {
        r.result = row_result::no_memory;
    } else if (p.status == prepared_result::bad) {
        fail_bad_field(r, p.bad_column, p.bad_begin, p.bad_len);
    }
}

row_result finish_row(lua_State *L, csv_handle *h, buffer_block *block, const row_read &r) {
    if (r.closes) close_handle(L, h, false);
    if (r.warns) {
        bad_field bad{block->record.unescaped.data + r.bad_begin, r.bad_len};
        if (!warn_bad_field(L, h, bad, r.bad_column, r.row)) return row_result::raised;
    }
    if (r.result == row_result::row) account_growth(L, block);
    return r.result;
}

row_read no_row_yet() {
    row_read r;
    r.result = row_result::row;
    r.closes = r.warns = false;
    r.row = 0;
    return r;
}

namespace {

// The next row of a reader whose thread reads ahead, delivered as `how` says; the handle's values
// table is at `value_table`.
row_result prepared_row_into(lua_State *L, csv_handle *h, int value_table, delivery how,
                             buffer_block *block, message &m) {
    row_read taken = no_row_yet();
    take_thread_row(h, block, taken);
    row_result r = finish_row(L, h, block, taken);
    if (r == row_result::failure) m = taken.failure;
    if (r != row_result::row) return r;
    // The block is this call's: Lua code run by the pushes reads rows into blocks of its own.
    const record_buffers &b = block->record;
    const prepared_value *values = b.values.data;
    const size_t count = b.values.size;
    const char *text = b.unescaped.data;
    field_rules rules{nullptr, 0};
    fill_row_table(L, h, value_table, how, count, rules, [&] {
        push_values(L, values, count, text, rules);
        return int64_t{0};
    });
    return row_result::row;
}

// The next row read on the Lua thread: its record read, its width checked, its fields split.
row_result record_row_into(lua_State *L, csv_handle *h, int value_table, delivery how,
                           buffer_block *block, message &m) {
    record_view record;
    row_read taken = no_row_yet();
    take_record(L, h, block, record, taken);
    row_result result = finish_row(L, h, block, taken);
    if (result == row_result::failure) m = taken.failure;
    if (result != row_result::row) return result;
    field_rules rules{&h->reader.rules, 0};
    rules.format = &h->reader.format;
    // Rows all as wide as the first cannot make a nested call grow the flags.
    rules.flags_stable = !h->reader.rules.ragged;
    byte_buffer &scratch = block->record.unescaped;
    bad_field bad{};
    const size_t delivered = h->reader.rules.delivered(record.count);
    int64_t r = fill_row_table(L, h, value_table, how, delivered, rules,
                               [&] { return split_line(L, record, rules, scratch, &bad); });
    if (r < 0) {
        lua_pop(L, 1);
        if (!warn_bad_field(L, h, bad, -r, taken.row)) return row_result::raised;
        m = bad_field_message(taken.row, static_cast<long long>(-r));
        return row_result::failure;
    }
    return row_result::row;
}

}  // namespace

bool row_refused(lua_State *L, csv_handle *h, delivery how, int &results) {
    count_call_for_watch(L, h->leases.calls_unwatched);
    results = 0;
    if (h->closed) return true;
    if (h->in_source_or_sink) {
        results = refuse_nested(L, how);
        return true;
    }
    if (!h->reader.skip_failed) return false;
    h->reader.skip_failed = false;
    message m = read_error_message(static_cast<long long>(h->reader.lineno++), h->failure);
    close_handle(L, h, false);
    results = row_failure(L, how, m);
    return true;
}

int undelivered(lua_State *L, delivery how, row_result r, const message &m) {
    switch (r) {
        case row_result::end: return 0;
        case row_result::failure: return row_failure(L, how, m);
        case row_result::no_memory: raise_no_memory(L);
        default: raise_again(L);
    }
}

int read_row(lua_State *L, csv_handle *h, int handle, delivery how) {
    int results;
    if (row_refused(L, h, how, results)) return results;
    const int value_table = push_values_table(L, h, handle);  // values: one look-up for the call
    buffer_block *block = take_buffers(L, h, value_table);  // values, lease
    const int lease_index = lua_gettop(L);
    message m;
    row_result r = h->closed ? row_result::end  // by a finaliser run while leasing
                   : h->reader.worker != nullptr
                       ? prepared_row_into(L, h, value_table, how, block, m)
                       : record_row_into(L, h, value_table, how, block, m);
    give_back(L, h, block, lease_index);
    return r == row_result::row ? 1 : undelivered(L, how, r, m);
}

namespace {

int rows_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, lua_upvalueindex(1)));
    return read_row(L, h, lua_upvalueindex(1), delivery::rows);
}

int records_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, lua_upvalueindex(1)));
    return read_row(L, h, lua_upvalueindex(1), delivery::records);
}

}  // namespace

// read(h): the next row in a new table; nil and a message for a bad row; nothing at the end.
int reader_read(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    return read_row(L, h, 1, delivery::read);
}

namespace {

// Returns the iterator: a step made by the Lua function in the method's upvalue, if any (rows
// built by compiled code, jit_rows.lua), else `step`, the C function.  [-0, +1, e]
int push_step(lua_State *L, lua_CFunction step) {
    if (lua_isfunction(L, lua_upvalueindex(1))) {
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        return 1;
    }
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, step, 1);
    return 1;
}

}  // namespace

// rows(h): an iterator that refills one shared row table and raises on a bad row.
int reader_rows(lua_State *L) {
    luaL_checkudata(L, 1, reader_type);
    return push_step(L, rows_step);
}

// position(h): the lines where the last record read began and ended and the byte where it began,
// or nil before any.
int reader_position(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, reader_type));
    const record_position &p = h->reader.input.position;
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
    return push_step(L, records_step);
}

}  // namespace csv
