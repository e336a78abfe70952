#include "call_buffers.hpp"

#include <cstdlib>

#include "../module/boundary.hpp"
#include "handle_values.hpp"

namespace csv {

namespace {

constexpr const char *weak_values_type = "csv.weak_values";

// Whether the lease of `b` is gone: the call that held it has ended. Needs the lease table on
// top of the stack.  [-0, +0, -]
bool lease_gone(lua_State *L, const buffer_block *b) {
    lua_rawgeti(L, -1, b->index);
    bool gone = lua_isnil(L, -1);
    lua_pop(L, 1);
    return gone;
}

// A block whose lease is gone, or null; `held` gets the bytes of the blocks that calls hold.
// Needs the lease table on top of the stack.  [-0, +0, -]
buffer_block *unleased_block(lua_State *L, csv_handle *h, size_t &held) {
    held = 0;
    for (size_t i = 0; i < h->leases.blocks.size; ++i) {
        buffer_block *b = h->leases.blocks.data[i];
        if (b == h->leases.slot_block) continue;  // the slot holds its lease
        if (lease_gone(L, b)) return b;
        held += buffer_bytes(b->record);
    }
    return nullptr;
}

// A new block, or null when memory runs out.
buffer_block *new_block(csv_handle *h) {
    growable<buffer_block *> &blocks = h->leases.blocks;
    if (blocks.size >= static_cast<size_t>(INT32_MAX) || !blocks.reserve(blocks.size + 1))
        return nullptr;
    auto *b = static_cast<buffer_block *>(std::calloc(1, sizeof(buffer_block)));
    if (b == nullptr) return nullptr;
    b->index = static_cast<int>(h->leases.blocks.size) + 1;
    h->leases.blocks.push_back(b);
    return b;
}

}  // namespace

void register_lease_type(lua_State *L) {
    // Complete before the registry names it.
    if (metatable_registered(L, weak_values_type)) return;
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setfield(L, LUA_REGISTRYINDEX, weak_values_type);
}

namespace {

// Pushes a new lease table with room for `room` blocks' leases and the handle at 0, so that
// storing a lease never grows it (a grown table can lose keys to a memory error).  [-0, +1, m]
void push_lease_table(lua_State *L, int room) {
    lua_createtable(L, room, 1);
    luaL_getmetatable(L, weak_values_type);
    lua_setmetatable(L, -2);
}

// Replaces the lease table on top of the stack with one of twice the room, the leases and the
// handle copied over, and keeps it in the handle's values. Lua code may run.  [-0, +0, m]
void grow_lease_table(lua_State *L, csv_handle *h) {
    int room = h->leases.lease_room * 2;
    push_lease_table(L, room);  // old, new
    for (int i = 0; i <= h->leases.lease_room; ++i) {
        lua_rawgeti(L, -2, i);
        lua_rawseti(L, -2, i);
    }
    lua_replace(L, -2);  // new
    lua_pushvalue(L, -1);
    keep_value(L, h, slot_leases);
    h->leases.lease_room = room;
}

}  // namespace

void make_lease_table(lua_State *L, csv_handle *h) {
    constexpr int first_room = 4;
    push_lease_table(L, first_room);  // handle, leases
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, 0);
    h->leases.lease_room = first_room;
    h->leases.lease_table = keep_value(L, h, slot_leases);
    // The slot always holds a lease or false.
    lua_pushboolean(L, 0);
    h->leases.lease_slot = keep_value(L, h, slot_lease);
}

buffer_block *take_buffers(lua_State *L, csv_handle *h, int values) {
    buffer_block *b = h->leases.free_block;
    if (b != nullptr) {
        // The slot keeps the lease: if this call ends by an error, the next call makes another
        // block, and the first block's lease goes when that one takes the slot.
        if (values != 0) push_value_at(L, values, h->leases.lease_slot);  // lease
        else push_value(L, h, h->leases.lease_slot);
        h->leases.free_block = nullptr;
    } else {
        constexpr size_t collect_from = 256 * 1024;
        lua_newuserdata(L, 0);  // lease
        if (h->leases.lease_table == LUA_NOREF) {
            // No table (__gc has freed the blocks, maybe called by Lua code run while the
            // lease was made): a block for this call alone, whose buffers give_back frees.
            b = new_block(h);
            if (b == nullptr) raise_no_memory(L);
            ++h->leases.calls;
            return b;
        }
        push_value(L, h, h->leases.lease_table);  // lease, leases
        size_t held;
        bool collected = false;
        for (;;) {
            b = unleased_block(L, h, held);
            if (b == nullptr && held >= collect_from && !collected) {
                // Large blocks whose calls may have ended by errors: a collection clears their
                // leases, so that one is used again rather than another made. Errors that a call
                // sees coming (a source's, a warn function's) give the block back first, so this
                // is for the rare ones (a memory error, a finaliser's). Lua code may run.
                lua_gc(L, LUA_GCCOLLECT, 0);
                collected = true;
                continue;
            }
            if (b != nullptr) break;
            if (h->leases.blocks.size < static_cast<size_t>(h->leases.lease_room)) {
                b = new_block(h);  // no Lua runs between making the block and leasing it
                if (b == nullptr) raise_no_memory(L);
                break;
            }
            // Lua code run while the table grows may lease blocks: look again after.
            if (h->leases.lease_room > INT32_MAX / 2) raise_no_memory(L);
            grow_lease_table(L, h);
        }
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, b->index);  // within the table's room: no allocation
        lua_pop(L, 1);                 // lease
    }
    ++h->leases.calls;
    return b;
}

namespace {
constexpr size_t report_from = 64 * 1024;
}

bool growth_due(const buffer_block *b) noexcept {
    return buffer_bytes(b->record) >= b->accounted + report_from;
}

void account_growth(lua_State *L, buffer_block *b) {
    if (!growth_due(b)) return;
    size_t bytes = buffer_bytes(b->record);
    int kilobytes = static_cast<int>((bytes - b->accounted) / 1024);
    b->accounted = bytes;
    lua_gc(L, LUA_GCSTEP, kilobytes);
}

void give_back(lua_State *L, csv_handle *h, buffer_block *b, int index) {
    if (h->leases.calls > 0) --h->leases.calls;
    if (h->closed || h->leases.free_block != nullptr || h->leases.lease_slot == LUA_NOREF) {
        release_buffers(b->record);
        b->accounted = 0;
        if (h->closed && h->leases.calls == 0) release_row_rules(L, h);
        return;
    }
    if (b != h->leases.slot_block) {
        // The slot's old block is held by a call further up, which keeps its lease on its own
        // stack, or was left by an error: its lease is now the collector's.
        lua_pushvalue(L, index);
        keep_value(L, h, slot_lease);
        h->leases.slot_block = b;
        ++h->in_place.slot_changes;
    }
    h->leases.free_block = b;
}

void release_leases(lua_State *L, csv_handle *h) {
    if (h->leases.lease_table != LUA_NOREF) {
        push_value(L, h, h->leases.lease_table);  // leases
        for (size_t i = 0; i < h->leases.blocks.size; ++i) {
            buffer_block *b = h->leases.blocks.data[i];
            if (b == h->leases.free_block || (b != h->leases.slot_block && lease_gone(L, b))) {
                release_buffers(b->record);
                b->accounted = 0;
            }
        }
        lua_pop(L, 1);
    }
    h->leases.free_block = h->leases.slot_block = nullptr;
    drop_value(L, h, h->leases.lease_slot);
}

bool being_collected(lua_State *L, csv_handle *h) {
    if (h->leases.lease_table == LUA_NOREF) return true;  // freed already
    push_value(L, h, h->leases.lease_table);  // leases
    lua_rawgeti(L, -1, 0);
    bool cleared = lua_touserdata(L, -1) != h;
    lua_pop(L, 2);
    return cleared;
}

void free_blocks(lua_State *L, csv_handle *h) {
    for (size_t i = 0; i < h->leases.blocks.size; ++i) {
        release_buffers(h->leases.blocks.data[i]->record);
        std::free(h->leases.blocks.data[i]);
    }
    h->leases.blocks.release();
    h->leases.free_block = h->leases.slot_block = nullptr;
    drop_value(L, h, h->leases.lease_table);
}

}  // namespace csv
