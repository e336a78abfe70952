// The steps of reading a row, shared by the rows the C API builds (rows.cpp) and those that
// compiled Lua code builds under LuaJIT (jit_rows.cpp).
#pragma once

#include "../module/csv.hpp"
#include "call_buffers.hpp"

namespace csv {

// How a row is delivered: a new table (read), the shared table (rows), or a new table keyed by
// the header's names (records). Only read reports bad rows as results.
enum class delivery { read, rows, records };

// Reads the next row and delivers it as `how` says. Returns what the method returns: the table,
// nil and a message, or nothing at the end of input (which closes the reader). Every row read
// counts, however it ends. The call takes its block once and gives it back once, before it
// returns or raises. `handle`: where the caller has the reader itself.  [-0, +(0|1|2), e]
int read_row(lua_State *L, csv_handle *h, int handle, delivery how);

// What every row read does first: true when the call ends there, with `results` pushed.
bool row_refused(lua_State *L, csv_handle *h, delivery how, int &results);

// A row read not begun: `row` until something else is found. Its message is left alone.
row_read no_row_yet();

// The next row as prepared values in the call's block, from the reader's thread or its input.
// With `L` null it runs no Lua.
void take_prepared(lua_State *L, csv_handle *h, buffer_block *block, row_read &r);

// Does what a row read leaves to Lua: closes the reader, tells of a bad field (`raised` when the
// warn function raised), reports the block's growth to the collector.
row_result finish_row(lua_State *L, csv_handle *h, buffer_block *block, const row_read &r);

// What a call returns or raises for a row not delivered, once its block is given back.
int undelivered(lua_State *L, delivery how, row_result r, const message &m);

// Pushes the row table that rows() refills, made on first use; `values`: the stack index of the
// handle's values table, or 0 to look it up.  [-0, +1, m]
void push_row_table(lua_State *L, csv_handle *h, int count, int values = 0);

}  // namespace csv
