/*
 * Turns the lines of a stdio stream into records of field spans, adding lines while the scan
 * reports an unfinished record. A one-line record is scanned in place in getline's buffer; a
 * longer one is gathered in `joined`. The buffers and the field list live in the source and are
 * reused from record to record.
 */
#include "record_source.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace csv {

namespace {

enum class line_status { line, end, error, no_memory };

line_status next_line(record_source &source, FILE *stream, const char *&text, size_t &len) noexcept {
    // getline returns -1 both at the end and when allocation fails, so a stale ENOMEM would turn a
    // plain end into no_memory.
    errno = 0;
    ssize_t n = getline(&source.line, &source.line_capacity, stream);
    if (n < 0) {
        if (ferror(stream)) {
            source.error = errno;
            return line_status::error;
        }
        return errno == ENOMEM ? line_status::no_memory : line_status::end;
    }
    text = source.line;
    len = static_cast<size_t>(n);
    if (!source.started) {
        source.started = true;
        // A 5-byte first line holding the mark, `a` and a newline becomes 2 bytes.
        if (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
            text += 3;
            len -= 3;
            if (len == 0) return line_status::end;  // nothing but the mark
        }
    }
    return line_status::line;
}

read_status from_line_status(line_status status, bool inside_record) noexcept {
    switch (status) {
        case line_status::error: return read_status::read_error;
        case line_status::no_memory: return read_status::no_memory;
        // Running out of lines is a clean end only between records.
        default: return inside_record ? read_status::unclosed : read_status::end;
    }
}

}  // namespace

read_status read_record(record_source &source, FILE *stream, char sep, record_view &out) noexcept {
    const char *text;
    size_t len;
    line_status got = next_line(source, stream, text, len);
    if (got != line_status::line) return from_line_status(got, false);

    source.fields.clear();
    scan_state state{};
    scan_status scanned = scan_record(text, len, sep, state, source.fields);
    if (scanned == scan_status::need_more) {
        // The text moves to `joined`, where the following lines are appended; span offsets
        // stay valid because the text keeps its start.
        source.joined.clear();
        // Copied because the next getline overwrites the line `text` points into.
        if (!source.joined.append(text, len)) return read_status::no_memory;
        while (scanned == scan_status::need_more) {
            got = next_line(source, stream, text, len);
            if (got != line_status::line) return from_line_status(got, true);
            if (!source.joined.append(text, len)) return read_status::no_memory;
            scanned = scan_record(source.joined.data, source.joined.size, sep, state,
                                  source.fields);
        }
        // Taken only after the last append, which may have moved the buffer.
        text = source.joined.data;
    }
    if (scanned == scan_status::no_memory) return read_status::no_memory;
    out = record_view{text, source.fields.data, source.fields.size};
    return read_status::record;
}

void release_buffers(record_source &source) noexcept {
    std::free(source.line);
    // A null pointer with capacity 0 makes a later getline allocate afresh.
    source.line = nullptr;
    source.line_capacity = 0;
    source.joined.release();
    source.fields.release();
}

}  // namespace csv
