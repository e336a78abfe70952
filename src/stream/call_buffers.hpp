// The buffers a call on a handle works in.
//
// Lua code can run inside any call (finalisers at every allocation, sources, sinks) and may use
// the same handle, and a Lua error can leave a call at any allocation. So a call leases a block of
// buffers from the handle, and the lease is a Lua value on the call's own stack, listed in the
// handle's weak lease table: while the call runs, the lease is alive and the block is its alone;
// once the call has ended, normally or by an error, the lease is garbage, the collector clears it
// from the table, and the block can be leased again. Nothing is marked held for good.
//
// The handle keeps one block's lease in a registry slot, so that a call takes that block without
// allocating. A call that finds it taken (Lua code run inside another call, or the first call
// after an error) makes a lease and takes any block whose lease is gone, or a new one; when it
// ends, its block takes the slot.
// The blocks belong to the handle: close frees what no call holds, the collector's __gc frees
// the rest. The lease table also holds the handle, weakly, so that __gc can tell the collector's
// call (the collector has cleared it) from one that Lua code makes, maybe inside a call.
#pragma once

#include "../module/boundary.hpp"
#include "../module/csv.hpp"

namespace csv {

struct buffer_block;

// A row of prepared values in a block, as the Lua side that builds its table sees it (jit_rows.lua
// declares the same layout): a block's own, at a fixed place, so that one pointer reaches it.
struct prepared_view {
    const prepared_value *values;
    const char *text;               // what the texts' `begin` counts from
    uint64_t *shared_row_version;   // the handle's, bumped by each fill of the rows() table
    buffer_block *block;
    csv_handle *handle;
    size_t count;                   // how many values
    const uint32_t *order;          // their positions grouped by kind (kind_groups), or null
    size_t numbers, texts;          // how many numbers at the front of `order`, texts at its end
};

// What reading a row came to, handed out once the call's block is given back: the row's table
// or the error to raise again on top of the stack, or a bad row, whose message goes to the
// caller's `message` (left alone otherwise: it is large).
enum class row_result { row, end, failure, no_memory, raised };

// What reading a row without running Lua came to, and what is left to do with Lua (rows.cpp).
struct row_read {
    row_result result;
    bool closes;            // the reader is to close: its input ended or failed
    bool warns;             // a bad field is to be told of: its text is in the block's unescaped
    long long row;          // the data row
    int64_t bad_column;     // warns: the bad field's 1-based column
    size_t bad_begin, bad_len;
    message failure;        // result failure: the message
};

struct buffer_block {
    record_buffers record;
    size_t accounted;  // bytes already reported to the collector
    int index;         // its key in the handle's lease table
    prepared_view view;
    kind_groups groups;  // how the prepared row's values are grouped (`order` null: they are not)
    row_read deferred;  // a row read in place whose end needs Lua (csv_handle::deferred)
};

// Gives the new handle on top of the stack its lease table and slot.  [-0, +0, m]
void make_lease_table(lua_State *L, csv_handle *h);

// Whether the collector is finalising the handle: it has cleared it from its lease table, and no
// call can hold it. False when Lua code calls __gc on a handle that is still alive.  [-0, +0, -]
bool being_collected(lua_State *L, csv_handle *h);

// Leases a block to the calling function, pushing the lease: the call holds the block until
// give_back, or until it ends by an error. Making a lease allocates, and Lua code run there may
// close or use the handle: check h->closed after. `values`: the stack index of the handle's values
// table when the caller has pushed it (push_values_table), else 0.  [-0, +1, m]
buffer_block *take_buffers(lua_State *L, csv_handle *h, int values = 0);

// Whether account_growth would report to the collector.  [-0, +0, -]
bool growth_due(const buffer_block *b) noexcept;

// Reports what a block's buffers have grown by to the collector, so that the leases of calls that
// ended by errors are cleared as fast as Lua's own memory is reclaimed. Runs a collector step:
// Lua code may run.  [-0, +0, e]
void account_growth(lua_State *L, buffer_block *b);

// Ends the lease at stack `index`: the block becomes the handle's free block, or its buffers are
// freed at once when the handle has one already or is closed.  [-0, +0, -]
void give_back(lua_State *L, csv_handle *h, buffer_block *b, int index);

// Frees the buffers of every block that no call holds, and lets go of the slot.  [-0, +0, -]
void release_leases(lua_State *L, csv_handle *h);

// Frees every block and lets go of the lease table; only for a handle being collected, which no
// call can hold.  [-0, +0, -]
void free_blocks(lua_State *L, csv_handle *h);

}  // namespace csv
