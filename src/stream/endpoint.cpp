#include "endpoint.hpp"
#include "handle_values.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>

#include "../module/boundary.hpp"
#include "../module/csv.hpp"
#include "../platform/platform.hpp"
#include "../codec/record_source.hpp"

namespace csv {

namespace {

constexpr size_t file_buffer_size = 64 * 1024;

// The standard streams belong to the process, not to a Lua state: once a handle has closed one,
// no state may use it again.
std::atomic<bool> stdin_closed{false};
std::atomic<bool> stdout_closed{false};

}  // namespace

bool standard_closed(FILE *stream) {
    if (stream == stdin) return stdin_closed.load();
    if (stream == stdout) return stdout_closed.load();
    return false;
}

void mark_standard_closed(FILE *stream) {
    if (stream == stdin) stdin_closed.store(true);
    if (stream == stdout) stdout_closed.store(true);
}

bool open_stream(csv_handle *h, const char *name, size_t len, const char *special,
                 FILE *standard, const char *mode) {
    if (len == std::strlen(special) && std::memcmp(name, special, len) == 0) {
        if (standard_closed(standard)) {
            errno = 0;
            return false;
        }
        platform::use_binary_mode(standard);
        h->stream = standard;
        h->endpoint = &standard_endpoint;
        h->closed = false;
        return true;
    }
    if (std::strlen(name) != len) {
        errno = EINVAL;
        return false;
    }
    FILE *f = std::fopen(name, mode);
    if (f != nullptr && platform::is_directory(f)) {
        std::fclose(f);
        errno = EISDIR;
        return false;
    }
    if (f == nullptr) return false;
    // A larger buffer than stdio's default (the file system's block) means far fewer read and
    // write calls; reads still return what a pipe or device has as soon as it has it.
    h->stream_buffer = static_cast<char *>(std::malloc(file_buffer_size));
    if (h->stream_buffer != nullptr &&
        std::setvbuf(f, h->stream_buffer, _IOFBF, file_buffer_size) != 0) {
        std::free(h->stream_buffer);
        h->stream_buffer = nullptr;
    }
    h->stream = f;
    h->endpoint = &file_endpoint;
    h->closed = false;
    return true;
}

// The userdata block of an io file object starts with its FILE pointer on every interpreter
// (Lua 5.1: FILE *; LuaJIT: { FILE *, type }; 5.2 and later: luaL_Stream { FILE *, closef }).
// Closing it sets the pointer to null (5.1, LuaJIT) or closef to null (5.2 and later).
struct io_block {
    FILE *stream;
#if LUA_VERSION_NUM >= 502
    lua_CFunction closef;
#endif
};

bool io_file_closed(const void *block) {
    auto *b = static_cast<const io_block *>(block);
#if LUA_VERSION_NUM >= 502
    return b->closef == nullptr || b->stream == nullptr;
#else
    return b->stream == nullptr;
#endif
}

// The size of the io library's file block in the running interpreter: a FILE * on Lua 5.1, a
// FILE * and a type word on LuaJIT, a luaL_Stream from 5.2 on. A userdata of any other size that
// was given the "FILE*" metatable (through the debug library) is not read as a file. The one
// module build serves Lua 5.1 and LuaJIT, so there it is taken from io.stdin when the module
// loads; the interpreter is the same for every state of the process.
namespace {

std::atomic<size_t> io_block_bytes{sizeof(io_block)};

size_t io_block_size() { return io_block_bytes.load(std::memory_order_relaxed); }

}  // namespace

void detect_io_block_size(lua_State *L) {
#if LUA_VERSION_NUM < 502
    lua_getglobal(L, "io");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "stdin");
        if (lua_type(L, -1) == LUA_TUSERDATA && has_metatable(L, -1, "FILE*"))
            io_block_bytes.store(lua_objlen(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
#else
    (void)L;
#endif
}

bool is_io_file(lua_State *L, int index) {
    return lua_type(L, index) == LUA_TUSERDATA && has_metatable(L, index, "FILE*") &&
           lua_objlen(L, index) == io_block_size();
}

bool borrow_io_file(lua_State *L, int index, csv_handle *h) {
    const void *block = lua_touserdata(L, index);
    FILE *stream = static_cast<const io_block *>(block)->stream;
    if (io_file_closed(block) || standard_closed(stream)) return false;
    lua_pushvalue(L, index);
    h->ref = keep_value(L, h, slot_endpoint);
    // An error indicator left by an earlier failed call is not this handle's failure: its own
    // reads and writes report their own errors.
    std::clearerr(stream);
    h->io_block = block;
    h->stream = stream;
    h->endpoint = &io_file_endpoint;
    h->closed = false;
    return true;
}

void use_function(lua_State *L, int index, csv_handle *h) {
    lua_pushvalue(L, index);
    h->ref = keep_value(L, h, slot_endpoint);
    h->endpoint = &function_endpoint;
    h->closed = false;
}

namespace {

// The registry key of source_step: the address of this byte is unique to the module.
const char source_step_key = 0;

// Calls the source (argument 2) once, in protection, and takes its result: [-0, +1, e]
int source_step(lua_State *L) {
    auto *h = static_cast<csv_handle *>(lua_touserdata(L, 1));
    lua_call(L, 0, 2);  // handle, chunk, message
    int result = refilled;
    switch (lua_type(L, -2)) {
        case LUA_TSTRING:
        case LUA_TNUMBER: {
            size_t len;
            const char *chunk = lua_tolstring(L, -2, &len);
            if (!h->closed && !add_chunk(h->reader.input, chunk, len)) result = refill_no_memory;
            break;
        }
        case LUA_TNIL:
            if (lua_isnil(L, -1)) {
                result = refill_end;
            } else {
                result = refill_failed;
                size_t len = 0;
                const char *why = lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER
                                      ? lua_tolstring(L, -1, &len)
                                      : luaL_typename(L, -1);
                std::snprintf(h->failure, sizeof h->failure, "%s", why);
            }
            break;
        default:
            result = refill_failed;
            std::snprintf(h->failure, sizeof h->failure, "source returned a %s",
                          luaL_typename(L, -2));
    }
    lua_pushinteger(L, result);
    return 1;
}

// The function endpoint's refill: calls the source with the handle marked, so that a nested read
// is refused; the mark is lifted whatever the source does. Nothing between the check that the
// reader is open and the mark allocates, so no finaliser can close it there.  [-0, +(0|1), -]
int call_source(lua_State *L, csv_handle *h) {
    lua_pushlightuserdata(L, const_cast<char *>(&source_step_key));
    lua_rawget(L, LUA_REGISTRYINDEX);                // step
    lua_pushlightuserdata(L, h);                     // step, handle
    push_value(L, h, h->ref);                 // step, handle, source
    h->in_source_or_sink = true;
    int status = lua_pcall(L, 2, 1, 0);
    h->in_source_or_sink = false;
    if (status != 0) return refill_raised;
    int result = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return result;
}

int no_refill(lua_State *, csv_handle *) { return refill_end; }

int write_stream(csv_handle *h, const char *line, size_t len) {
    return std::fwrite(line, 1, len, h->stream) == len ? 0 : errno;
}

int close_nothing(csv_handle *, FILE *, bool) { return 0; }
bool always_usable(const csv_handle *) { return true; }

int close_file(csv_handle *h, FILE *stream, bool) {
    int error = std::fclose(stream) == 0 ? 0 : errno;
    std::free(h->stream_buffer);
    h->stream_buffer = nullptr;
    return error;
}

int close_standard(csv_handle *, FILE *stream, bool collecting) {
    if (standard_closed(stream)) return 0;
    if (collecting) return stream == stdout && std::fflush(stream) != 0 ? errno : 0;
    mark_standard_closed(stream);
    return std::fclose(stream) == 0 ? 0 : errno;
}

bool standard_usable(const csv_handle *h) { return !standard_closed(h->stream); }

int flush_io_file(csv_handle *h, FILE *stream, bool) {
    if (io_file_closed(h->io_block) || standard_closed(stream)) return 0;
    return std::fflush(stream) == 0 ? 0 : errno;
}

bool io_file_usable(const csv_handle *h) {
    return !io_file_closed(h->io_block) && !standard_closed(h->stream);
}

}  // namespace

const endpoint_ops no_endpoint{close_nothing, always_usable, no_refill, nullptr, false, false};
const endpoint_ops file_endpoint{close_file, always_usable, no_refill, write_stream, true, false};
const endpoint_ops standard_endpoint{close_standard, standard_usable, no_refill, write_stream,
                                     false, false};
const endpoint_ops text_endpoint{close_nothing, always_usable, no_refill, nullptr, false, false};
const endpoint_ops io_file_endpoint{flush_io_file, io_file_usable, no_refill, write_stream,
                                    false, false};
const endpoint_ops function_endpoint{close_nothing, always_usable, call_source, nullptr, false,
                                     true};

void register_source_step(lua_State *L) {
    lua_pushlightuserdata(L, const_cast<char *>(&source_step_key));
    lua_pushcfunction(L, source_step);
    lua_rawset(L, LUA_REGISTRYINDEX);
}


int open_failure(lua_State *L, const char *name, int error) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot open file");
    const char *reason = error == 0 ? "file is closed" : std::strerror(error);
    if (name != nullptr)
        lua_pushfstring(L, "%s: %s", name, reason);
    else
        lua_pushstring(L, reason);
    return 3;
}

void sink_failure_text(lua_State *L, int index, char *out, size_t size) {
    size_t len = 0;
    const char *why = nullptr;
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
        why = lua_tolstring(L, index, &len);
    if (why == nullptr || len == 0) why = "sink failed";
    std::snprintf(out, size, "%s", why);
}

}  // namespace csv
