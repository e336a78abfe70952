// Getting a reader's next record, from its stream or by calling its source.
#pragma once

#include "../module/csv.hpp"

namespace csv {

struct buffer_block;

// Reads the next record into `block`, whose lease the caller holds at stack `lease_index`. A read
// error leaves its reason in h->failure; a reader closed meanwhile gives `end`. An error raised by
// the source passes out as it is, after the block, with the record read so far, is given back to
// the handle for the next call.  [-0, +0, e]
read_status fetch_record(lua_State *L, csv_handle *h, buffer_block *block, int lease_index,
                         record_view &record);

// Reads the next line as it stands, quotes and all, as fetch_record reads a record.
//  [-0, +0, e]
read_status fetch_line(lua_State *L, csv_handle *h, buffer_block *block, int lease_index);

// Registers the function that calls a source in protection; luaopen_csv calls it.  [-0, +0, m]
void register_source_step(lua_State *L);

}  // namespace csv
