// csv.ranges: a named file cut into byte ranges that each begin where a record begins, for
// readers (processes, machines) that take one each with the `range` option.
#include <cerrno>
#include <climits>
#include <cstring>

#include "../module/boundary.hpp"
#include "../module/compat.hpp"
#include "../platform/platform.hpp"
#include "endpoint.hpp"
#include "reading.hpp"

namespace csv {

namespace {

std::ptrdiff_t read_file_at(void *file, uint64_t offset, char *into, size_t n) noexcept {
    return platform::read_at(static_cast<FILE *>(file), offset, into, n);
}

// Pushes the range {first, last}.  [-0, +1, m]
void push_range(lua_State *L, uint64_t first, uint64_t last) {
    lua_createtable(L, 2, 0);
    push_whole_number(L, static_cast<int64_t>(first));
    lua_rawseti(L, -2, 1);
    push_whole_number(L, static_cast<int64_t>(last));
    lua_rawseti(L, -2, 2);
}

}  // namespace

bool reader_file_size(csv_handle *h, uint64_t &size) noexcept {
    double bytes;
    if (!h->endpoint->named || h->stream == nullptr || !platform::is_regular_file(h->stream, bytes))
        return false;
    size = static_cast<uint64_t>(bytes);
    return true;
}

int refuse_unseekable(lua_State *L, csv_handle *h) {
    message why = format_message("%s: not a regular file", lua_tostring(L, 1));
    close_handle(L, h, false);
    lua_pushnil(L);
    lua_pushliteral(L, "cannot open file");
    lua_pushstring(L, why.text);
    return 3;
}

starts_status find_file_starts(csv_handle *h, uint64_t size, record_start from,
                               const uint64_t *targets, size_t count, record_start *out,
                               int &error) noexcept {
    const offset_reader in{h->stream, read_file_at};
    record_start_options o;
    o.line_end = h->reader.input.line_end;
    const encoding e = h->reader.input.decoding.from;
    o.utf8_mark = e == encoding::bytes || e == encoding::utf8;
    return find_record_starts(in, size, h->reader.format, o, from, targets, count, out, error);
}

// ranges(input, n [, options]): at most n ranges {first, last} that cover the file, each but the
// first beginning where a record begins (the first holds the header), or nil and a message.
int csv_ranges(lua_State *L) {
    luaL_checktype(L, 1, LUA_TSTRING);
    const lua_Number wanted = luaL_checknumber(L, 2);
    if (!(wanted >= 1 && wanted <= 9007199254740992.0) ||
        wanted != static_cast<lua_Number>(static_cast<int64_t>(wanted)))
        luaL_argerror(L, 2, "must be a whole number of ranges, 1 or more");
    if (lua_isnoneornil(L, 3)) {
        lua_settop(L, 2);
        lua_newtable(L);
    }
    luaL_checktype(L, 3, LUA_TTABLE);
    const int results = open_reader(L, 3, true);
    const int first = lua_gettop(L) - results + 1;
    if (lua_isnil(L, first)) return results;  // nil, the message and its reason
    csv_handle *h = to_handle(L, first, reader_type);
    uint64_t size;
    if (!reader_file_size(h, size)) return refuse_unseekable(L, h);
    // The records begin after the header: the bytes from there are shared out.
    const record_start data{h->reader.input.offset, h->reader.input.lines};
    const uint64_t bytes = size > data.offset ? size - data.offset : 0;
    uint64_t count = static_cast<uint64_t>(wanted);
    if (count > bytes) count = bytes > 0 ? bytes : 1;
    const uint64_t cuts = count - 1;
    if (cuts > SIZE_MAX / (sizeof(uint64_t) + sizeof(record_start))) raise_no_memory(L);
    // Held by the collector, in case a push below raises.
    auto *targets = static_cast<uint64_t *>(
        lua_newuserdata(L, static_cast<size_t>(cuts) * (sizeof(uint64_t) + sizeof(record_start))));
    auto *starts = reinterpret_cast<record_start *>(targets + cuts);
    for (uint64_t k = 1; k <= cuts; ++k)
        targets[k - 1] = data.offset + static_cast<uint64_t>(static_cast<double>(bytes) *
                                                             static_cast<double>(k) /
                                                             static_cast<double>(count));
    int error = 0;
    starts_status found =
        find_file_starts(h, size, data, targets, static_cast<size_t>(cuts), starts, error);
    close_handle(L, h, false);
    if (found == starts_status::no_memory) raise_no_memory(L);
    if (found == starts_status::read_error) {
        lua_pushnil(L);
        lua_pushfstring(L, "read error: %s", std::strerror(error));
        return 2;
    }
    lua_createtable(L, count < INT_MAX ? static_cast<int>(count) : INT_MAX, 0);
    int n = 0;
    uint64_t from = 0;
    for (uint64_t k = 0; k <= cuts; ++k) {
        const uint64_t to = k < cuts ? starts[k].offset : size;
        if (to <= from || (k < cuts && to <= data.offset)) continue;
        push_range(L, from, to);
        lua_rawseti(L, -2, ++n);
        from = to;
    }
    if (n == 0) {
        push_range(L, 0, size);
        lua_rawseti(L, -2, 1);
    }
    return 1;
}

}  // namespace csv
