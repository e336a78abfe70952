// The buffers a call on a handle works in.
//
// Each set is a Lua userdata. While a call holds one, the call's own stack keeps it alive, so a
// Lua error raised through the call (a memory error, a finaliser's error) leaves the set to the
// collector: nothing is marked held for good. Between calls the handle keeps one free set in a
// registry slot and a pointer to it; a call takes it without allocating. Lua code run inside a
// call (a finaliser that reads the same reader) finds no free set and makes one of its own, so a
// set is only ever used by the call that took it.
#pragma once

#include "../module/csv.hpp"

namespace csv {

struct buffer_set {
    record_buffers record;
    size_t accounted;  // bytes already reported to the collector
    bool in_slot;      // the handle's registry slot holds this set
};

// Registers the metatable of the sets; luaopen_csv calls it.  [-0, +0, m]
void register_buffer_type(lua_State *L);

// Gives a new handle its registry slot and its first set.  [-0, +0, m]
void make_buffer_slot(lua_State *L, csv_handle *h);

// Pushes the handle's free set, or a new one, and returns it: the call holds it until give_back.
// Making a set allocates, and Lua code run there may close or use the handle: check h->closed
// after.  [-0, +1, m]
buffer_set *take_buffers(lua_State *L, csv_handle *h);

// Reports the bytes a set that is not the handle's own has grown by to the collector, so that
// sets left behind by errors are reclaimed as fast as Lua's own memory. Runs a collector step:
// Lua code may run.  [-0, +0, e]
void account_growth(lua_State *L, buffer_set *b);

// Ends the hold on the set at stack `index`: it becomes the handle's free set, or its memory is
// freed at once when the handle has a free set already or is closed.  [-0, +0, -]
void give_back(lua_State *L, csv_handle *h, buffer_set *b, int index);

// Frees the handle's free set and lets go of its slot; sets that calls hold are freed when they
// give them back.  [-0, +0, -]
void release_buffer_slot(lua_State *L, csv_handle *h);

}  // namespace csv
