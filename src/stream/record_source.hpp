// Reads CSV records from a stdio stream, one line at a time, without touching Lua.
//
// Lines come from getline, which hands back each line as soon as the stream has it, so a reader
// of a pipe or terminal sees every row when it arrives. A record is one line unless a quoted field
// holds a line break; then the following lines are joined to it.
#pragma once

#include <cstdio>

#include "../codec/buffer.hpp"
#include "../codec/scan.hpp"

namespace csv {

struct record_source {
    char *line;  // getline's buffer
    size_t line_capacity;
    byte_buffer joined;  // a record spanning several lines
    growable<field_span> fields;
    bool started;  // the first line (and its byte-order mark) has been read
    int error;     // errno of the last read_error
};

enum class read_status { record, end, unclosed, read_error, no_memory };

// The record just read: spans into `data`, valid until the next read or release.
struct record_view {
    const char *data;
    const field_span *fields;
    size_t count;
};

// Reads the next record. A UTF-8 byte-order mark at the very start of the stream is dropped.
read_status read_record(record_source &source, FILE *stream, char sep, record_view &out) noexcept;

// Frees the buffers; the stream is left to its owner.
void release_buffers(record_source &source) noexcept;

}  // namespace csv
