// Shared declarations of the module: the handle record and the Lua entry points that luaopen_csv
// registers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "../codec/buffer.hpp"
#include "../codec/dialect.hpp"
#include "../codec/record_source.hpp"
#include "../codec/row_rules.hpp"
#include "adapters.hpp"
#include "compat.hpp"
#include "types.hpp"

namespace csv {

struct buffer_block;
struct endpoint_ops;
struct reader_thread;

// The state of the rows that compiled Lua code builds under LuaJIT from values read in place, in
// the handle's slot block (jit_rows.cpp).
struct in_place_rows {
    buffer_block *deferred;  // the block of a row read in place whose end needs Lua
    size_t slot_changes;     // how often another block's lease has taken the slot
    bool building;           // compiled Lua code is building a row's table
    bool through_api;        // a row's building was re-entered or abandoned: rows go through
                             // the C API from then on
};

// A reader's state: how it reads its input and makes its records rows.
struct reader_state {
    dialect format;   // separator, quote, escape and the rest of the input's dialect
    row_rules rules;  // how its records become rows
    byte_input input;
    byte_buffer lookahead;  // the lines read ahead to decide the columns' types
    reader_thread *worker;  // the thread reading ahead (reader_thread.hpp), or null
    int64_t lineno;   // number of the next data row, for messages
    uint64_t shared_row_version;  // bumped by each fill of the rows() table, so that a fill sees
                                  // another one nested in it
    int rowref;       // the row table that rows() refills
    int warn_ref;     // the function told of bad fields; LUA_NOREF: stderr
    bool skip_failed;  // the input failed while its first lines were skipped (failure says
                       // why): the first read reports it
    bool warn_silent;  // no one is told of a bad field
};

// A writer's settings, fixed by csv.writer, and what it has done.
struct writer_state {
    line_format line;  // the dialect (its line end and quoting too), number form and decimal
                       // point; its per-call fields are set by each write
    bool bom;          // a UTF-8 byte-order mark goes before the first line
    bool protect;      // texts that a spreadsheet would take for formulas get a leading "'"
    bool written;      // a line has been written
    int write_error;   // errno of the first failed write, reported again by close
    int na_ref;        // the text written for a missing value; LUA_NOREF: an empty field
};

// The blocks of buffers that calls lease (call_buffers.hpp).
struct call_leases {
    growable<buffer_block *> blocks;  // every block the handle has made
    buffer_block *slot_block;  // the block whose lease lease_slot holds
    buffer_block *free_block;  // slot_block while no call holds it, else null
    int lease_slot;   // slot_block's lease, or false
    int lease_table;  // the weak table of leases, by block index, and of the handle itself at 0
                      // (see handle_gc)
    int lease_room;   // how many blocks the lease table has room for without growing
    unsigned calls_unwatched;  // calls since the collector was last looked at
    int calls;  // calls holding a block; an error can leave it too high, which only delays a free
};

// The record inside every reader and writer userdata. Plain data, so that a Lua error can never
// skip a destructor: close_handle releases what it owns, and __gc calls it.
//
// Lua code can run inside any call on a handle (finalisers, sources, sinks), and may use the
// same handle. So each call works in a block of buffers of its own (call_buffers.hpp), and a close
// frees only what no call holds: a call frees what it held when it finds the handle closed on
// its way out.
struct csv_handle {
    FILE *stream;     // the stream of a file, standard or io_file endpoint
    char *stream_buffer;  // the buffer of a file the handle opened, freed after it is closed
    bool closed;
    const endpoint_ops *endpoint;  // what the handle reads from or writes to (endpoint.hpp)
    bool in_source_or_sink;  // a reader is calling its source, or a writer its sink
    bool has_values;  // the handle has a values table (handle_values.hpp), which holds the
                      // Lua values that the fields ending in _ref, _slot or _table name
    int ref;          // the io file object or the function
    const void *io_block;  // the io file object's userdata block
    int missing_ref;  // a reader's missing value (LUA_NOREF: 0), or the value a writer writes
                      // as a missing value (LUA_NOREF: none)
    int names_ref;    // a copy of the header's names (records()), or a writer's field names
    reader_state reader;
    writer_state writer;
    call_leases leases;
    in_place_rows in_place;  // how compiled Lua code reads the reader's rows (jit_rows.cpp)
    char failure[128];  // a source's or sink's failure; a sink's is reported again by close
};

static_assert(alignof(csv_handle) <= 8, "Lua 5.1 userdata is only 8-byte aligned");

// Creates a closed handle with the metatable `type_name`; leaves it on the stack.  [-0, +1, m]
csv_handle *new_handle(lua_State *L, const char *type_name, const dialect &format);

// The handle at `index` when it is a reader or writer, else null.  [-0, +0, -]
csv_handle *to_handle(lua_State *L, int index, const char *type_name);

// Frees what a reader's rows are read with (flags, text columns, missing texts and value, the
// warn function, the header's names): when it is closed and no call holds its buffers any more,
// and when it is collected.  [-0, +0, -]
void release_row_rules(lua_State *L, csv_handle *h);

// Closes the endpoint (`collecting`: as __gc does, leaving standard streams and borrowed files
// open and calling no Lua function) and frees what no call holds. Idempotent. Returns the errno
// of a failed write or close of a writer, else 0.  [-0, +0, -]
int close_handle(lua_State *L, csv_handle *h, bool collecting);

// The registry key of the module table, whose fields `threads` and `thread_min_size` readers
// consult: the address of this byte.
extern const char module_key;

// The file size from which a reader with `threads` reads ahead in a thread, unless
// csv.thread_min_size says otherwise.
constexpr double default_thread_min_size = 1024 * 1024;

// What luaopen_csv sets up, besides the metatables and the module table. Each is defined beside
// what it serves.
// The weak-valued metatable of lease tables (call_buffers.cpp).  [-0, +0, m]
void register_lease_type(lua_State *L);
// The function that calls a source in protection (endpoint.cpp).  [-0, +0, m]
void register_source_step(lua_State *L);
// Learns the size of the io library's file objects (endpoint.cpp).  [-0, +0, -]
void detect_io_block_size(lua_State *L);
// Sets the module table's field `dialects` (on top of the stack) to the built-in dialects
// (dialects.cpp).  [-0, +0, m]
void register_dialects(lua_State *L);
// Sets the module table's `ffi` field (on top of the stack) to false, then under LuaJIT with the
// JIT and the FFI there replaces the readers' read, rows and records with those of jit_rows.lua,
// which keeps `ffi` up to date (jit_rows.cpp).  [-0, +0, m]
void install_jit_rows(lua_State *L);

// Lua entry points.
int csv_parse(lua_State *L);
int csv_convert(lua_State *L);
int csv_reader(lua_State *L);
int csv_ranges(lua_State *L);
int csv_sniff(lua_State *L);
int csv_writer(lua_State *L);
int reader_read(lua_State *L);
int reader_rows(lua_State *L);
int reader_records(lua_State *L);
int reader_position(lua_State *L);
int reader_prepare(lua_State *L);
int reader_give_back(lua_State *L);
int reader_slot_lease(lua_State *L);
int writer_write(lua_State *L);
int handle_close(lua_State *L);
int handle_gc(lua_State *L);
int handle_close_scope(lua_State *L);
int array_copy(lua_State *L);
int array_index(lua_State *L);

}  // namespace csv
