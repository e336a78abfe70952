// What handles read from and write to: named files, the standard streams, file objects of the
// io library and Lua functions.
#pragma once

#include <cstdio>

#include "../module/compat.hpp"

namespace csv {

struct csv_handle;

// What each kind of endpoint does its own way, in one place: a handle points at the operations
// of its kind, as the io library keeps the close function in its stream record.
struct endpoint_ops {
    // Ends the use of the handle's stream: closes it when the handle owns it, else flushes it
    // (`collecting`: as __gc does, leaving the standard streams open). Returns the errno of a
    // failure.
    int (*close)(csv_handle *h, FILE *stream, bool collecting);
    // Whether the stream can still be used: not closed by the program (a borrowed file) or by
    // another handle (a standard stream).
    bool (*usable)(const csv_handle *h);
    // More input for a reader fed in chunks: a source is called once (a stream reads itself, a
    // string is whole). Returns a refill_result.  [-0, +(0|1), -]
    int (*refill)(lua_State *L, csv_handle *h);
    // Writes a writer's line to the stream; returns 0 or the errno of the failure. Null for a
    // sink, whose line is handed to it once the call's buffers are given back.
    int (*write)(csv_handle *h, const char *line, size_t len);
    // The handle opened the file by its name and owns its stream: it can read it again from its
    // start, and a thread can open it for itself.
    bool named;
    // Reading or writing calls a Lua function, a source of chunks or a sink of lines, in place of
    // a stream.
    bool calls_lua;
};

// What refill came to: a chunk added, the end of the input, a failure (its reason in
// h->failure), no memory for the chunk, or an error raised by the source (its value on top).
enum refill_result { refilled, refill_end, refill_failed, refill_no_memory, refill_raised };

// The kinds: none yet (a new handle), a file the handle opened and closes, standard input or
// output (closed by close, never by __gc), a string read whole (copied in at construction), a
// file object of the io library (borrowed, never closed), a Lua function.
extern const endpoint_ops no_endpoint, file_endpoint, standard_endpoint, text_endpoint,
    io_file_endpoint, function_endpoint;

// Gives the handle its stream: `standard` when the name is exactly `special` ("stdin" or
// "stdout"; put in binary mode), else the file opened with `mode` (binary: "rb", "wb"). A name
// holding a zero byte, or naming a directory, cannot be opened, nor a standard stream that a
// handle has closed. Returns false with errno set
// (0 for a closed standard stream) when there is no stream.
bool open_stream(csv_handle *h, const char *name, size_t len, const char *special,
                 FILE *standard, const char *mode);

// Makes the io library's file object at `index` the handle's endpoint, borrowed: the handle
// keeps a reference to it and never closes it. Returns false when it is closed.  [-0, +0, m]
bool borrow_io_file(lua_State *L, int index, csv_handle *h);


// Whether the value at `index` is a file object of the io library.  [-0, +0, -]
bool is_io_file(lua_State *L, int index);

// Makes the function at `index` the handle's source or sink.  [-0, +0, m]
void use_function(lua_State *L, int index, csv_handle *h);

// Whether the io library's file object whose userdata block is `block` has been closed.
bool io_file_closed(const void *block);

// Standard streams that a handle has closed: the process has them no more.
bool standard_closed(FILE *stream);
void mark_standard_closed(FILE *stream);

// Pushes nil, "cannot open file" and the reason, "NAME: REASON", or REASON alone when there is
// no name (errno 0: the file is closed).
//  [-0, +3, m]
int open_failure(lua_State *L, const char *name, int error);

// The reason a sink gave for failing (the value at `index`, or "sink failed"), into `out`.
//  [-0, +0, m]
void sink_failure_text(lua_State *L, int index, char *out, size_t size);

}  // namespace csv
