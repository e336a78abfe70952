#include "record_source.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "../platform/platform.hpp"

namespace csv {

namespace {

enum class line_status { line, end, error, no_memory, need_chunk };

// The next line of a stream, read into `into` (whose old contents it replaces).
line_status stream_line(byte_input &in, byte_buffer &into) noexcept {
    errno = 0;
    std::ptrdiff_t n = platform::read_line(&into.data, &into.capacity, in.stream, in.line_end);
    if (n < 0) {
        into.size = 0;
        if (std::ferror(in.stream)) {
            in.error = errno;
            return line_status::error;
        }
        return errno == ENOMEM ? line_status::no_memory : line_status::end;
    }
    into.size = static_cast<size_t>(n);
    return line_status::line;
}

// stream_line_within for a line end other than LF, which fgets does not stop at: a byte at a time.
line_status stream_line_within_bytewise(byte_input &in, byte_buffer &into, size_t room) noexcept {
    into.size = 0;
    const int end = static_cast<unsigned char>(in.line_end);
    bool any = false;
    for (int c; (c = std::getc(in.stream)) != EOF;) {
        any = true;
        if (into.size < room || c == end) {
            if (!into.push_back(static_cast<char>(c))) return line_status::no_memory;
        } else {
            ++in.dropped;
        }
        if (c == end) return line_status::line;
    }
    if (std::ferror(in.stream)) {
        in.error = errno;
        into.size = 0;
        return line_status::error;
    }
    return any ? line_status::line : line_status::end;
}

// stream_line keeping at most `room` bytes of the line and its LF: the rest is read in pieces and
// dropped, counted in in.dropped. Zero bytes are data, so a piece's length is found from its LF,
// or where fgets stopped: it fills the piece, or it ends it with the last zero byte of the piece,
// which was filled with other bytes before.
line_status stream_line_within(byte_input &in, byte_buffer &into, size_t room) noexcept {
    if (in.line_end != '\n') return stream_line_within_bytewise(in, into, room);
    char dropped_piece[4096];
    into.size = 0;
    size_t piece = 256;
    bool any = false;
    for (;;) {
        const bool keeping = into.size < room;
        size_t want = keeping ? std::min(piece, room - into.size) : sizeof dropped_piece - 1;
        if (keeping && !into.reserve(into.size + want + 2)) return line_status::no_memory;
        char *to = keeping ? into.data + into.size : dropped_piece;
        std::memset(to, '\xff', want + 1);
        errno = 0;
        if (std::fgets(to, static_cast<int>(want + 1), in.stream) == nullptr) {
            if (std::ferror(in.stream)) {
                in.error = errno;
                into.size = 0;
                return line_status::error;
            }
            return any ? line_status::line : line_status::end;
        }
        any = true;
        size_t n;
        const void *lf = std::memchr(to, '\n', want);
        if (lf != nullptr) {
            n = static_cast<size_t>(static_cast<const char *>(lf) - to) + 1;
        } else if (std::feof(in.stream) || std::ferror(in.stream)) {
            n = want;
            while (n > 0 && to[n] != '\0') --n;  // the terminator: the last zero byte
        } else {
            n = want;
        }
        if (keeping) {
            into.size += n;
        } else if (lf != nullptr) {
            in.dropped += n - 1;
            into.push_back('\n');  // room was reserved
        } else {
            in.dropped += n;
        }
        if (lf != nullptr || n < want) return line_status::line;
        if (piece < 65536) piece *= 2;
    }
}

// The bytes of the line being read into `b` (from b.line_from) that are kept: all of them
// without max_record, else max_record + 1, which tells that its record is too long. A line is cut
// only when it is too long itself, so that the lines of a record too long are given back whole.
size_t line_room(const byte_input &in, const record_buffers &b) noexcept {
    if (in.max_record == 0) return SIZE_MAX;
    size_t most = in.max_record < SIZE_MAX ? in.max_record + 1 : SIZE_MAX;
    if (!in.started && most < 4) most = 4;  // room to find a byte-order mark
    size_t held = b.line_open ? b.text.size - b.line_from : 0;
    return held < most ? most - held : 0;
}

// Takes `len` bytes of the pending text into the line: the first `room` of them into `b.text`,
// the rest dropped (counted in in.dropped).  [in.consumed and in.offset move past all of them]
bool take_pending(byte_input &in, record_buffers &b, const char *start, size_t len,
                  size_t room) noexcept {
    size_t kept = len < room ? len : room;
    if (!b.text.append(start, kept)) return false;
    size_t all = input_length(in.decoding.from, start, len);
    if (kept != len) in.dropped += all - input_length(in.decoding.from, start, kept);
    in.consumed += len;
    in.offset += all;
    return true;
}

// The next line of the pending chunks, appended to `b.text`. With `in.moves_open_lines`, a line
// that has not ended yet is moved into the text as its chunks come (`b.line_open`), so that a
// long line is held once; else it waits in the pending text, which the input owns. With
// `whole_lines` (lines given back to a stream's input) the pending text ends with a whole line.
// With max_record, a line longer than its record can take is kept only as far as it can, and the
// rest is dropped as it comes (`in.skipping`), so that no more than that is ever held.
line_status chunk_line(byte_input &in, record_buffers &b, bool whole_lines) noexcept {
    const char *start = in.pending.data + in.consumed;
    size_t available = in.pending.size - in.consumed;
    if (in.skipping) {
        // The rest of a line too long to keep, up to its line break, which ends the line.
        const void *lf = std::memchr(start, in.line_end, available);
        size_t n = lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - start)
                                 : available;
        take_pending(in, b, start, n, 0);
        in.searched = in.consumed;
        if (lf == nullptr) {
            if (in.decoding.failed) {
                in.error = EILSEQ;
                return line_status::error;
            }
            if (!in.at_end) return line_status::need_chunk;
            in.skipping = b.line_open = false;  // the input ends inside the line
            return line_status::line;
        }
        in.skipping = false;
        start += n;
        available -= n;
    }
    const size_t room = line_room(in, b);
    size_t from = in.searched > in.consumed ? in.searched - in.consumed : 0;
    const void *lf =
        from < available ? std::memchr(start + from, in.line_end, available - from) : nullptr;
    size_t len;
    if (lf != nullptr) {
        len = static_cast<size_t>(static_cast<const char *>(lf) - start) + 1;
    } else if (in.decoding.failed) {
        in.error = EILSEQ;  // the lines before the invalid text are read; this one is not
        return line_status::error;
    } else if (!in.at_end && !whole_lines) {
        in.searched = in.pending.size;
        if (available > room) {
            // Too long to keep: what the record can take goes into the text, the rest is dropped.
            if (!take_pending(in, b, start, available, room)) return line_status::no_memory;
            in.searched = in.consumed;
            b.line_open = in.skipping = true;
            return line_status::need_chunk;
        }
        if (!in.moves_open_lines || available == 0) return line_status::need_chunk;
        if (!take_pending(in, b, start, available, room)) return line_status::no_memory;
        b.line_open = true;
        return line_status::need_chunk;
    } else if (available != 0 || b.line_open) {
        len = available;  // the last line, without a line break
    } else {
        return line_status::end;
    }
    // A line break is kept after what is kept of a line too long.
    const bool breaks = lf != nullptr;
    if (!take_pending(in, b, start, len - breaks, room) ||
        (breaks && !b.text.push_back(in.line_end)))
        return line_status::no_memory;
    if (breaks) in.offset += input_length(in.decoding.from, start + len - 1, 1);
    if (breaks) ++in.consumed;
    b.line_open = false;
    return line_status::line;
}

// Adds a stream's next raw line (up to an LF byte, which in UTF-16 takes the byte after it too)
// to the pending text, decoded.
line_status add_raw_line(byte_input &in) noexcept {
    // With max_record, a raw line of an encoding of one-byte units keeps at most two input bytes
    // for each byte its record can take: they make at least as many. Lines of wider units
    // (UTF-16) are read whole, so that what is dropped cannot cut a unit.
    const encoding_info &from = encoding_of(in.decoding.from);
    const bool bounded = in.max_record != 0 && in.max_record < SIZE_MAX / 4 && from.unit_size == 1;
    uint64_t dropped_before = in.dropped;
    line_status got = bounded ? stream_line_within(in, in.raw, 2 * (in.max_record + 1))
                              : stream_line(in, in.raw);
    if (bounded && in.dropped != dropped_before && in.decoding.from == encoding::utf8 &&
        in.raw.size != 0) {
        // The kept part ends where a character ends, so that the cut is no invalid UTF-8.
        size_t end = in.raw.size - (in.raw.data[in.raw.size - 1] == in.line_end ? 1 : 0);
        size_t keep = end;
        auto byte = [&](size_t i) { return static_cast<unsigned char>(in.raw.data[i]); };
        while (keep > 0 && end - keep < 3 && (byte(keep - 1) & 0xC0) == 0x80) --keep;
        if (keep > 0 && byte(keep - 1) >= 0xC0) --keep;
        else if (keep > 0 && (byte(keep - 1) & 0xC0) == 0x80) keep = end;  // not a cut character
        std::memmove(in.raw.data + keep, in.raw.data + end, in.raw.size - end);
        in.dropped += end - keep;
        in.raw.size -= end - keep;
    }
    in.offset += in.dropped - dropped_before;  // chunk_line counts only what reaches the text
    if (got != line_status::line) return got;
    if (from.unit_size == 2 && (in.decoding.held + in.raw.size) % 2 != 0) {
        int c = std::getc(in.stream);
        if (c != EOF && !in.raw.push_back(static_cast<char>(c))) return line_status::no_memory;
    }
    return add_chunk(in, in.raw.data, in.raw.size) ? line_status::line : line_status::no_memory;
}

// The next line of a stream in another encoding: its raw lines (each up to an LF byte, which in
// UTF-16 takes the byte after it too) are decoded as chunks.
line_status decoded_stream_line(byte_input &in, record_buffers &b) noexcept {
    for (;;) {
        line_status got = chunk_line(in, b, false);
        if (got != line_status::need_chunk) return got;
        got = add_raw_line(in);
        if (got == line_status::end) end_input(in);
        else if (got != line_status::line) return got;
    }
}

// A stream's next line: a record's first into `b.text`, a continuation appended to it.
line_status stream_next_line(byte_input &in, record_buffers &b) noexcept {
    line_status got;
    if (!b.partial) {
        b.line_from = 0;
        b.text.size = 0;
        got = in.max_record == 0 ? stream_line(in, b.text)
                                 : stream_line_within(in, b.text, line_room(in, b));
        in.offset += b.text.size + in.dropped;
    } else {
        b.line_from = b.text.size;
        got = in.max_record == 0 ? stream_line(in, b.line)
                                 : stream_line_within(in, b.line, line_room(in, b));
        in.offset += b.line.size + in.dropped;
        if (got == line_status::line && !b.text.append(b.line.data, b.line.size))
            got = line_status::no_memory;
    }
    return got;
}

// next_line for every input but a plain stream: chunks, a stream in another encoding, a stream
// with lines given back, and lines copied to a tap.
line_status other_next_line(byte_input &in, record_buffers &b) noexcept {
    line_status got;
    const bool given_back = in.stream != nullptr && in.consumed < in.pending.size;
    if (in.stream != nullptr && !given_back && in.decoding.from == encoding::bytes) {
        got = stream_next_line(in, b);  // with a tap
    } else {
        if (!b.line_open) {
            if (!b.partial) b.text.clear();
            b.line_from = b.text.size;
        }
        if (in.stream == nullptr) got = chunk_line(in, b, false);
        else if (given_back) got = chunk_line(in, b, true);
        else got = decoded_stream_line(in, b);
        if (given_back && in.consumed == in.pending.size) release_input(in);
    }
    if (got == line_status::line && in.tap != nullptr &&
        !in.tap->append(b.text.data + b.line_from, b.text.size - b.line_from))
        got = line_status::no_memory;
    in.plain_stream = in.stream != nullptr && in.decoding.from == encoding::bytes &&
                      in.tap == nullptr && in.consumed >= in.pending.size;
    return got;
}

// The next line: a record's first into `b.text`, a continuation appended to it.
line_status next_line(byte_input &in, record_buffers &b) noexcept {
    if (!b.line_open && !in.skipping) in.dropped = 0;
    line_status got = in.plain_stream ? stream_next_line(in, b) : other_next_line(in, b);
    if (got != line_status::line) return got;
    ++in.lines;
    if (in.lines == in.cut_line) {
        // A line given back shorter than the input has it: the input stands past all of it.
        in.offset += in.cut_bytes;
        in.dropped += in.cut_bytes;
        in.cut_line = 0;
    }
    if (in.started) return got;
    in.started = true;
    char *text = b.text.data + b.line_from;
    size_t len = b.text.size - b.line_from;
    if (len >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        std::memmove(text, text + 3, len - 3);
        b.text.size -= 3;
        // The very first line, a record's first; the mark took its size in the input.
        in.position.offset += input_length(in.decoding.from, "\xEF\xBB\xBF", 3);
        if (len == 3) return next_line(in, b);  // nothing but the mark on this line
    }
    return got;
}

// Puts `len` bytes back in front of the pending text, to be read next.
bool unread(byte_input &in, const char *rest, size_t len) noexcept {
    if (len == 0) return true;
    in.plain_stream = false;
    if (in.consumed >= len) {
        in.consumed -= len;
        std::memcpy(in.pending.data + in.consumed, rest, len);
    } else {
        size_t unread = in.pending.size - in.consumed;
        if (!in.pending.reserve(len + unread)) return false;
        std::memmove(in.pending.data + len, in.pending.data + in.consumed, unread);
        std::memcpy(in.pending.data, rest, len);
        in.pending.size = len + unread;
        in.consumed = 0;
    }
    in.searched = in.consumed;
    return true;
}

// Gives the lines of a record too long back to the input, but for its first: they are read again.
bool give_back_lines(byte_input &in, record_buffers &b) noexcept {
    // The record's first line ends at its first line end: lines end there, quoted or not.
    const void *lf = std::memchr(b.text.data, in.line_end, b.text.size);
    size_t first_line_end =
        lf != nullptr ? static_cast<size_t>(static_cast<const char *>(lf) - b.text.data) + 1
                      : b.text.size;
    const char *rest = b.text.data + first_line_end;
    size_t len = b.text.size - first_line_end;
    in.lines = in.position.first_line;
    in.offset = in.position.offset + input_length(in.decoding.from, b.text.data, first_line_end);
    // What was dropped of the last line: past the first line when that is the last, else counted
    // when the line is read again.
    if (len == 0) {
        in.offset += in.dropped;
    } else if (in.dropped != 0) {
        in.cut_line = in.position.last_line;
        in.cut_bytes = in.dropped;
    }
    if (in.tap != nullptr) in.tap->size -= len;  // the last lines it copied
    return unread(in, rest, len);
}

}  // namespace

read_status read_record(byte_input &in, record_buffers &b, const dialect &d,
                        record_view &out) noexcept {
    for (;;) {
        bool continuing = b.partial;
        if (!continuing && !b.line_open) {
            in.position.first_line = in.lines + 1;
            in.position.offset = in.offset;
            if (in.offset >= in.stop_at) {
                in.position.last_line = in.position.first_line;
                return read_status::end;
            }
        }
        switch (next_line(in, b)) {
            case line_status::line: break;
            case line_status::need_chunk: return read_status::need_chunk;
            case line_status::error:
                b.partial = false;
                in.position.last_line = in.lines + 1;  // the line that could not be read
                return read_status::read_error;
            case line_status::no_memory: b.partial = false; return read_status::no_memory;
            case line_status::end:
                b.partial = false;
                if (continuing && b.scan.continued && !b.scan.open) {
                    // The input ended after an escaped line break: the record ends with it.
                    in.position.last_line = in.lines;
                    if (!end_continued_record(b.text.size, b.scan, b.fields))
                        return read_status::no_memory;
                    out = record_view{b.text.data, b.fields.data, b.fields.size};
                    return read_status::record;
                }
                // An unclosed record ends with the input; the end itself stands after the last
                // line, where a record would begin.
                in.position.last_line = continuing ? in.lines : in.position.first_line;
                return continuing ? read_status::unclosed : read_status::end;
        }
        if (!continuing) {
            if (in.position.offset >= in.stop_at) {
                // The first record, past a byte-order mark that the range ends in.
                in.position.last_line = in.position.first_line;
                return read_status::end;
            }
            // A comment line where a record begins is passed over, line end and all.
            if (d.comment >= 0 && b.text.size > b.line_from &&
                static_cast<unsigned char>(b.text.data[b.line_from]) == d.comment)
                continue;
            b.fields.clear();
            b.scan = scan_state{};
        }
        scan_status scanned = scan_record(b.text.data, b.text.size, d, b.scan, b.fields);
        if (scanned == scan_status::no_memory) {
            b.partial = false;
            return read_status::no_memory;
        }
        b.partial = scanned == scan_status::need_more;
        in.position.last_line = in.lines;
        if (in.max_record != 0 && (b.text.size > in.max_record || in.dropped != 0)) {
            b.partial = false;
            return give_back_lines(in, b) ? read_status::too_long : read_status::no_memory;
        }
        if (b.partial) continue;
        out = record_view{b.text.data, b.fields.data, b.fields.size};
        return read_status::record;
    }
}

namespace {

// Whether no record can change `r` any more.
bool rules_settled(const row_rules &r) noexcept {
    if (!r.converting) return r.ncols != 0 || r.ragged;
    if (r.ncols == 0 || r.ragged || r.conv.size < static_cast<size_t>(r.ncols)) return false;
    const size_t count = r.chosen.size != 0 ? r.chosen.size : r.conv.size;
    for (size_t i = 0; i < count; ++i) {
        const size_t column = r.chosen.size != 0 ? r.chosen.data[i] : i;
        if (column < r.conv.size && r.conv.data[column] == CONV_TRY) return false;  // undecided
    }
    return true;
}

}  // namespace

bool settle_rules(byte_input &in, record_buffers &b, const dialect &d, row_rules &rules,
                  uint64_t until) noexcept {
    while (in.offset < until && !rules_settled(rules)) {
        record_view record;
        const read_status status = read_record(in, b, d, record);
        if (status == read_status::too_long) continue;
        if (status == read_status::no_memory) return false;
        if (status != read_status::record) return true;
        const width_check width = check_width(rules, record.count, INT_MAX);
        if (width == width_check::no_memory) return false;
        if (width != width_check::fits || !rules.converting) continue;
        b.values.clear();
        b.unescaped.clear();
        if (prepare_values(record, rules, d, b.values, b.unescaped).status ==
            prepared_result::no_memory)
            return false;
    }
    return true;
}

read_status read_line(byte_input &in, record_buffers &b) noexcept {
    b.partial = false;
    switch (next_line(in, b)) {
        case line_status::line: return read_status::record;
        case line_status::need_chunk: return read_status::need_chunk;
        case line_status::error: return read_status::read_error;
        case line_status::no_memory: return read_status::no_memory;
        case line_status::end: break;
    }
    return read_status::end;
}

bool give_back_tap(byte_input &in, const input_mark &mark) noexcept {
    byte_buffer *tap = in.tap;
    in.tap = nullptr;
    in.lines = mark.lines;
    in.offset = mark.offset;
    in.started = mark.started;
    return unread(in, tap->data, tap->size);
}

bool add_chunk(byte_input &in, const char *data, size_t len) noexcept {
    if (in.consumed != 0) {
        size_t rest = in.pending.size - in.consumed;
        std::memmove(in.pending.data, in.pending.data + in.consumed, rest);
        in.pending.size = rest;
        in.searched = in.searched > in.consumed ? in.searched - in.consumed : 0;
        in.consumed = 0;
    }
    if (in.decoding.from == encoding::bytes) return in.pending.append(data, len);
    return decode(in.decoding, data, len, in.pending) != decode_status::no_memory;
}

bool read_first(byte_input &in, const char *data, size_t len) noexcept {
    if (!add_chunk(in, data, len)) return false;
    if (in.stream == nullptr) return true;
    // The stream goes on with the rest of the last line: read it too, so that the text read
    // before the stream ends with a whole line.
    while (in.pending.size != 0 && !in.decoding.failed &&
           (in.pending.data[in.pending.size - 1] != in.line_end || in.decoding.held != 0)) {
        line_status got = add_raw_line(in);
        if (got == line_status::no_memory) return false;
        if (got != line_status::line) break;  // the end, or a read error that reading meets again
    }
    return true;
}

void end_input(byte_input &in) noexcept {
    in.at_end = true;
    finish_decoding(in.decoding);
}

const char *read_error_text(const byte_input &in, int error) noexcept {
    if (error != EILSEQ) return std::strerror(error);
    return encoding_of(in.decoding.from).invalid;
}

void release_input(byte_input &in) noexcept {
    in.pending.release();
    in.raw.release();
    in.consumed = in.searched = 0;
}

size_t buffer_bytes(const record_buffers &b) noexcept {
    return b.text.capacity + b.line.capacity + b.fields.capacity * sizeof(field_span) +
           b.unescaped.capacity + b.values.capacity * sizeof(prepared_value) +
           b.order.capacity * sizeof(uint32_t);
}

void release_buffers(record_buffers &b) noexcept {
    b.text.release();
    b.line.release();
    b.fields.release();
    b.unescaped.release();
    b.values.release();
    b.order.release();
    b.partial = false;
    b.line_open = false;
}

}  // namespace csv
