#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "boundary.hpp"
#include "../platform/compiler.hpp"
#include "adapters.hpp"
#include "../codec/number.hpp"
#include "../codec/quote.hpp"
#include "scratch.hpp"

namespace csv {

namespace {

// LuaJIT's tostring rounds a value that lies exactly halfway at the 14th digit away from zero,
// where the C library (and so PUC Lua) rounds it to even. Which one is running is found once,
// when the module loads; it is the same for every state of the process.
std::atomic<bool> ties_away{false};

bool looks_integral(const char *text, size_t len) {
    for (size_t i = 0; i < len; ++i)
        if (text[i] != '-' && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// The text of the number on top when it is a whole number below a billion in magnitude and Lua
// prints it as its digits (no integer subtype whose floats print "1.0", not -0), else null: the
// commonest numbers of data, without the general formatting.  [-0, +0, -]
CSV_ALWAYS_INLINE const char *small_integer_text(lua_State *L, bool exact,
                                                char (&buf)[number_text_size], size_t &len) {
    if (lua_has_integers || exact) return nullptr;
    const lua_Number v = lua_tonumber(L, -1);
    if (!(v > -1e9 && v < 1e9)) return nullptr;
    const auto whole = static_cast<int32_t>(v);
    if (static_cast<lua_Number>(whole) != v || (whole == 0 && std::signbit(v))) return nullptr;
    len = format_integer(whole, buf);
    return buf;
}

// Appends the fields 1..n; `quote_first` forces quotes on the first. The fields' values are
// left on the stack a batch at a time and dropped together. Compiled once for writers with a
// missing value or na text, a decimal point other than '.', protection or an escape byte
// (`extras`), and once for the others, which pay for none of them. Not inlined: both copies
// inlined into append_fields made the plain one's loop slower (a tenth more instructions on
// long fields).  [-0, +0, m]
template <bool extras>
[[gnu::noinline]] size_t append_fields_as(lua_State *L, int index, size_t n,
                                          const line_format &fmt, byte_buffer &out,
                                          bool quote_first) {
    constexpr size_t batch = 16;
    const int top = lua_gettop(L);
    const size_t keep = lua_checkstack(L, static_cast<int>(batch) + 1) ? batch : 1;
    out.clear();
    for (size_t i = 1; i <= n; ++i) {
        if (fmt.names != 0) {
            lua_rawgeti(L, fmt.names, static_cast<int>(i));  // name
            lua_rawget(L, index);                            // value
        } else {
            lua_rawgeti(L, index, static_cast<int>(i));
        }
        char buf[number_text_size];
        size_t len = 0;
        const char *text = "";
        bool missing = extras && fmt.missing != 0 && lua_rawequal(L, -1, fmt.missing);
        bool quote_empty = false;
        switch (missing ? LUA_TNONE : lua_type(L, -1)) {
            case LUA_TNONE: break;  // the missing value
            case LUA_TSTRING:
                text = lua_tolstring(L, -1, &len);
                // A text that reads as a missing value, empty or the na text, is quoted.
                quote_empty =
                    extras && fmt.missing != 0 &&
                    (len == 0 || (len == fmt.na_len && std::memcmp(text, fmt.na, len) == 0));
                if (extras && fmt.spare != nullptr && len != 0 &&
                    std::memchr("=+-@\t\r", text[0], 6)) {
                    byte_buffer &protected_text = *fmt.spare;
                    protected_text.clear();
                    if (!protected_text.push_back('\'') || !protected_text.append(text, len)) {
                        lua_settop(L, top);
                        return build_no_memory;
                    }
                    text = protected_text.data;
                    len = protected_text.size;
                }
                break;
            case LUA_TNUMBER: {
                text = small_integer_text(L, fmt.exact, buf, len);
                if (text == nullptr) text = number_text(L, -1, buf, len, fmt.exact);
                if (!extras || fmt.decimal == '.') break;
                if (void *point = std::memchr(buf, '.', len))
                    *static_cast<char *>(point) = fmt.decimal;
                break;
            }
            case LUA_TNIL:
                if (fmt.names != 0) {  // an absent key: a missing value
                    missing = true;
                    break;
                }
                [[fallthrough]];
            default: lua_settop(L, top); return i;
        }
        if (missing) {
            text = fmt.na;
            len = fmt.na_len;
        }
        const dialect &d = fmt.format;
        const bool sequences = extras && d.sequences;
        if (!d.quotes() && !sequences &&
            (needs_quoting(text, len, d) || (quote_first && i == 1))) {
            lua_settop(L, top);
            return i | build_needs_quotes;
        }
        // A missing value stands unquoted even when every field is quoted, as databases write
        // NULL; an empty text beside it is quoted.
        const bool force = (d.quote_all && !missing) || quote_empty || (quote_first && i == 1);
        bool ok;
        if constexpr (extras) {
            if (sequences && missing && fmt.na_len == 0) {
                // A missing value of a dialect with sequences: the escape byte and N.
                const char null_mark[2] = {static_cast<char>(d.escape), 'N'};
                ok = out.append(null_mark, 2);
            } else if (sequences) {
                ok = append_field_escaped(out, text, len, d, force);
            } else {
                ok = append_field(out, text, len, d, force);
            }
        } else {
            ok = quote_detail::append_field_with<false>(out, text, len, d, force);
        }
        ok = ok && (i == n || out.push_back(d.sep));
        if (!ok) {
            lua_settop(L, top);
            return build_no_memory;
        }
        if (i % keep == 0) lua_settop(L, top);
    }
    lua_settop(L, top);
    return 0;
}

size_t append_fields(lua_State *L, int index, size_t n, const line_format &fmt, byte_buffer &out,
                     bool quote_first) {
    const bool extras = fmt.missing != 0 || fmt.decimal != '.' || fmt.spare != nullptr ||
                        fmt.format.escape >= 0 || fmt.na_len != 0;
    return extras ? append_fields_as<true>(L, index, n, fmt, out, quote_first)
                  : append_fields_as<false>(L, index, n, fmt, out, quote_first);
}

}  // namespace

void detect_tostring_rounding(lua_State *L) {
    // 145491839146705 lies halfway between 1.454918391467e+14 and 1.4549183914671e+14.
    lua_pushnumber(L, 145491839146705.0);
    const char *text = lua_tostring(L, -1);
    ties_away.store(text != nullptr && std::strstr(text, "4549183914671") != nullptr);
    lua_pop(L, 1);
}

const char *number_text(lua_State *L, int index, char (&buf)[number_text_size], size_t &len,
                        bool exact) {
    int64_t integer;
    if (integer_value(L, index, integer)) {
        len = format_integer(integer, buf);
        return buf;
    }
    double value = lua_tonumber(L, index);
    len = exact ? format_shortest(value, buf)
                : format_number(value, buf, ties_away.load(std::memory_order_relaxed));
    if (len != 0) {
        // Where Lua has integers, tostring marks a float that looks integral: 1.0, -0.0, 1e+15.
        if (lua_has_integers && looks_integral(buf, len)) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
        return buf;
    }
    // nan as this Lua's tostring spells it ("nan", "-nan"); inf the same everywhere.
    if (value != value) {
        lua_pushvalue(L, index);
        const char *s = lua_tolstring(L, -1, &len);
        len = len < sizeof buf ? len : sizeof buf - 1;
        std::memcpy(buf, s, len);
        lua_pop(L, 1);
        return buf;
    }
    const char *spelling = value > 0 ? "inf" : "-inf";
    len = std::strlen(spelling);
    std::memcpy(buf, spelling, len);
    return buf;
}

size_t build_line(lua_State *L, int index, const line_format &fmt, byte_buffer &out,
                  bool starts_output) {
    size_t n = lua_objlen(L, fmt.names != 0 ? fmt.names : index);
    size_t status = append_fields(L, index, n, fmt, out, false);
    // A reader drops a byte-order mark at the start of its input; one formed by the line's first
    // bytes (a field's, or the separator's) is kept by quoting the first field.
    if (status == 0 && starts_output && n != 0 && starts_with_bom(out.data, out.size))
        status = append_fields(L, index, n, fmt, out, true);
    return status;
}

void raise_build_error(lua_State *L, int arg, size_t status, int names) {
    if (status == build_no_memory) raise_no_memory(L);
    message m;
    if (status & build_needs_quotes) {
        size_t field = status & ~build_needs_quotes;
        if (names != 0) {
            lua_rawgeti(L, names, static_cast<int>(field));
            m = format_message("field '%s' needs quotes, but the writer has quote = false",
                               lua_tostring(L, -1));
        } else {
            m = format_message("field %llu needs quotes, but the writer has quote = false",
                               static_cast<unsigned long long>(field));
        }
    } else if (names != 0) {
        lua_rawgeti(L, names, static_cast<int>(status));  // name
        lua_pushvalue(L, -1);
        lua_rawget(L, arg);  // name, value
        m = format_message("string or number expected for field '%s', got %s",
                           lua_tostring(L, -2), luaL_typename(L, -1));
    } else {
        lua_rawgeti(L, arg, static_cast<int>(status));
        m = format_message("string or number expected at index %llu, got %s",
                           static_cast<unsigned long long>(status), luaL_typename(L, -1));
    }
    luaL_argerror(L, arg, m.text);
    CSV_UNREACHABLE();
}

int csv_convert(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    char sep = check_separator(L, 2);
    codec_scratch *s = acquire_scratch(L);  // ..., scratch
    size_t status = build_line(L, 1, line_format{dialect(sep), false}, s->text);
    if (status != 0) raise_build_error(L, 1, status);
    lua_pushlstring(L, s->text.data, s->text.size);  // ..., scratch, line
    lua_insert(L, -2);
    release_scratch(L, s);
    return 1;
}

}  // namespace csv
