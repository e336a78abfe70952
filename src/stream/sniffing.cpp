// csv.sniff: the reader options of an input, found from a sample of its first bytes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "../codec/sniff.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "../platform/platform.hpp"
#include "endpoint.hpp"
#include "options.hpp"
#include "reading.hpp"

namespace csv {

namespace {

struct sniff_options {
    size_t sample = 64 * 1024;  // bytes looked at
    bool string = false;        // argument 1 is the CSV text itself
};

const option_entry<sniff_options> sniff_option_table[] = {
    {"sample",
     [](lua_State *L, int arg, const char *key, sniff_options &o) -> int * {
         o.sample = option_bytes(L, arg, key);
         return nullptr;
     }},
    {"string",
     [](lua_State *L, int arg, const char *key, sniff_options &o) -> int * {
         o.string = option_flag(L, arg, key);
         return nullptr;
     }},
};

void read_sniff_options(lua_State *L, int arg, sniff_options &o) {
    read_options(L, arg, sniff_option_table, o);
}

enum class sample_status { read, ended, failed, raised, no_memory };

// Reads up to `limit` bytes of the handle's stream into its pending input.
sample_status read_stream_sample(csv_handle *h, size_t limit) {
    byte_buffer &got = h->reader.input.pending;
    while (got.size < limit) {
        size_t want = limit - got.size < 65536 ? limit - got.size : 65536;
        if (!got.reserve(got.size + want)) return sample_status::no_memory;
        errno = 0;
        size_t n = std::fread(got.data + got.size, 1, want, h->stream);
        got.size += n;
        if (std::ferror(h->stream)) {
            std::snprintf(h->failure, sizeof h->failure, "%s", std::strerror(errno));
            return sample_status::failed;
        }
        if (n < want) return sample_status::ended;
    }
    return sample_status::read;
}

// Calls the handle's source until its chunks, in its pending input, hold `limit` bytes. An error
// that the source raised is left on top.  [-0, +(0|1), -]
sample_status read_source_sample(lua_State *L, csv_handle *h, size_t limit) {
    while (h->reader.input.pending.size < limit) {
        switch (h->endpoint->refill(L, h)) {
            case refilled: break;
            case refill_end: return sample_status::ended;
            case refill_failed: return sample_status::failed;
            case refill_no_memory: return sample_status::no_memory;
            default: return sample_status::raised;
        }
    }
    return sample_status::read;
}

// Sets option `key` of the table on top to true when `told`.  [-0, +0, m]
void set_true(lua_State *L, const char *key, bool told) {
    if (!told) return;
    lua_pushboolean(L, 1);
    lua_setfield(L, -2, key);
}

// Sets option `key` of the table on top to `n` when it is above 0.  [-0, +0, m]
void set_count(lua_State *L, const char *key, int64_t n) {
    if (n <= 0) return;
    push_whole_number(L, n);
    lua_setfield(L, -2, key);
}

void set_byte(lua_State *L, const char *key, int byte) {
    if (byte < 0) return;
    char c = static_cast<char>(byte);
    lua_pushlstring(L, &c, 1);
    lua_setfield(L, -2, key);
}

// Pushes the reader options that `r` tells, its names from `names`.  [-0, +1, m]
void push_options(lua_State *L, const sniff_result &r, const byte_buffer &names) {
    lua_createtable(L, 0, 8);
    if (r.encoding_told) {
        lua_pushstring(L, encoding_name(r.input_encoding));
        lua_setfield(L, -2, "encoding");
    }
    set_byte(L, "sep", r.sep);
    if (r.quote == -1) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "quote");
    }
    set_byte(L, "quote", r.quote);
    set_byte(L, "escape", r.escape);
    set_true(L, "trim", r.trim);
    set_count(L, "skip", r.skip);
    set_byte(L, "comment", r.comment);
    if (r.header >= 0) {
        lua_pushboolean(L, r.header);
        lua_setfield(L, -2, "header");
    }
    set_true(L, "row_names", r.row_names);
    set_byte(L, "decimal", r.decimal);
    if (r.names > 0) {
        lua_createtable(L, static_cast<int>(r.names), 0);
        for (size_t i = 0, at = 0; i < r.names; ++i) {
            lua_pushstring(L, names.data + at);
            at += std::strlen(names.data + at) + 1;
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setfield(L, -2, "names");
    }
    set_true(L, "ragged", r.ragged);
    set_count(L, "infer", r.infer);
    if (r.big_integers) {
        lua_pushliteral(L, "text");
        lua_setfield(L, -2, "big_integers");
    }
    if (r.cr_lines) {
        lua_pushliteral(L, "\r");
        lua_setfield(L, -2, "eol");
    }
    // An empty field reads as false, never as a number that the file does not hold.
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "missing");
}

// Sniffs `len` bytes, the names it tells apart into `names`; false when out of memory (its C++
// objects are gone by then, so the caller may raise).
bool sniff_bytes(const char *data, size_t len, bool complete, byte_buffer &names,
                 sniff_result &out) {
    try {
        out = sniff(data, len, complete, names, lua_has_integers);
        return true;
    } catch (...) {
        return false;
    }
}

// Whether the stream of `h`, a borrowed file or standard input, could be put back at `mark`.
bool put_back(csv_handle *h, bool marked, const fpos_t &mark) {
    if (!marked) return false;
    std::clearerr(h->stream);
    return std::fsetpos(h->stream, &mark) == 0;
}

}  // namespace

// sniff(input [, options]): the reader options of the input and the width of its rows, or nil
// and a message.
int csv_sniff(lua_State *L) {
    sniff_options o;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktype(L, 2, LUA_TTABLE);
        read_sniff_options(L, 2, o);
    }
    lua_settop(L, 2);
    check_input(L, o.string);
    // A reader handle holds what is read and what is found: a raise leaves it to the collector.
    csv_handle *h = new_handle(L, reader_type, dialect());  // input, options, handle
    const char *data;
    size_t len;
    bool whole;
    sample_status got = sample_status::ended;
    bool back = false;
    bool rereadable = false;  // a named regular file, which the reader opens again from its start
    if (o.string) {
        data = lua_tolstring(L, 1, &len);
        whole = len <= o.sample;
    } else {
        if (int failed = open_input(L, h)) return failed;
        double size;
        rereadable = h->endpoint->named && platform::is_regular_file(h->stream, size);
        FILE *borrowed = h->endpoint->named ? nullptr : h->stream;
        fpos_t mark{};
        bool marked = borrowed != nullptr && std::fgetpos(borrowed, &mark) == 0;
        got = h->stream != nullptr ? read_stream_sample(h, o.sample)
                                   : read_source_sample(L, h, o.sample);
        if (got == sample_status::raised) lua_error(L);
        back = borrowed != nullptr && put_back(h, marked, mark);
        if (borrowed != nullptr) h->stream = nullptr;  // left open, as it was found
        if (got == sample_status::no_memory) {
            close_handle(L, h, true);
            raise_no_memory(L);
        }
        if (got == sample_status::failed) {
            message why = format_message("read error: %s", h->failure);
            close_handle(L, h, true);
            lua_pushnil(L);
            lua_pushstring(L, why.text);
            return 2;
        }
        data = h->reader.input.pending.data != nullptr ? h->reader.input.pending.data : "";
        len = h->reader.input.pending.size;
        whole = got == sample_status::ended && len <= o.sample;
    }
    sniff_result r;
    const size_t sample = len < o.sample ? len : o.sample;
    bool sniffed = sniff_bytes(data, sample, whole, h->reader.lookahead, r);
    if (!sniffed || r.error != nullptr) {
        close_handle(L, h, true);
        if (!sniffed) raise_no_memory(L);
        lua_pushnil(L);
        lua_pushstring(L, r.error);
        return 2;
    }
    push_options(L, r, h->reader.lookahead);
    // What could not be put back is handed over: the reader reads it first.
    // A name that is no regular file (a FIFO, /dev/fd/N) cannot be read again either.
    if (!o.string && !rereadable && !back && len != 0) {
        lua_pushlstring(L, data, len);
        lua_setfield(L, -2, "prefix");
        bool named = h->endpoint->named;
        set_true(L, "ended", got == sample_status::ended && (h->endpoint->calls_lua || named));
    }
    close_handle(L, h, true);
    lua_pushinteger(L, static_cast<lua_Integer>(r.width));
    return 2;
}

}  // namespace csv
