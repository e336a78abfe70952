// Getting a reader's next record, from its stream or by calling its source.
#pragma once

#include "../codec/record_starts.hpp"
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

// Makes a reader of argument 1 with the options table at `arg` (or, at 2, csv.reader's
// positional arguments) and returns csv.reader's results. With `cutting` (for csv.ranges) the
// reader stops once it has read the header: no range, no types inferred, no thread.
//  [-?, +(1|2|3), e]
int open_reader(lua_State *L, int arg, bool cutting);

// Whether the reader reads a regular file that it opened by name; its size in `size`.
bool reader_file_size(csv_handle *h, uint64_t &size) noexcept;

// Closes the reader `h` of the file named by argument 1, which is no regular file, and pushes
// what csv.reader returns for it: nil, "cannot open file" and "NAME: not a regular file".
//  [-0, +3, m]
int refuse_unseekable(lua_State *L, csv_handle *h);

// find_record_starts over the reader's file, in its dialect. The stream is left anywhere.
starts_status find_file_starts(csv_handle *h, uint64_t size, record_start from,
                               const uint64_t *targets, size_t count, record_start *out,
                               int &error) noexcept;

}  // namespace csv
