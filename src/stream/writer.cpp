#include <cerrno>
#include <cstring>

#include "../module/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/collector_watch.hpp"
#include "../module/csv.hpp"
#include "call_buffers.hpp"
#include "dialects.hpp"
#include "endpoint.hpp"
#include "handle_values.hpp"
#include "options.hpp"

namespace csv {

namespace {

// What a writer's options table makes, besides what goes into the new handle itself.
struct writer_options {
    csv_handle *h = nullptr;
    bool header = true;             // with `fields`: the names are written first
    dialect_options format_parts;   // sep, quote, escape and escape_sequences
    bool crlf = false, quote_all = false;
};

using writer_option = option_entry<writer_options>;

// A boolean option of the writer's settings, `flag`.
template <bool writer_state::*flag>
int *read_writer_flag(lua_State *L, int arg, const char *key, writer_options &o) {
    o.h->writer.*flag = option_flag(L, arg, key);
    return nullptr;
}

// The writer's options, each with where it lands and the names other libraries give it. The
// values they keep go into the handle's values table; the stack holds `fields, key, value`.
const writer_option writer_option_table[] = {
    {"eol",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         o.crlf = option_choice(L, arg, key, "\n", "\r\n", "must be \"\\n\" or \"\\r\\n\"");
         return nullptr;
     },
     {"lineterminator"}, "a writer's line end is 'eol'"},
    {"quoting",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         o.quote_all =
             option_choice(L, arg, key, "minimal", "all", "must be \"minimal\" or \"all\"");
         return nullptr;
     }},
    {"numbers",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         o.h->writer.line.exact =
             option_choice(L, arg, key, "tostring", "exact", "must be \"exact\" or \"tostring\"");
         return nullptr;
     }},
    {"header",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         o.header = option_flag(L, arg, key);
         return nullptr;
     }},
    {"bom", read_writer_flag<&writer_state::bom>},
    {"protect", read_writer_flag<&writer_state::protect>},
    {"decimal",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         o.h->writer.line.decimal = option_byte(L, arg, key);
         return nullptr;
     }},
    {"missing",
     [](lua_State *L, int, const char *, writer_options &o) -> int * {
         lua_pushvalue(L, -1);
         o.h->missing_ref = keep_value(L, o.h, slot_missing);
         return nullptr;
     }},
    {"na",
     [](lua_State *L, int arg, const char *key, writer_options &o) -> int * {
         if (lua_type(L, -1) != LUA_TSTRING) option_error(L, arg, key, "must be a string");
         lua_pushvalue(L, -1);
         o.h->writer.na_ref = keep_value(L, o.h, slot_na);
         return nullptr;
     }},
    {"fields",
     [](lua_State *L, int arg, const char *key, writer_options &) -> int * {
         if (!lua_istable(L, -1)) option_error(L, arg, key, "must be a list of names");
         size_t n = lua_objlen(L, -1);
         lua_createtable(L, static_cast<int>(n), 0);  // fields, key, value, copy
         for (size_t i = 1; i <= n; ++i) {
             lua_rawgeti(L, -2, static_cast<int>(i));
             if (lua_type(L, -1) != LUA_TSTRING)
                 option_error(L, arg, key, "must be a list of names");
             lua_rawseti(L, -2, static_cast<int>(i));
         }
         lua_replace(L, -4);  // copy, key, value
         return nullptr;
     },
     {"fieldnames"}, "a writer's columns are named with 'fields'"},
    {"sep", read_dialect_part<writer_options>, {"delimiter", "separator"},
     "the separator is 'sep'"},
    {"quote", read_dialect_part<writer_options>, {"quotechar"}, "the quote is 'quote'"},
    {"escape", read_dialect_part<writer_options>, {"escapechar"}, "the escape byte is 'escape'"},
    {"escape_sequences", read_dialect_part<writer_options>},
};

// Reads the writer's options table at argument 2 into the new handle; the `fields` list, copied,
// is left on top of the stack (nil without one). Returns whether the names are written first.
//  [-0, +1, v]
bool read_writer_options(lua_State *L, csv_handle *h) {
    writer_options o;
    o.h = h;
    lua_pushnil(L);  // fields
    read_options(L, 2, writer_option_table, o);
    // A quoted first field would begin with this byte, and could then make a byte-order mark
    // that every reader drops.
    if (o.format_parts.quote == 0xEF)
        luaL_argerror(L, 2,
                      "option 'quote' must not be \"\\239\", the first byte of a byte-order mark");
    dialect &format = h->writer.line.format;
    format = o.format_parts.make(L, 2);
    format.crlf = o.crlf;
    format.quote_all = o.quote_all;
    if (o.quote_all && !format.quotes())
        luaL_argerror(L, 2, "option 'quoting' = \"all\" needs a quote");
    return o.header;
}

}  // namespace

bool writer_takes(const char *key) noexcept {
    return find_option(writer_option_table, key) != nullptr;
}

// writer([output [, sep]]), writer(output, options): the handle, or nil and a message. The output
// is a file name ("stdout" by default), a file object of the io library or a sink function.
int csv_writer(lua_State *L) {
    bool with_options = lua_istable(L, 2);
    lua_settop(L, 2);  // the handle goes above the arguments
    dialect format = with_options ? dialect() : dialect(check_separator(L, 2));
    int type = lua_type(L, 1);
    bool named =
        type == LUA_TNONE || type == LUA_TNIL || type == LUA_TSTRING || type == LUA_TNUMBER;
    if (!named && type != LUA_TFUNCTION && !is_io_file(L, 1))
        raise_arg_type(L, 1, "string, file or function");

    if (with_options) apply_dialect(L, 2, true);
    csv_handle *h = new_handle(L, writer_type, format);  // handle
    bool header = with_options && read_writer_options(L, h);  // handle, fields
    if (!with_options) lua_pushnil(L);
    if (named) {
        size_t len;
        const char *name = luaL_optlstring(L, 1, "stdout", &len);
        if (!open_stream(h, name, len, "stdout", stdout, "wb")) return open_failure(L, name, errno);
    } else if (type == LUA_TFUNCTION) {
        use_function(L, 1, h);
    } else if (!borrow_io_file(L, 1, h)) {
        return open_failure(L, nullptr, 0);
    }
    if (!lua_isnil(L, -1)) {
        if (header) {
            // The names as the first line, written as any row is.
            lua_pushcfunction(L, writer_write);
            lua_pushvalue(L, -3);
            lua_pushvalue(L, -3);  // handle, fields, write, handle, fields
            lua_call(L, 2, 2);     // handle, fields, ok, message
            if (lua_isnil(L, -2)) return 2;
            lua_pop(L, 2);
        }
        h->names_ref = keep_value(L, h, slot_names);  // handle
    } else {
        lua_pop(L, 1);
    }
    return 1;
}

namespace {

int write_failure(lua_State *L, const char *why) {
    lua_pushnil(L);
    lua_pushstring(L, format_message("write error: %s", why).text);
    return 2;
}

// nil and `why`, for a write that was not attempted.
int not_written(lua_State *L, const char *why) {
    lua_pushnil(L);
    lua_pushstring(L, why);
    return 2;
}

// Calls the sink under the line (sink, line on top of the stack) with the handle marked, so that
// a nested write is refused; the mark is lifted whatever the sink does. The caller checks that
// the writer is open with nothing that allocates after it.  [-2, +(1|2), e]
int call_sink(lua_State *L, csv_handle *h) {
    h->in_source_or_sink = true;
    int status = lua_pcall(L, 1, 2, 0);
    h->in_source_or_sink = false;
    if (status != 0) lua_error(L);
    if (lua_toboolean(L, -2)) {
        h->writer.written = true;
        lua_pushboolean(L, 1);
        return 1;
    }
    char why[sizeof h->failure];
    sink_failure_text(L, -1, why, sizeof why);
    // Remembered for close; a sink that closed its own writer has had its close already.
    if (h->failure[0] == '\0' && !h->closed) std::memcpy(h->failure, why, sizeof why);
    return write_failure(L, why);
}

// Builds the line of the row at argument 2 in the block's buffer, its line end included, with the
// writer's names at 4 when it has them (pushed here) and its missing value and na text above them.
// Returns build_line's status.  [-0, +(0|1|2|3), m]
size_t build_row(lua_State *L, csv_handle *h, buffer_block *block) {
    byte_buffer &line = block->record.unescaped;
    int names = 0;
    if (h->names_ref != LUA_NOREF) {
        push_value(L, h, h->names_ref);  // handle, row, lease, names
        names = lua_gettop(L);
    }
    line_format fmt = h->writer.line;  // built once by csv.writer
    fmt.names = names;
    if (h->missing_ref != LUA_NOREF) {
        push_value(L, h, h->missing_ref);  // ..., missing
        fmt.missing = lua_gettop(L);
    }
    if (h->writer.na_ref != LUA_NOREF) {
        push_value(L, h, h->writer.na_ref);  // ..., na
        fmt.na = lua_tolstring(L, -1, &fmt.na_len);
    }
    if (h->writer.protect) fmt.spare = &block->record.text;
    // With a byte-order mark of its own first, the output's first field needs no quotes for one.
    const bool mark = h->writer.bom && !h->writer.written;
    size_t status = build_line(L, 2, fmt, line, !h->writer.written && !mark);
    const bool crlf = h->writer.line.format.crlf;
    if (status == 0 && !(crlf ? line.append("\r\n", 2) : line.push_back('\n')))
        status = build_no_memory;
    if (status == 0 && mark) {
        if (!line.reserve(line.size + 3)) return build_no_memory;
        std::memmove(line.data + 3, line.data, line.size);
        std::memcpy(line.data, "\xEF\xBB\xBF", 3);
        line.size += 3;
    }
    if (status == 0) lua_settop(L, 3);  // handle, row, lease
    return status;
}

}  // namespace

// write(h, row): true, or nil and a message when the line could not be written.
int writer_write(lua_State *L) {
    auto *h = static_cast<csv_handle *>(luaL_checkudata(L, 1, writer_type));
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    count_call_for_watch(L, h->leases.calls_unwatched);
    if (h->closed) return not_written(L, "writer is closed");
    // From inside the sink: refused as a result, so that nothing raised passes out of the sink
    // (and of the write that called it) after the sink may have taken that write's line.
    if (h->in_source_or_sink) return not_written(L, "writer is in use");
    buffer_block *block = take_buffers(L, h);  // handle, row, lease
    size_t status = build_row(L, h, block);
    enum { written, closed, no_file, failed, to_sink } outcome = written;
    int error = 0;
    if (status == 0) {
        account_growth(L, block);
        byte_buffer &line = block->record.unescaped;
        // Lua code run while the line was built may have closed the writer.
        if (h->closed) {
            outcome = closed;
        } else if (h->endpoint->calls_lua) {
            push_value(L, h, h->ref);  // handle, row, lease, sink
            lua_pushlstring(L, line.data, line.size);   // handle, row, lease, sink, line
            outcome = to_sink;
        } else if (!h->endpoint->usable(h)) {
            outcome = no_file;
        } else if ((error = h->endpoint->write(h, line.data, line.size)) != 0) {
            outcome = failed;
        }
    }
    give_back(L, h, block, 3);
    if (status != 0) raise_build_error(L, 2, status, h->names_ref != LUA_NOREF ? 4 : 0);
    switch (outcome) {
        case closed: return not_written(L, "writer is closed");
        case no_file: return write_failure(L, "file is closed");
        case failed:
            if (h->writer.write_error == 0) h->writer.write_error = error;
            return write_failure(L, std::strerror(error));
        case to_sink:
            // Lua code run while the line was pushed may have closed it too.
            if (h->closed) return not_written(L, "writer is closed");
            return call_sink(L, h);
        default: break;
    }
    h->writer.written = true;
    lua_pushboolean(L, 1);
    return 1;
}

}  // namespace csv
