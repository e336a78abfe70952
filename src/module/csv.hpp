// Shared declarations of the module: the handle record, the type names, the conversion flags and
// the Lua entry points that luaopen_csv registers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../codec/buffer.hpp"
#include "../stream/record_source.hpp"
#include "compat.hpp"

namespace csv {

constexpr const char *reader_type = "*CSV_RD";
constexpr const char *writer_type = "*CSV_WT";
constexpr const char *array_type = "*CSV_ARR";

// Per-column conversion flags of a reader.
constexpr uint8_t CONV_TRY = 0x01;      // still try to read this column's fields as numbers
constexpr uint8_t CONV_NUMERIC = 0x02;  // a field of this column has been read as a number

// The record inside every reader and writer userdata. Plain data, so that a Lua error can never
// skip a destructor: close_handle releases what it owns, and __gc calls it.
struct csv_handle {
    FILE *stream;     // null once closed (or, for a reader, at the end of its input)
    int64_t ncols;    // columns every data row must have; 0 until the first row is known
    growable<uint8_t> conv;  // one flag byte per column, for a converting reader
    int rowref;       // registry reference of the row table that rows() refills
    char sep;
    int64_t lineno;   // number of the next data row, for messages
    bool converting;  // the reader converts numeric columns
    bool standard;    // the stream is standard input or output: __gc leaves it open
    bool written;     // a writer has written a line
    int write_error;  // errno of the first failed write, reported again by close
    record_source source;  // a reader's line and field buffers
    byte_buffer text;      // a writer's line; a reader's unescaped fields
};

static_assert(alignof(csv_handle) <= 8, "Lua 5.1 userdata is only 8-byte aligned");

// Creates a closed handle with the metatable `type_name`; leaves it on the stack.  [-0, +1, m]
csv_handle *new_handle(lua_State *L, const char *type_name, char sep);

// Closes the stream (unless `keep_standard` and it is a standard stream, which is then flushed)
// and releases the buffers, the flags and the row table. Idempotent. Returns the errno of a
// failed write or close of a writer, else 0.  [-0, +0, -]
int close_handle(lua_State *L, csv_handle *h, bool keep_standard);

// Lua entry points.
int csv_parse(lua_State *L);
int csv_convert(lua_State *L);
int csv_reader(lua_State *L);
int csv_writer(lua_State *L);
int reader_read(lua_State *L);
int reader_rows(lua_State *L);
int writer_write(lua_State *L);
int handle_close(lua_State *L);
int handle_gc(lua_State *L);
int array_copy(lua_State *L);
int array_index(lua_State *L);

}  // namespace csv
