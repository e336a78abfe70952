#include "record_starts.hpp"

#include <cerrno>
#include <cstring>

#include "../platform/compiler.hpp"
#include "buffer.hpp"
#include "byte_search.hpp"

namespace csv {

namespace {

constexpr uint64_t nowhere = UINT64_MAX;

#if CSV_SEARCH_SSE2
// The bits of the 64 bytes at `s` that are `x` or `y`, the first byte's lowest.
inline uint64_t block_bits(const char *s, char x, char y) noexcept {
    const __m128i a = _mm_set1_epi8(x), b = _mm_set1_epi8(y);
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 16 * k));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
        bits |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hit))) << (16 * k);
    }
    return bits;
}
#endif

// The input seen through a window of its bytes, read a block at a time. A byte outside the
// window (looking back past its start or ahead past its end, which few files need) is read alone.
// An input shorter than its size ends where it ends.
struct window {
    const offset_reader &in;
    uint64_t size;
    size_t block;
    byte_buffer bytes{};
    uint64_t base = 0;  // the offset of bytes.data[0]
    uint64_t end = 0;   // one past the window's last byte
    int error = 0;      // errno of a read error
    bool no_memory = false;

    bool failed() const noexcept { return error != 0 || no_memory; }

    // Reads the block at `at` (< size) into the window.
    void load(uint64_t at) noexcept {
        if (!bytes.reserve(block)) {
            no_memory = true;
            return;
        }
        const size_t want = size - at < block ? static_cast<size_t>(size - at) : block;
        size_t got = 0;
        while (got < want) {
            errno = 0;
            std::ptrdiff_t n = in.read_at(in.context, at + got, bytes.data + got, want - got);
            if (n < 0) error = errno != 0 ? errno : EIO;
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        base = at;
        end = at + got;
        if (got < want && error == 0) size = end;
    }

    // The byte at `pos` (< size), or -1 when it cannot be read.
    int at(uint64_t pos) noexcept {
        if (pos >= base && pos < end) return static_cast<unsigned char>(bytes.data[pos - base]);
        char c;
        errno = 0;
        std::ptrdiff_t n = in.read_at(in.context, pos, &c, 1);
        if (n == 1) return static_cast<unsigned char>(c);
        if (n < 0) error = errno != 0 ? errno : EIO;
        else size = pos;
        return -1;
    }

    // The first `c` in [from, end), or `end`. The next few steps' bytes are looked at first, where
    // the quotes of short quoted fields are, before memchr takes the rest.
    uint64_t find(uint64_t from, char c) const noexcept {
        const char *start = bytes.data + (from - base);
        size_t len = static_cast<size_t>(end - from);
        const byte_pattern near(c, c);
        for (int step = 0; step < 4 && len >= byte_pattern::step; ++step) {
            byte_pattern::mask_type also;
            const byte_pattern::mask_type m = near.mask(start, also);
            if (m != 0) return from + byte_pattern::first(m);
            start += byte_pattern::step;
            len -= byte_pattern::step;
            from += byte_pattern::step;
        }
        const void *p = std::memchr(start, c, len);
        if (p == nullptr) return end;
        return from + static_cast<uint64_t>(static_cast<const char *>(p) - start);
    }
};

// The reading of the quote state, from a place where a record starts.
class finder {
public:
    finder(const offset_reader &in, uint64_t size, const dialect &format,
           const record_start_options &options, record_start from) noexcept
        : w{in, size, options.block < 1 ? 1 : options.block}, d(format), o(options),
          pos(from.offset), floor(from.offset), counted(from.offset), lines(from.lines) {
        quote = d.quotes() ? static_cast<unsigned char>(d.quote) : -1;
        plain = quote >= 0 && d.escape < 0 && !d.trim && d.comment < 0;
        if (from.offset == 0 && o.utf8_mark && size >= 3 && w.at(0) == 0xEF && w.at(1) == 0xBB &&
            w.at(2) == 0xBF)
            pos = floor = 3;  // the reader drops the mark: the first record begins after it
    }
    ~finder() { w.bytes.release(); }

    // The first place at or after `target` where a record starts.
    starts_status next_start(uint64_t target, record_start &out) noexcept {
        for (;;) {
            if (w.failed()) break;
            if (pos >= w.end) {
                if (pos >= w.size && w.end >= w.size) break;
                // The next window begins where the lines are counted to, so that a byte stepped
                // over past the window's end is counted too.
                count_lines(w.end);
                w.load(counted < pos ? counted : pos);
                forget_marks();
                continue;
            }
            if (plain && !record_begins && pos + 1 < target && pos + 1 < w.end) {
                run_plain(target - 1 < w.end - 1 ? target - 1 : w.end - 1);
            } else if (in_quotes) {
                step_in_quotes();
            } else if (in_comment) {
                step_in_comment();
            } else if (!record_begins) {
                step_outside(target);
            } else if (pos >= target) {
                count_lines(pos);
                out = record_start{pos, lines};
                return starts_status::found;
            } else {
                // A comment line where a record begins is passed over, line end and all.
                const uint64_t first = pos < floor ? floor : pos;
                in_comment = d.comment >= 0 && first < w.size && w.at(first) == d.comment;
                record_begins = in_comment;
            }
        }
        if (w.failed()) return w.no_memory ? starts_status::no_memory : starts_status::read_error;
        // No record starts before the end: a last line without its line end is a line too.
        count_lines(w.end);
        const bool open_line = w.size > floor && w.at(w.size - 1) != o.line_end;
        if (w.failed()) return w.no_memory ? starts_status::no_memory : starts_status::read_error;
        out = record_start{w.size, lines + (open_line ? 1 : 0)};
        pos = w.size;
        return starts_status::found;
    }

    int error() const noexcept { return w.error; }

private:
    enum mark { quote_mark, escape_mark, line_end_mark };

    window w;
    const dialect &d;
    const record_start_options &o;
    int quote;
    uint64_t pos;     // the next byte to look at
    uint64_t floor;   // where the reading began, or past a byte-order mark there
    bool in_quotes = false;
    bool in_comment = false;
    bool plain;  // quotes alone decide: no escape byte, trimming or comment lines
    bool record_begins = true;  // a record starts at `pos`
    uint64_t counted;           // the lines before here are counted in `lines`
    int64_t lines;
    uint64_t found[3] = {nowhere, nowhere, nowhere};  // the next quote, escape and line end

    void forget_marks() noexcept { found[0] = found[1] = found[2] = nowhere; }

    void count_lines(uint64_t to) noexcept {
        if (to <= counted) return;
        lines += count_byte(w.bytes.data + (counted - w.base), static_cast<size_t>(to - counted),
                            o.line_end);
        counted = to;
    }

    // The next byte `c` (mark `m`) at or after `pos` in the window, or its end.
    uint64_t next_of(mark m, char c) noexcept {
        if (found[m] == nowhere || found[m] < pos) found[m] = w.find(pos, c);
        return found[m];
    }
    uint64_t next_quote() noexcept {
        return quote >= 0 ? next_of(quote_mark, static_cast<char>(quote)) : nowhere;
    }
    uint64_t next_escape() noexcept {
        return d.escape >= 0 ? next_of(escape_mark, static_cast<char>(d.escape)) : nowhere;
    }

    // In a comment line: to its line end, after which a record begins.
    void step_in_comment() noexcept {
        const uint64_t l = next_of(line_end_mark, o.line_end);
        pos = l < w.end ? l + 1 : w.end;
        in_comment = l >= w.end;
    }

    // Whether a field starts at `at` (outside quotes, in a dialect of quotes alone): the byte
    // before it is a separator or a line end, or it is where the reading began.
    bool field_starts_at(uint64_t at) noexcept {
        if (at <= floor) return true;
        const int before = at - 1 >= w.base
                               ? static_cast<unsigned char>(w.bytes.data[at - 1 - w.base])
                               : w.at(at - 1);
        return before == static_cast<unsigned char>(d.sep) ||
               before == static_cast<unsigned char>(o.line_end);
    }

    // The quote state up to `limit` (< the window's end) in a dialect of quotes alone (no escape,
    // no trimming, no comments), where line ends do not matter yet: only quotes are looked at,
    // which is most of the work on files that quote their fields.
    void run_plain(uint64_t limit) noexcept {
        const char q = static_cast<char>(quote);
        uint64_t p = pos;
        bool inside = in_quotes;
#if CSV_SEARCH_SSE2
        // Sixty-four bytes at a time, their quotes and the places after a separator or a line end
        // as bits, the quotes' bits taken in order; the byte after the block is in the window.
        const char sep = d.sep, end = o.line_end;
        bool second_of_pair = false;  // the block's first byte is a doubled quote's second
        uint64_t after_break = p + 64 < limit && field_starts_at(p);  // the block's first byte
        while (p + 64 < limit) {
            const char *c = w.bytes.data + (p - w.base);
            uint64_t quotes = block_bits(c, q, q);
            if (quotes == 0) {
                // A block without quotes: memchr finds the next one, far ahead in most files.
                p = w.find(p + 64, q);
                if (p >= limit) break;
                after_break = field_starts_at(p);
                continue;
            }
            const uint64_t breaks = block_bits(c, sep, end);
            const uint64_t starts = breaks << 1 | after_break;
            after_break = breaks >> 63;
            if (second_of_pair) quotes &= ~uint64_t{1};
            second_of_pair = false;
            while (quotes != 0) {
                const unsigned i = count_trailing_zeros(quotes);
                quotes &= quotes - 1;
                if (!inside) {
                    inside = (starts >> i) & 1;
                } else if (i < 63 && ((quotes >> (i + 1)) & 1)) {
                    quotes &= ~(uint64_t{1} << (i + 1));  // a doubled quote
                } else if (i == 63 && c[64] == q) {
                    second_of_pair = true;
                } else {
                    inside = false;
                }
            }
            p += 64;
        }
        if (second_of_pair) ++p;
        if (p > limit) p = limit;
#endif
        while (p < limit) {
            const uint64_t at = w.find(p, q);
            if (at >= limit) {
                p = limit;
                break;
            }
            p = at + 1;
            if (inside) {
                if (w.bytes.data[at + 1 - w.base] == q) ++p;  // a doubled quote
                else inside = false;
            } else {
                inside = field_starts_at(at);
            }
        }
        pos = p;
        in_quotes = inside;
    }

    // Outside quotes: to the next quote, escape or (when they matter) line end.
    void step_outside(uint64_t target) noexcept {
        // A line end at target - 1 or later ends the record before the place looked for.
        const bool line_ends = d.comment >= 0 || pos + 1 >= target;
        uint64_t limit = w.end;
        if (!line_ends && target - 1 < limit) limit = target - 1;
        const uint64_t q = next_quote(), e = next_escape();
        const uint64_t l = line_ends ? next_of(line_end_mark, o.line_end) : nowhere;
        uint64_t first = q < e ? q : e;
        if (l < first) first = l;
        if (first >= limit) {
            pos = limit;
            return;
        }
        if (first == e) {
            pos = after_escape(e, false);
        } else if (first == l) {
            pos = l + 1;
            record_begins = true;
        } else {
            pos = q + 1;
            in_quotes = opens_field(q);
        }
    }

    // Inside quotes: to the closing quote, past doubled quotes and escaped bytes.
    void step_in_quotes() noexcept {
        const uint64_t q = next_quote(), e = next_escape();
        if (q >= w.end && e >= w.end) {
            pos = w.end;
            return;
        }
        if (e < q) {
            pos = after_escape(e, true);
            return;
        }
        if (q + 1 < w.size && w.at(q + 1) == quote) {
            pos = q + 2;  // a doubled quote
            return;
        }
        pos = q + 1;
        in_quotes = false;
    }

    // Past the escape byte at `e` and the byte it makes data: outside quotes an escaped CR LF is
    // one line break (unless the CR is data anyway).
    uint64_t after_escape(uint64_t e, bool quoted) noexcept {
        uint64_t next = e + 1;
        if (next >= w.size) return w.size;
        if (!quoted && o.line_end == '\n' && !d.keep_cr && w.at(next) == '\r' &&
            next + 1 < w.size && w.at(next + 1) == '\n')
            ++next;
        return next + 1;
    }

    bool blank(int c) const noexcept {
        return d.trim && c != static_cast<unsigned char>(d.sep) && (c == ' ' || c == '\t');
    }

    // The escape bytes right before `at`.
    uint64_t escapes_before(uint64_t at) noexcept {
        uint64_t n = 0;
        while (at - n > floor && w.at(at - n - 1) == d.escape) ++n;
        return n;
    }

    // Whether the quote at `q`, outside quotes, opens a quoted field: it is where a field begins.
    bool opens_field(uint64_t q) noexcept {
        uint64_t p = q;
        while (p > floor && blank(w.at(p - 1))) --p;
        if (p <= floor) return true;
        const int c = w.at(p - 1);
        if (c != static_cast<unsigned char>(d.sep) && c != static_cast<unsigned char>(o.line_end))
            return false;
        if (d.escape < 0) return true;
        uint64_t run = escapes_before(p - 1);
        if (run == 0 && c == '\n' && !d.keep_cr && p - 1 > floor && w.at(p - 2) == '\r')
            run = escapes_before(p - 2);  // an escaped CR LF
        return run % 2 == 0;
    }
};

}  // namespace

starts_status find_record_starts(const offset_reader &in, uint64_t size, const dialect &d,
                                 const record_start_options &o, record_start from,
                                 const uint64_t *targets, size_t count, record_start *out,
                                 int &error) noexcept {
    finder f(in, size, d, o, from);
    for (size_t i = 0; i < count; ++i) {
        starts_status status = f.next_start(targets[i], out[i]);
        if (status != starts_status::found) {
            error = f.error();
            return status;
        }
    }
    return starts_status::found;
}

}  // namespace csv
