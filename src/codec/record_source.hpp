// Reads CSV records without touching Lua, from a stdio stream or from chunks of text that the
// caller hands in.
//
// A stream is read a line at a time (getline), each line handed back as soon as the stream has
// it, so a reader of a pipe or terminal sees every row when it arrives. Chunks may be cut
// anywhere; a line is taken from them once its line break (or the end of the input) has arrived.
// A record is one line unless a quoted field holds a line break; then the following lines are
// joined to it.
#pragma once

#include <cstdio>

#include "buffer.hpp"
#include "prepared.hpp"
#include "scan.hpp"
#include "transcode.hpp"

namespace csv {

// Where a record stands in the input: the lines (from 1) where it begins and ends, and the byte
// (from 0) where it begins.
struct record_position {
    int64_t first_line, last_line;
    uint64_t offset;
};

// Where a reader's bytes come from, and what of them is not yet read.
struct byte_input {
    FILE *stream;         // read a line at a time; null for chunk input
    byte_buffer pending;  // chunk input: bytes handed in and not yet read
    size_t consumed;      // bytes of `pending` already read
    size_t searched;      // bytes of `pending` known to hold no line break
    bool at_end;          // chunk input: no more chunks will come
    bool started;         // the first line (and its byte-order mark) has been read
    bool moves_open_lines;  // chunk input: a line's bytes go into the record as they come (for
                            // a reader that no Lua code can enter, which keeps its buffers)
    int error;            // errno of the last read_error
    size_t max_record;    // the longest record read, in bytes; 0: no limit
    char line_end = '\n';  // the byte that ends lines: LF (CR LF ends them too), or CR alone
    // With max_record, a line is kept only as far as its record can take it (max_record + 1
    // bytes, enough to tell it is too long); the rest is read and dropped up to the line end.
    bool skipping;        // chunk input: the rest of a line too long to keep is being dropped
    uint64_t dropped;     // input bytes of the line read last that its text lacks
    int64_t cut_line;     // a line given back shorter than the input has it, or 0 ...
    uint64_t cut_bytes;   // ... by this many input bytes, counted when it is read again
    record_position position;  // of the record read last (or being read)
    int64_t lines;        // lines read so far (skipped lines and comments too)
    uint64_t offset;      // bytes read so far, as the input has them (from where it was opened)
    uint64_t stop_at = UINT64_MAX;  // a record that starts at this offset or later is not read:
                                    // the input ends there (the end of a byte range)
    byte_buffer *tap;     // where every line read is also copied as the input has it, or null
    bool fails_after_pending;  // chunk input: the source failed, after the text now pending
    decoder decoding;     // input in another encoding: chunks are made UTF-8 as they are added,
                          // a stream is read as chunks of a line each
    byte_buffer raw;      // a stream's line before it is decoded
    bool plain_stream;    // a stream read a line at a time, nothing decoded, given back or
                          // copied: the common case, taken first (set after a first line)
};

// The reason of a read error of `in` whose errno is `error`: an invalid encoding is named.
const char *read_error_text(const byte_input &in, int error) noexcept;

// Where an input stands, to come back to with give_back_tap.
struct input_mark {
    int64_t lines;
    uint64_t offset;
    bool started;
};

// The buffers of one record: its text and field spans, and, while a quoted line break makes it
// run over several lines, where its scan stands. Each call on a handle works in a set of its own,
// so that a record keeps its text while Lua code run during its delivery reads further records.
struct record_buffers {
    byte_buffer text;       // the record's text: one line, or its lines joined
    byte_buffer line;       // a continuation line read from a stream
    growable<field_span> fields;
    byte_buffer unescaped;  // the text of an escaped field, once resolved; a writer's line; the
                            // texts of a row taken from a reader thread
    growable<prepared_value> values;  // the values of a row taken from a reader thread, or
                                      // prepared for compiled Lua code to build its table
    growable<uint32_t> order;         // those values' indices grouped by kind (order_by_kind)
    scan_state scan;
    bool partial;           // `text` holds the start of a record that goes on
    bool line_open;         // `text` ends with the start of a line that goes on (moves_open_lines)
    size_t line_from;       // where the line read last (or still open) begins in `text`
};

// The bytes the buffers hold.
size_t buffer_bytes(const record_buffers &b) noexcept;

// Frees the buffers; they stay usable, empty.
void release_buffers(record_buffers &b) noexcept;

enum class read_status { record, end, unclosed, read_error, no_memory, need_chunk, too_long };

// Reads the next record into `b`. A UTF-8 byte-order mark at the very start of the input is
// dropped. A line where a record begins that starts with the dialect's comment byte is passed
// over. A record that would start at `in.stop_at` or later is the end. A record longer than
// `in.max_record` is `too_long`, and reading goes on at the line after
// the one it began on (the lines after it are read again). `need_chunk` (chunk input only): hand
// in more text with add_chunk, or mark the end with end_input, and call again with the same
// buffers; what was read so far is kept in `b`.
read_status read_record(byte_input &in, record_buffers &b, const dialect &d,
                        record_view &out) noexcept;

// Reads records from `in` as a reader makes rows of them (checking their width, converting their
// fields), without making any, so that `rules` become what they are when the reading reaches a
// record that starts at `until`. Stops there, at the end of the input or at an error, or sooner
// once no record can change them any more: the width known, every delivered column's type
// decided, and rows of one width (a ragged row could bring new columns). False when out of
// memory.
bool settle_rules(byte_input &in, record_buffers &b, const dialect &d, row_rules &rules,
                  uint64_t until) noexcept;

// Reads the next line into `b` as it stands, quotes and all (for skipping lines); `record` when
// there was one. A byte-order mark at the very start is dropped, as by read_record.
read_status read_line(byte_input &in, record_buffers &b) noexcept;

// Gives the lines copied to `*in.tap` since `mark` back to the input, to be read again as if for
// the first time, and stops copying.
bool give_back_tap(byte_input &in, const input_mark &mark) noexcept;

// Puts `len` bytes in front of the input, to be read before it (text read from it earlier). A
// stream's line that they cut is completed from the stream.
bool read_first(byte_input &in, const char *data, size_t len) noexcept;

// Marks the end of the input: no more chunks will come.
void end_input(byte_input &in) noexcept;

// Appends a chunk to the pending text, first dropping what has been read.
bool add_chunk(byte_input &in, const char *data, size_t len) noexcept;

// Frees the pending text; the stream is left to its owner.
void release_input(byte_input &in) noexcept;

}  // namespace csv
