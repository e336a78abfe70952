// Getting a reader's next record, from its stream or by calling its source.
#pragma once

#include "../module/csv.hpp"

namespace csv {

// Reads the next record into buffers taken from the handle's pool. The caller holds `*b` (null
// only after no_memory) until it calls end_call. A read error leaves its reason in h->failure.
// A raised error of the source passes out as it is, with the record read so far kept for the
// next call.  [-0, +0, e]
read_status fetch_record(lua_State *L, csv_handle *h, record_buffers *&b, record_view &record);

}  // namespace csv
