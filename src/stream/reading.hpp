// Getting a reader's next record, from its stream or by calling its source.
#pragma once

#include "../module/csv.hpp"

namespace csv {

struct buffer_block;

// Reads the next record into `block`, whose lease the caller holds. A read error leaves its reason
// in h->failure; a reader closed meanwhile gives `end`. `need_chunk` means that the source raised:
// its error is on top, for the caller to raise again once it has given the block back (with the
// record read so far, which the next call goes on with).  [-0, +(0|1), -]
read_status fetch_record(lua_State *L, csv_handle *h, buffer_block *block, record_view &record);

// Reads the next line as it stands, quotes and all, as fetch_record reads a record.
//  [-0, +(0|1), -]
read_status fetch_line(lua_State *L, csv_handle *h, buffer_block *block);

}  // namespace csv
