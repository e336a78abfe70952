// Where a handle keeps its Lua values: its io file or function, the rows() table, the missing
// value, the warn function, the header's names and its leases.
//
// Not in registry references. Lua 5.1 to 5.3 grow a table's array part before its hash part, so a
// memory error between the two leaves integer keys in the hash part that the grown array now
// hides: they read as nil, and the free-list of references then hands out slots still in use. The
// registry is the table that every library grows. So each handle keeps its values in a table of
// its own, made with a slot for each, which storing never grows; the registry holds it under the
// handle's address, a light userdata key, which lives in the hash part that no failed growth
// hides, and as the handle's user value, which a method that has the handle reaches at once.
#pragma once

#include "../module/csv.hpp"

namespace csv {

// The slots of a handle's values table. A handle field that names a value (`ref`, `rowref`,
// `missing_ref`, `warn_ref`, `names_ref`, `na_ref`, `lease_slot`, `lease_table`) holds its slot
// while the value is kept, LUA_NOREF otherwise.
enum value_slot : int {
    slot_endpoint = 1,  // the io file object or the source or sink function
    slot_row,           // the table that rows() refills
    slot_missing,       // a reader's missing value, a writer's text for an empty field
    slot_warn,          // the function told of bad fields
    slot_names,         // the header's names (records()), or a writer's field names
    slot_na,            // the text a writer writes for a missing value
    slot_lease,         // the lease of the handle's slot block, or false
    slot_leases,        // the weak table of leases (call_buffers.cpp)
    slot_count = slot_leases
};

// Makes the values table of the new handle `h`, which is on top of the stack.  [-0, +0, m]
void make_values(lua_State *L, csv_handle *h);

// Pops the value on top of the stack into `slot` and returns the slot, for the handle's field.
// Never allocates. Without a values table (one that could not be made, or one freed by __gc) the
// value is dropped and LUA_NOREF returned.  [-1, +0, -]
int keep_value(lua_State *L, csv_handle *h, value_slot slot);

// Pushes the value a handle field names: nil when it names none.  [-0, +1, -]
void push_value(lua_State *L, const csv_handle *h, int ref);

// Pushes the handle's values table (nil without one) and returns its stack index, for a call
// that reads several values with push_value_at: one look-up for them all. `handle`: the
// (pseudo-)index where the caller has the handle itself, a full userdata.  [-0, +1, -]
int push_values_table(lua_State *L, const csv_handle *h, int handle);

// push_value with the values table at stack index `values`.  [-0, +1, -]
inline void push_value_at(lua_State *L, int values, int ref) {
    if (ref == LUA_NOREF || !lua_istable(L, values)) lua_pushnil(L);
    else lua_rawgeti(L, values, ref);
}

// Forgets the value `ref` names, and sets `ref` to LUA_NOREF.  [-0, +0, -]
void drop_value(lua_State *L, csv_handle *h, int &ref);

// Forgets the handle's values table; only for a handle being collected.  [-0, +0, -]
void free_values(lua_State *L, csv_handle *h);

}  // namespace csv
