// Finding where records start in a file without reading its records, so that the file can be cut
// into byte ranges that readers (threads, processes, machines) take one each.
//
// Quotes decide it: a line end inside a quoted field is data. The file is read from a place known
// to start a record, and only the bytes that can change the quote state are looked at: quotes,
// escape bytes, and line ends where they matter (to find a place, and for comment lines). A quote
// opens a field when what comes before it (past blanks, with trimming) is a separator or a line
// end that no escape byte makes data, or the place the reading began.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialect.hpp"

namespace csv {

// Bytes read at given offsets: a regular file, or text in memory.
struct offset_reader {
    void *context;
    // Up to `n` bytes at `offset` into `into`: their count, 0 past the end, -1 on an error
    // (errno tells it).
    std::ptrdiff_t (*read_at)(void *context, uint64_t offset, char *into, size_t n) noexcept;
};

// A place where a record starts (or where one would, at the end of the input): its byte offset,
// and the lines before it.
struct record_start {
    uint64_t offset;
    int64_t lines;
};

struct record_start_options {
    char line_end = '\n';     // LF (CR LF ends lines too), or CR alone
    bool utf8_mark = false;   // a UTF-8 byte-order mark at offset 0 is no part of the first record
    size_t block = size_t{1} << 20;  // the bytes read at a time
};

enum class starts_status { found, read_error, no_memory };

// For each of `count` ascending offsets in `targets`, the first place at or after it where a
// record starts, into `out`; the end of the input (`size`) when no record starts there. The input
// is read from `from` (a place where a record starts) as far as the last place found. Dialect `d`
// is taken as the record reader takes it: quotes, escapes, trimming, comment lines. A read error
// leaves errno in `error`.
starts_status find_record_starts(const offset_reader &in, uint64_t size, const dialect &d,
                                 const record_start_options &o, record_start from,
                                 const uint64_t *targets, size_t count, record_start *out,
                                 int &error) noexcept;

}  // namespace csv
