// Row building in compiled Lua code, where LuaJIT runs the module (jit_rows.lua).
#pragma once

#include <cstddef>

namespace csv {

struct csv_handle;
struct prepared_view;

// Called by compiled Lua code through the FFI: reads the reader's next row into prepared values,
// as its method prepare does, where that needs no Lua: the input is no function, the
// handle's usual block is free, its slot has not changed since the caller's count
// `slot_changes` (so that the caller holds the slot's lease) and no other row is pending.
// Returns the address of the row's view (a prepared_view), whose block the caller gives back
// with give_back_in_place once the table is built; or 0, for the caller to call prepare instead,
// which also ends a row read here whose end needs Lua (a bad row, the end of the input, the
// collector to be told of growth).
extern "C" double next_row_in_place(csv_handle *h, size_t slot_changes) noexcept;

// Gives back the block of `view` as give_back does when it is the slot's block and the handle is
// open, touching no Lua state, and returns 1; returns 0, doing nothing, otherwise. Called from
// compiled Lua code through the FFI, with the lease still on the Lua side.
extern "C" int give_back_in_place(prepared_view *view) noexcept;

}  // namespace csv
