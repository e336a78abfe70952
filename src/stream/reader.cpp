#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "../module/adapters.hpp"
#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "../platform/platform.hpp"
#include "call_buffers.hpp"
#include "dialects.hpp"
#include "endpoint.hpp"
#include "handle_values.hpp"
#include "options.hpp"
#include "../codec/reader_thread.hpp"
#include "reading.hpp"

namespace csv {

void check_input(lua_State *L, bool text) {
    if (text) {
        luaL_checktype(L, 1, LUA_TSTRING);
    } else if (!lua_isnoneornil(L, 1) && lua_type(L, 1) != LUA_TSTRING &&
               lua_type(L, 1) != LUA_TNUMBER && lua_type(L, 1) != LUA_TFUNCTION &&
               !is_io_file(L, 1)) {
        raise_arg_type(L, 1, "string, file or function");
    }
}

int open_input(lua_State *L, csv_handle *h) {
    switch (lua_type(L, 1)) {
        case LUA_TNONE:
        case LUA_TNIL:
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            size_t len;
            const char *name = luaL_optlstring(L, 1, "stdin", &len);
            if (!open_stream(h, name, len, "stdin", stdin, "rb"))
                return open_failure(L, name, errno);
            break;
        }
        case LUA_TFUNCTION:
            use_function(L, 1, h);
            return 0;
        default:
            if (!borrow_io_file(L, 1, h)) return open_failure(L, nullptr, 0);
    }
    h->reader.input.stream = h->stream;  // none for a source: its chunks are handed in
    return 0;
}

namespace {

// The reader's settings: from the positional arguments, or from an options table.
struct reader_options {
    bool header = true;
    bool convert = true;
    bool string = false;  // argument 1 is the CSV text itself
    bool ragged = false;
    int threads = -1;     // 1: a thread reads ahead, 0: none, -1: as csv.threads says
    dialect format;
    int64_t skip = 0;     // lines skipped before the header or the first row
    int text = 0;         // stack index of the `text` list, or 0
    int na = 0;           // stack index of the `na` list, or 0
    int missing = 0;      // stack index of the missing value, or 0
    int warn = 0;         // stack index of the warn function or false, or 0 for standard error
    int names = 0;        // stack index of the `names` list, or 0
    int columns = 0;      // stack index of the `columns` list, or 0
    int prefix = 0;       // stack index of the text read before the input, or 0
    bool ended = false;   // the source has ended: nothing but `prefix` is read
    size_t max_record = 0;  // 0: no limit
    int64_t infer = 1;      // rows that decide the columns' types
    encoding input_encoding = encoding::bytes;
    bool row_names = false;  // the header is one name short: "" goes first
    char decimal = '.';
    char line_end = '\n';  // '\r': lines end in CR alone
    bool quoted_na = true;  // false: a quoted field is never a missing value
    bool big_as_text = false;  // big_integers = "text"
    bool ranged = false;       // only the records that start in [range_first, range_last)
    uint64_t range_first = 0, range_last = 0;
    // Read from the table, then made into `format`:
    dialect_options format_parts;  // sep, quote, escape and escape_sequences
    int comment = -1;
    bool trim = false, keep_cr = false;
};

using reader_option = option_entry<reader_options>;

// A list option: its value stays on the stack, at `list`.
template <int reader_options::*list>
int *keep_list(lua_State *L, int arg, const char *key, reader_options &o) {
    if (!lua_istable(L, -1)) option_error(L, arg, key, "must be a list");
    return &(o.*list);
}

// A boolean option that lands in `flag`.
template <bool reader_options::*flag>
int *read_flag(lua_State *L, int arg, const char *key, reader_options &o) {
    o.*flag = option_flag(L, arg, key);
    return nullptr;
}

// The reader's options, each with where it lands and the names other libraries give it.
const reader_option reader_option_table[] = {
    {"header", read_flag<&reader_options::header>},
    {"convert", read_flag<&reader_options::convert>},
    {"string", read_flag<&reader_options::string>},
    {"ragged", read_flag<&reader_options::ragged>},
    {"threads",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.threads = option_flag(L, arg, key);
         return nullptr;
     }},
    {"range",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         const char *what = "must be {first, last}: byte offsets, first <= last";
         if (!lua_istable(L, -1)) option_error(L, arg, key, what);
         lua_rawgeti(L, -1, 1);
         o.range_first = static_cast<uint64_t>(option_count(L, arg, key, 0, what));
         lua_rawgeti(L, -2, 2);
         o.range_last = static_cast<uint64_t>(option_count(L, arg, key, 0, what));
         lua_pop(L, 2);
         if (o.range_first > o.range_last) option_error(L, arg, key, what);
         o.ranged = true;
         return nullptr;
     }},
    {"skip",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.skip = option_count(L, arg, key, 0, "must be a whole number of lines, 0 or more");
         return nullptr;
     },
     {"skiprows"}, "lines are skipped with 'skip'"},
    {"encoding",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         const char *name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
         if (!find_encoding(name, o.input_encoding))
             option_error(L, arg, key,
                          "must be \"utf-8\", \"latin-1\", \"windows-1252\", \"utf-16\", "
                          "\"utf-16le\" or \"utf-16be\"");
         return nullptr;
     }},
    {"infer",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.infer = option_count(L, arg, key, 1, "must be a whole number of rows, 1 or more");
         return nullptr;
     }},
    {"max_record",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.max_record = option_bytes(L, arg, key);
         return nullptr;
     }},
    {"na",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         // A list, or one text.
         if (lua_type(L, -1) != LUA_TSTRING && !lua_istable(L, -1))
             option_error(L, arg, key, "must be a list");
         return &o.na;
     },
     {"na_values"}, "missing-value texts are 'na'"},
    {"text", keep_list<&reader_options::text>, {"dtype"},
     "text columns are named with 'text'; 'convert' = false reads every field as text"},
    {"names",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         if (!lua_istable(L, -1)) option_error(L, arg, key, "must be a list of strings");
         return &o.names;
     },
     {"fieldnames"}, "columns are named with 'names'"},
    {"columns",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         if (!lua_istable(L, -1)) option_error(L, arg, key, "must list column names or positions");
         return &o.columns;
     },
     {"usecols"}, "columns are chosen with 'columns'"},
    {"prefix",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         if (lua_type(L, -1) != LUA_TSTRING) option_error(L, arg, key, "must be a string");
         return &o.prefix;
     }},
    {"ended", read_flag<&reader_options::ended>},
    {"row_names", read_flag<&reader_options::row_names>},
    {"comment",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.comment = static_cast<unsigned char>(option_byte(L, arg, key));
         return nullptr;
     }},
    {"decimal",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.decimal = option_byte(L, arg, key);
         return nullptr;
     }},
    {"trim", read_flag<&reader_options::trim>, {"skipinitialspace"},
     "spaces are dropped with 'trim'"},
    {"big_integers",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         o.big_as_text =
             option_choice(L, arg, key, "number", "text", "must be \"number\" or \"text\"");
         return nullptr;
     }},
    {"quoted_na", read_flag<&reader_options::quoted_na>},
    {"keep_cr", read_flag<&reader_options::keep_cr>},
    {"eol",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         const char *eol = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
         if (std::strcmp(eol, "\r") == 0) o.line_end = '\r';
         else if (std::strcmp(eol, "\n") != 0 && std::strcmp(eol, "\r\n") != 0)
             option_error(L, arg, key, "must be \"\\n\", \"\\r\\n\" or \"\\r\"");
         return nullptr;
     },
     {"lineterminator"}, "lines end where 'eol' says: LF (or CR LF), or CR"},
    {"missing", [](lua_State *, int, const char *, reader_options &o) { return &o.missing; }},
    {"warn",
     [](lua_State *L, int arg, const char *key, reader_options &o) -> int * {
         if (!lua_isfunction(L, -1) && !(lua_isboolean(L, -1) && !lua_toboolean(L, -1)))
             option_error(L, arg, key, "must be false or a function");
         return &o.warn;
     }},
    {"sep", read_dialect_part<reader_options>, {"delimiter", "separator"},
     "the separator is 'sep'"},
    {"quote", read_dialect_part<reader_options>, {"quotechar"}, "the quote is 'quote'"},
    {"escape", read_dialect_part<reader_options>, {"escapechar"}, "the escape byte is 'escape'"},
    {"escape_sequences", read_dialect_part<reader_options>},
};

}  // namespace

bool reader_takes(const char *key) noexcept {
    return find_option(reader_option_table, key) != nullptr;
}

namespace {

// Reads the options table at `arg`; refuses unknown keys and values of the wrong type. The
// list-valued options stay where they are in the table: their values are copied to the top of
// the stack for later.  [-0, +k, v]
void read_reader_options(lua_State *L, int arg, reader_options &o) {
    read_options(L, arg, reader_option_table, o);
    o.format = o.format_parts.make(L, arg);
    // A comment byte that could begin a field would take rows for comments.
    const int comment = o.comment;
    const dialect &f = o.format;
    if (comment >= 0 && (comment == static_cast<unsigned char>(f.sep) || comment == f.escape ||
                         (f.quotes() && comment == static_cast<unsigned char>(f.quote))))
        luaL_argerror(L, arg, "option 'comment' must differ from 'sep', 'quote' and 'escape'");
    o.format.comment = comment;
    o.format.trim = o.trim;
    o.format.keep_cr = o.keep_cr && o.line_end == '\n';  // lines that end in CR alone keep none
    if (o.row_names && !o.header && o.names == 0)
        luaL_argerror(L, arg, "option 'row_names' needs a header or 'names'");
}

// Whether the table at `index` is a list: its keys are 1 to its length and nothing else.
//  [-0, +0, -]
bool is_list(lua_State *L, int index) {
    size_t keys = 0;
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        lua_pop(L, 1);
        ++keys;
    }
    return keys == lua_objlen(L, index);
}

// Gives the reader its missing-value texts and value, and its warn function.  [-0, +0, m]
void apply_value_options(lua_State *L, int arg, csv_handle *h, const reader_options &o) {
    if (o.na != 0 && lua_type(L, o.na) == LUA_TSTRING) {
        size_t len;
        const char *text = lua_tolstring(L, o.na, &len);
        if (!h->reader.rules.missing.add(text, len)) raise_no_memory(L);
    } else if (o.na != 0) {
        if (!is_list(L, o.na)) option_error(L, arg, "na", "must be a list of strings");
        for (size_t i = 1, n = lua_objlen(L, o.na); i <= n; ++i) {
            lua_rawgeti(L, o.na, static_cast<int>(i));
            size_t len;
            const char *text =
                lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
            if (text == nullptr) option_error(L, arg, "na", "must be a list of strings");
            bool added = h->reader.rules.missing.add(text, len);
            lua_pop(L, 1);
            if (!added) raise_no_memory(L);
        }
    }
    if (o.missing != 0) {
        lua_pushvalue(L, o.missing);
        h->missing_ref = keep_value(L, h, slot_missing);
    }
    if (o.warn != 0) {
        if (lua_isfunction(L, o.warn)) {
            lua_pushvalue(L, o.warn);
            h->reader.warn_ref = keep_value(L, h, slot_warn);
        } else {
            h->reader.warn_silent = true;
        }
    }
}

// Pushes a table from each name of the header at `header` to its first position, so that a
// `text` list of many names costs one look-up each.  [-0, +1, m]
void push_name_positions(lua_State *L, int header) {
    int width = static_cast<int>(lua_objlen(L, header));
    lua_createtable(L, 0, width);
    for (int c = width; c >= 1; --c) {  // the lowest position of a repeated name is stored last
        lua_rawgeti(L, header, c);
        lua_pushinteger(L, c);
        lua_rawset(L, -3);
    }
}

// The columns that the list option `key` at `list` names: positions, or names found in the
// header table at `header` (0 when there is none), appended 1-based to `out`. Without `ragged`, a
// position must be within the header.  [-0, +0, v]
void read_column_list(lua_State *L, int arg, const char *key, int list, int header, bool ragged,
                      growable<size_t> &out) {
    if (!is_list(L, list)) option_error(L, arg, key, "must list column names or positions");
    int positions = 0;  // stack index of the header's name positions, once a name needs them
    for (size_t i = 1, n = lua_objlen(L, list); i <= n; ++i) {
        lua_rawgeti(L, list, static_cast<int>(i));  // ..., column
        size_t column = 0;
        if (lua_type(L, -1) == LUA_TNUMBER) {
            lua_Number k = lua_tonumber(L, -1);
            if (k >= 1 && k <= static_cast<lua_Number>(INT_MAX) &&
                k == static_cast<lua_Number>(static_cast<size_t>(k)))
                column = static_cast<size_t>(k);
            if (column != 0 && header != 0 && !ragged && column > lua_objlen(L, header)) {
                message m = format_message("option '%s': no column %lld in the header", key,
                                           static_cast<long long>(column));
                luaL_argerror(L, arg, m.text);
            }
        } else if (lua_type(L, -1) == LUA_TSTRING && header != 0) {
            if (positions == 0) {
                push_name_positions(L, header);  // ..., column, positions
                lua_insert(L, -2);               // ..., positions, column
                positions = lua_gettop(L) - 1;
            }
            lua_pushvalue(L, -1);
            lua_rawget(L, positions);
            column = lua_isnumber(L, -1) ? static_cast<size_t>(lua_tointeger(L, -1)) : 0;
            lua_pop(L, 1);
            if (column == 0) {
                message m = format_message("option '%s': no column '%s' in the header", key,
                                           lua_tostring(L, -1));
                luaL_argerror(L, arg, m.text);
            }
        } else if (lua_type(L, -1) == LUA_TSTRING) {
            option_error(L, arg, key, "names columns, but the reader has no header");
        }
        if (column == 0) option_error(L, arg, key, "must list column names or positions");
        lua_pop(L, 1);
        if (!out.push_back(column)) raise_no_memory(L);
    }
    if (positions != 0) lua_remove(L, positions);
}

// The `text` and `columns` options, against the header at `header` (0: none).  [-0, +0, v]
void apply_column_lists(lua_State *L, int arg, csv_handle *h, const reader_options &o,
                        int header) {
    if (o.text != 0)
        read_column_list(L, arg, "text", o.text, header, o.ragged, h->reader.rules.text_columns);
    if (o.columns != 0) {
        growable<size_t> &chosen = h->reader.rules.chosen;
        // Within the header even when ragged: a chosen column has a name to be keyed by.
        read_column_list(L, arg, "columns", o.columns, header, false, chosen);
        if (chosen.size == 0) option_error(L, arg, "columns", "must name at least one column");
        for (size_t j = 0; j < chosen.size; ++j) --chosen.data[j];
    }
}

// Gives the reader's input the `prefix` text to be read first, and ends a source that has ended.
bool use_prefix(lua_State *L, csv_handle *h, const reader_options &o) {
    if (o.prefix != 0) {
        size_t len;
        const char *text = lua_tolstring(L, o.prefix, &len);
        if (!read_first(h->reader.input, text, len)) return false;
    }
    if (o.ended && h->endpoint->calls_lua) end_input(h->reader.input);
    return true;
}

// Copies the CSV text at argument 1 into the reader's input, to be read as a whole.
bool use_text(lua_State *L, csv_handle *h) {
    size_t len;
    const char *text = lua_tolstring(L, 1, &len);
    if (!add_chunk(h->reader.input, text, len)) return false;
    end_input(h->reader.input);
    h->endpoint = &text_endpoint;
    h->closed = false;
    return true;
}

// Skips the first `n` lines of the input: `record` when they were there, else how their reading
// ended (a read error's reason in h->failure).  [-0, +0, e]
read_status skip_lines(lua_State *L, csv_handle *h, int64_t n) {
    for (; n > 0 && !h->closed; --n) {
        buffer_block *block = take_buffers(L, h);  // ..., lease
        int lease_index = lua_gettop(L);
        read_status status = fetch_line(L, h, block);
        give_back(L, h, block, lease_index);
        if (status == read_status::need_chunk) raise_again(L);  // the source's
        lua_pop(L, 1);
        if (status == read_status::no_memory) raise_no_memory(L);
        if (status != read_status::record) return status;
    }
    return read_status::record;
}

// Notes, for each column still converting, whether the record's fields (neither missing nor
// empty) read as numbers. False when out of memory.
bool sample_record(row_rules &r, const dialect &format, const record_view &record,
                   byte_buffer &scratch) {
    if (!cover_columns(r.conv, r.text_columns, record.count)) return false;
    for (size_t i = 0; i < record.count; ++i) {
        const field_span &f = record.fields[i];
        if (!(r.conv.data[i] & CONV_TRY)) continue;
        if (!scratch.reserve(f.end - f.begin)) return false;
        size_t len;
        const char *text = field_text(record.data, f, format, scratch.data, len);
        const bool kept = !r.quoted_na && field_quoted(record.data, f, format);
        if (!kept && escaped_null(record.data, f, format)) continue;
        if (!kept && (len == 0 || r.missing.contains(text, len))) continue;
        double number;
        note_sample(r.conv.data[i], read_number_as(text, len, r.decimal, number));
    }
    return true;
}

// Decides the columns' types from the first `rows` records, read ahead and then given back to
// the input, to be read again as rows.  [-0, +0, e]
void infer_types(lua_State *L, csv_handle *h, int64_t rows) {
    if (rows <= 1 || !h->reader.rules.converting || h->closed) return;
    byte_input &in = h->reader.input;
    const input_mark mark{in.lines, in.offset, in.started};
    const record_position last = in.position;
    h->reader.lookahead.clear();
    in.tap = &h->reader.lookahead;
    in.plain_stream = false;
    read_status status = read_status::record;
    bool no_memory = false;
    for (int64_t n = 0; n < rows && !no_memory; ++n) {
        buffer_block *block = take_buffers(L, h);  // ..., lease
        int lease_index = lua_gettop(L);
        record_view record;
        status = fetch_record(L, h, block, record);
        if (status == read_status::record)
            no_memory = !sample_record(h->reader.rules, h->reader.format, record,
                                       block->record.unescaped);
        give_back(L, h, block, lease_index);
        if (status == read_status::need_chunk) raise_again(L);  // the source's
        lua_pop(L, 1);
        if (status != read_status::record && status != read_status::too_long) break;
    }
    if (h->closed) return;  // by Lua code run meanwhile
    growable<uint8_t> &conv = h->reader.rules.conv;
    for (size_t i = 0; i < conv.size; ++i) decide_from_samples(conv.data[i]);
    if (!give_back_tap(in, mark)) no_memory = true;
    in.position = last;  // the rows read ahead are not read yet
    h->reader.lookahead.release();
    // A source's failure is told once the rows read ahead are read again.
    if (status == read_status::read_error && in.stream == nullptr) in.fails_after_pending = true;
    if (no_memory || status == read_status::no_memory) raise_no_memory(L);
}

// Whether the module's field `name` (csv.threads, csv.thread_min_size) is set; its value on top.
//  [-0, +1, m]
bool module_setting(lua_State *L, const char *name) {
    lua_pushlightuserdata(L, const_cast<char *>(&module_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) return false;
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return !lua_isnil(L, -1);
}

// Starts a thread that reads ahead, when `threads` (or csv.threads) asks for one and the reader
// reads a regular file it opened by name, of at least csv.thread_min_size bytes (a range: with
// at least that many bytes from where its reading starts to its end). Other inputs
// (standard input, io files, pipes, sources) stay on the Lua thread, and so does any reader when
// no thread can be made.  [-0, +0, m]
void start_reading_ahead(lua_State *L, csv_handle *h, int threads) {
    if (threads < 0) {
        threads = module_setting(L, "threads") && lua_toboolean(L, -1);
        lua_pop(L, 1);
    }
    if (!threads || h->closed || !h->endpoint->named || h->stream == nullptr) return;
    double min_size = default_thread_min_size;
    if (module_setting(L, "thread_min_size") && lua_type(L, -1) == LUA_TNUMBER)
        min_size = lua_tonumber(L, -1);
    lua_pop(L, 1);
    double size;
    if (!platform::is_regular_file(h->stream, size)) return;
    const byte_input &in = h->reader.input;
    if (in.stop_at != UINT64_MAX)
        size = std::min(size, static_cast<double>(in.stop_at)) - static_cast<double>(in.offset);
    if (size < min_size) return;
    // The worker takes the column flags over; the input, the text columns and the missing texts
    // it copies, and they stay the handle's to free.
    reader_work work{h->reader.input, h->reader.format, h->reader.rules};
    h->reader.worker = start_reader_thread(work);
    if (h->reader.worker != nullptr) {
        h->reader.rules.conv = growable<uint8_t>{};
        // Lines given back to the input are the worker's too.
        h->reader.input.pending = byte_buffer{};
        h->reader.input.consumed = h->reader.input.searched = 0;
    }
}

// Gives the reader its column names: the header read at `header` (0: none), or instead the
// `names` option, with "" first for `row_names`. They fix the rows' width, name the `text`
// columns and key records(); the header table left on top of the stack is made of them.
//  [-0, +(0|1), v]
void use_names(lua_State *L, int arg, csv_handle *h, const reader_options &o, int header) {
    if (o.names != 0) {
        if (!is_list(L, o.names)) option_error(L, arg, "names", "must be a list of strings");
        size_t n = lua_objlen(L, o.names);
        if (n == 0) option_error(L, arg, "names", "must name one column or more");
        lua_createtable(L, static_cast<int>(n + o.row_names), 0);  // ..., names
        for (size_t i = 1; i <= n; ++i) {
            lua_rawgeti(L, o.names, static_cast<int>(i));
            if (lua_type(L, -1) != LUA_TSTRING)
                option_error(L, arg, "names", "must be a list of strings");
            lua_rawseti(L, -2, static_cast<int>(i));
        }
        if (header != 0) lua_replace(L, header);
        header = lua_gettop(L);
    }
    size_t width = lua_objlen(L, header);
    if (o.row_names) {
        for (size_t i = width; i >= 1; --i) {
            lua_rawgeti(L, header, static_cast<int>(i));
            lua_rawseti(L, header, static_cast<int>(i + 1));
        }
        lua_pushliteral(L, "");
        lua_rawseti(L, header, 1);
        ++width;
    }
    h->reader.rules.ncols = static_cast<int64_t>(width);
    apply_column_lists(L, arg, h, o, header);
    if (h->reader.rules.chosen.size != 0) {
        // The header, like the rows, holds the chosen columns only.
        const growable<size_t> &chosen = h->reader.rules.chosen;
        lua_createtable(L, static_cast<int>(chosen.size), 0);  // ..., header, chosen names
        for (size_t j = 0; j < chosen.size; ++j) {
            lua_rawgeti(L, header, static_cast<int>(chosen.data[j] + 1));
            lua_rawseti(L, -2, static_cast<int>(j + 1));
        }
        lua_replace(L, header);
        width = chosen.size;
    }
    // The names that records() keys by: a copy, so that changing the header changes nothing.
    lua_createtable(L, static_cast<int>(width), 0);
    for (size_t i = 1; i <= width; ++i) {
        lua_rawgeti(L, header, static_cast<int>(i));
        lua_rawseti(L, -2, static_cast<int>(i));
    }
    h->names_ref = keep_value(L, h, slot_names);
    luaL_getmetatable(L, array_type);
    lua_setmetatable(L, header);
}

// What reading the header came to: its table on top of the stack (`read`), the source's error on
// top (`raised`), or what csv.reader returns instead: nil, `m` and `why` when it is set.
struct header_result {
    enum { read, failed, no_memory, raised } kind;
    message m, why;
};

// Reads the header into a table of texts; the reader is closed when there is none.
//  [-0, +(0|1), e]
header_result read_header(lua_State *L, csv_handle *h, buffer_block *block) {
    record_view record;
    read_status status = fetch_record(L, h, block, record);
    if (status == read_status::need_chunk) return {header_result::raised, {}, {}};
    if (status == read_status::record && record.count <= INT_MAX) {
        account_growth(L, block);
        lua_createtable(L, static_cast<int>(record.count), 0);  // ..., header
        field_rules as_text{nullptr, 0};
        as_text.format = &h->reader.format;
        split_line(L, record, as_text, block->record.unescaped);
        return {header_result::read, {}, {}};
    }
    close_handle(L, h, false);
    switch (status) {
        case read_status::record: {
            long long count = static_cast<long long>(record.count);
            return {header_result::failed, format_message("too many columns %lld", count), {}};
        }
        case read_status::no_memory: return {header_result::no_memory, {}, {}};
        case read_status::too_long:
            return {header_result::failed, format_message("header: record too long"), {}};
        default: break;
    }
    // No header: "empty file", with why when there was more to it than an empty input.
    message why{};
    if (status == read_status::read_error) why = format_message("read error: %s", h->failure);
    else if (status == read_status::unclosed) why = format_message("unclosed quoted field");
    return {header_result::failed, format_message("empty file"), why};
}

// Refuses a range (or csv.ranges) for input that cannot be read at an offset: anything but a
// file name, text read before it, and UTF-16, whose line ends are no single bytes.  [-0, +0, v]
void check_range_input(lua_State *L, int arg, const reader_options &o) {
    if (o.string || lua_type(L, 1) != LUA_TSTRING)
        luaL_argerror(L, arg, "option 'range' needs a file name");
    if (o.prefix != 0 || o.ended)
        luaL_argerror(L, arg, "option 'range' cannot be used with 'prefix'");
    if (encoding_of(o.input_encoding).unit_size != 1)
        luaL_argerror(L, arg, "option 'range' cannot be used with UTF-16 input");
}

// Moves the reader to the first record that starts at or after the range's first byte (and after
// the header), with the rules that the rows before it make, and ends its input where the first
// record at or after its last byte starts.
// Returns 0, or the count of the results of a failure that it pushed.  [-0, +(0|2|3), m]
int start_range(lua_State *L, csv_handle *h, const reader_options &o) {
    byte_input &in = h->reader.input;
    if (h->closed || h->reader.skip_failed) return 0;
    uint64_t size;
    if (!reader_file_size(h, size)) return refuse_unseekable(L, h);
    in.stop_at = o.range_last;
    const record_start data{in.offset, in.lines};
    if (o.range_first <= data.offset) return 0;
    // The rows before the range decide the width and the columns' types, as for a reader of the
    // whole file: they are read without being made.
    buffer_block *block = take_buffers(L, h);  // ..., lease
    int lease_index = lua_gettop(L);
    bool settled =
        settle_rules(in, block->record, h->reader.format, h->reader.rules, o.range_first);
    give_back(L, h, block, lease_index);
    lua_pop(L, 1);
    if (!settled) raise_no_memory(L);
    record_start at{};
    int error = 0;
    starts_status found = find_file_starts(h, size, data, &o.range_first, 1, &at, error);
    if (found == starts_status::no_memory) raise_no_memory(L);
    if (found == starts_status::found && !platform::seek_to(h->stream, at.offset)) {
        found = starts_status::read_error;
        error = errno;
    }
    if (found != starts_status::found) {
        message m = format_message("read error: %s", std::strerror(error));
        close_handle(L, h, false);
        lua_pushnil(L);
        lua_pushstring(L, m.text);
        return 2;
    }
    release_input(in);  // nothing is pending between whole lines; the stream is read from here
    in.offset = at.offset;
    in.lines = at.lines;
    in.started = true;
    return 0;
}

// What a reader does once its header is read, before its first row: infers the columns' types,
// goes to its range and starts its thread. Returns 0, or the count of the results of a failure
// that it pushed.  [-0, +(0|2|3), e]
int start_rows(lua_State *L, csv_handle *h, const reader_options &o) {
    infer_types(L, h, o.infer);
    if (int failed = o.ranged ? start_range(L, h, o) : 0) return failed;
    start_reading_ahead(L, h, o.threads);
    return 0;
}

}  // namespace

int open_reader(lua_State *L, int arg, bool cutting) {
    reader_options o;
    bool with_options = lua_istable(L, arg);
    if (with_options) {
        lua_settop(L, arg);
        apply_dialect(L, arg, false);
        read_reader_options(L, arg, o);
    } else {
        lua_settop(L, 4);
        o.header = opt_flag(L, 2);
        o.convert = opt_flag(L, 3);
        o.format = dialect(check_separator(L, 4));
    }
    check_input(L, o.string);
    if (o.ranged || cutting) check_range_input(L, arg, o);

    csv_handle *h = new_handle(L, reader_type, o.format);  // ..., handle
    int handle = lua_gettop(L);
    h->reader.rules.converting = o.convert;
    h->reader.rules.ragged = o.ragged;
    h->reader.rules.decimal = o.decimal;
    h->reader.rules.quoted_na = o.quoted_na;
    h->reader.rules.big_as_text = o.big_as_text;
    h->reader.input.max_record = o.max_record;
    h->reader.input.line_end = o.line_end;
    h->reader.input.decoding.from = o.input_encoding;
    apply_value_options(L, arg, h, o);
    if (!o.header && o.names == 0) apply_column_lists(L, arg, h, o, 0);
    if (o.string) {
        if (!use_prefix(L, h, o) || !use_text(L, h)) raise_no_memory(L);
    } else if (o.ended && o.prefix != 0 && lua_type(L, 1) == LUA_TSTRING) {
        // A named input that was read to its end already (a pipe sniffed whole): the prefix is
        // all of it. Opening it again could wait for a writer that has gone.
        if (!use_prefix(L, h, o)) raise_no_memory(L);
        end_input(h->reader.input);
        h->endpoint = &text_endpoint;
        h->closed = false;
    } else if (int failed = open_input(L, h)) {
        return failed;
    } else if (!use_prefix(L, h, o)) {
        raise_no_memory(L);
    }
    if (skip_lines(L, h, o.skip) == read_status::read_error) {
        // Told as a read error of the header, or of the first row by the first read.
        if (!o.header) {
            h->reader.skip_failed = true;
            lua_settop(L, handle);
            return 1;
        }
        message why = format_message("read error: %s", h->failure);
        close_handle(L, h, false);
        lua_pushnil(L);
        lua_pushliteral(L, "empty file");
        lua_pushstring(L, why.text);
        return 3;
    }
    if (!o.header) {
        // Named columns come back as the header would.
        int names = lua_gettop(L) + 1;
        if (o.names != 0) use_names(L, arg, h, o, 0);  // ..., names
        if (int failed = cutting ? 0 : start_rows(L, h, o)) return failed;
        lua_pushvalue(L, handle);
        if (o.names == 0) return 1;
        lua_pushvalue(L, names);
        return 2;
    }

    buffer_block *block = take_buffers(L, h);  // ..., handle, lease
    int lease_index = lua_gettop(L);
    header_result got = read_header(L, h, block);
    give_back(L, h, block, lease_index);
    switch (got.kind) {
        case header_result::read: break;  // ..., handle, lease, header
        case header_result::raised: raise_again(L);
        case header_result::no_memory: raise_no_memory(L);
        case header_result::failed:
            lua_pushnil(L);
            lua_pushstring(L, got.m.text);
            if (got.why.text[0] == '\0') return 2;
            lua_pushstring(L, got.why.text);
            return 3;
    }
    lua_remove(L, lease_index);  // ..., handle, header
    int header = lua_gettop(L);
    use_names(L, arg, h, o, header);
    if (int failed = cutting ? 0 : start_rows(L, h, o)) return failed;
    lua_pushvalue(L, handle);
    lua_pushvalue(L, header);
    return 2;
}

// reader([input [, header [, convert [, sep]]]]), reader(input, options): handle and header row,
// the handle alone, or nil and a message.
int csv_reader(lua_State *L) { return open_reader(L, 2, false); }

}  // namespace csv
