// The buffers a call on a handle works in.
//
// Lua code can run inside any call (finalisers at every allocation, sources, sinks) and may use
// the same handle, and a Lua error can leave a call at any allocation. So a call leases a block of
// buffers from the handle, and the lease is a Lua value on the call's own stack, listed in the
// handle's weak lease table: while the call runs, the lease is alive and the block is its alone;
// once the call has ended, normally or by an error, the lease is garbage, the collector clears it
// from the table, and the block can be leased again. Nothing is marked held for good.
//
// The handle keeps the lease of its one free block in a registry slot, so that a call takes that
// block without allocating; the lease then leaves the slot, and only the call's stack holds it.
// A call that finds no free block (Lua code run inside another call, or the first call after an
// error) makes a lease and takes any block whose lease is gone, or a new one; when it ends, its
// block becomes the free one.
// The blocks belong to the handle: close frees the buffers no call holds, and __gc frees the
// blocks once no call holds any (__gc called by Lua code inside a call leaves them to the
// collector's own call).
#pragma once

#include "../module/csv.hpp"

namespace csv {

struct buffer_block {
    record_buffers record;
    size_t accounted;  // bytes already reported to the collector
    int index;         // its key in the handle's lease table
    bool held;         // taken and not given back (what tells a live call once the table is gone)
};

// Registers the weak-valued metatable of lease tables; luaopen_csv calls it.  [-0, +0, m]
void register_lease_type(lua_State *L);

// Gives a new handle its lease table and slot.  [-0, +0, m]
void make_lease_table(lua_State *L, csv_handle *h);

// Leases a block to the calling function, pushing the lease: the call holds the block until
// give_back, or until it ends by an error. Making a lease allocates, and Lua code run there may
// close or use the handle: check h->closed after.  [-0, +1, m]
buffer_block *take_buffers(lua_State *L, csv_handle *h);

// Reports what a block's buffers have grown by to the collector, so that the leases of calls that
// ended by errors are cleared as fast as Lua's own memory is reclaimed. Runs a collector step:
// Lua code may run.  [-0, +0, e]
void account_growth(lua_State *L, buffer_block *b);

// Ends the lease at stack `index`: the block becomes the handle's free block, or its buffers are
// freed at once (and its lease forgotten) when the handle has one already or is closed.
//  [-0, +0, -]
void give_back(lua_State *L, csv_handle *h, buffer_block *b, int index);

// Frees the buffers of every block that no call holds; the slot lets go of its lease.
//  [-0, +0, -]
void release_leases(lua_State *L, csv_handle *h);

// For __gc: frees every block, the slot and the lease table, and returns true, when no call holds
// a block; else frees only the buffers no call holds and returns false. The collector's own call
// always finds every lease gone: a call's lease dies with the call.  [-0, +0, -]
bool free_unleased_blocks(lua_State *L, csv_handle *h);

}  // namespace csv
