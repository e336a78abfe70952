// A worker thread that reads a reader's file ahead of the Lua thread, without Lua: it reads the
// records, checks their width, unescapes the fields, reads the numbers and applies the column
// rule, into a few batches of prepared rows that it hands over in order. The Lua thread only
// takes the next row and pushes its values.
//
// While the thread runs it owns what it works with (the input and the column flags, through
// `reader_work`); the Lua thread touches none of it until stop_reader_thread has joined it.
#pragma once

#include <cstdint>

#include "buffer.hpp"
#include "row_rules.hpp"
#include "dialect.hpp"
#include "prepared.hpp"
#include "record_source.hpp"

namespace csv {

// What became of a record, in reading order.
enum class row_outcome : uint8_t {
    row,          // its values
    bad_field,    // a field that is not a number in a numeric column
    wrong_width,  // more or fewer fields than the first row
    too_wide,     // more fields than a Lua table can be asked for
    too_long,     // a record longer than the input's max_record
    no_memory,    // the worker ran out of memory for this record
    unclosed,     // the input ended inside a quoted field; nothing follows
    read_error,   // the input could not be read; nothing follows
    forked,       // in the child of a fork: the worker is in the parent; nothing follows
    end,          // the end of the input; nothing follows
    not_taken,    // take_row had no memory for the copy: the row is left for the next call
};

struct prepared_row {
    row_outcome outcome;
    int error;                  // read_error: errno
    size_t width;               // the record's fields
    size_t expected;            // wrong_width: the fields every row must have
    size_t bad_column;          // bad_field: its 0-based column
    size_t bad_begin, bad_len;  // bad_field: its text, as a value's
    size_t first_value, value_count;
    size_t text_begin, text_end;
    record_position position;
};

// What the worker reads with. start_reader_thread copies it into the worker's own memory, so that
// the two threads never write the same cache line: the input and the column flags are then the
// worker's alone (the caller leaves them untouched until stop_reader_thread), the text columns'
// and missing texts' arrays are only read.
struct reader_work {
    byte_input input;  // a stream
    dialect format;
    row_rules rules;   // its column flags become the worker's; the rest is only read
};

struct reader_thread;

// Starts a worker on `work`; null when no thread could be made (then nothing was read, and the
// input and the column flags stay the caller's).
reader_thread *start_reader_thread(const reader_work &work) noexcept;



// Waits for the next row and copies its values into `values` and its texts into `text` (values'
// texts then start at 0), replacing what they held. After the last row (end, unclosed,
// read_error) every call gives `end`. In the child of a fork made while the worker ran, the first
// call gives `forked` without waiting.
prepared_row take_row(reader_thread *t, growable<prepared_value> &values,
                      byte_buffer &text) noexcept;

// Stops the worker, waits for it and frees what it held (its column flags among them). In the
// child of a fork, only frees the memory.
void stop_reader_thread(reader_thread *t) noexcept;

}  // namespace csv
