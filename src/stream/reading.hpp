// Getting a reader's next record, from its stream or by calling its source.
#pragma once

#include "../module/csv.hpp"

namespace csv {

struct buffer_block;

// Checks that argument 1 can be a reader's input: the CSV text itself when `text`, else a file
// name, nothing (standard input), a file object of the io library or a function.  [-0, +0, v]
void check_input(lua_State *L, bool text);

// Gives the reader `h` its input from argument 1: a file name ("stdin" by default), a file
// object of the io library or a source function. Returns 0, or the count of the results of a
// failure that it pushed (nil, "cannot open file" and the reason).  [-0, +(0|3), m]
int open_input(lua_State *L, csv_handle *h);

// Reads the next record into `block`, whose lease the caller holds. A read error leaves its reason
// in h->failure; a reader closed meanwhile gives `end`. `need_chunk` means that the source raised:
// its error is on top, for the caller to raise again once it has given the block back (with the
// record read so far, which the next call goes on with).  [-0, +(0|1), -]
read_status fetch_record(lua_State *L, csv_handle *h, buffer_block *block, record_view &record);

// Reads the next line as it stands, quotes and all, as fetch_record reads a record.
//  [-0, +(0|1), -]
read_status fetch_line(lua_State *L, csv_handle *h, buffer_block *block);

}  // namespace csv
