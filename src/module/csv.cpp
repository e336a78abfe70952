// The module's entry point: the three metatables and the module table.
#include "csv.hpp"

#include "../platform/compiler.hpp"
#include "adapters.hpp"
#include "collector_watch.hpp"
#include "scratch.hpp"

namespace csv {

// Only the address matters, as a light userdata key in the registry; csv.hpp declares it extern,
// which gives this const external linkage.
const char module_key = 0;

namespace {

const luaL_Reg reader_methods[] = {
    {"read", reader_read},
    {"rows", reader_rows},
    {"records", reader_records},
    {"position", reader_position},
    {"close", handle_close},
    {"__gc", handle_gc},
#if LUA_VERSION_NUM >= 504
    {"__close", handle_close_scope},
#endif
    {nullptr, nullptr},
};

// Closing and collection use the same functions as for readers, since both userdata hold a
// csv_handle.
const luaL_Reg writer_methods[] = {
    {"write", writer_write},
    {"close", handle_close},
    {"__gc", handle_gc},
#if LUA_VERSION_NUM >= 504
    {"__close", handle_close_scope},
#endif
    {nullptr, nullptr},
};

const luaL_Reg array_methods[] = {
    {"copy", array_copy},
    {"index", array_index},
    {nullptr, nullptr},
};

const luaL_Reg module_functions[] = {
    {"reader", csv_reader},
    {"ranges", csv_ranges},
    {"writer", csv_writer},
    {"parse", csv_parse},
    {"convert", csv_convert},
    {"sniff", csv_sniff},
    {nullptr, nullptr},
};

// Creates (or, on a second load, fetches) the metatable `type_name`, makes it its own __index and
// fills it with `methods`.  [-0, +1, m]
void register_class(lua_State *L, const char *type_name, const luaL_Reg *methods) {
    // On a second load this pushes the existing metatable, so the result is ignored and the same
    // fields are set again.
    luaL_newmetatable(L, type_name);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register_methods(L, methods);
}

}  // namespace

}  // namespace csv

extern "C" CSV_EXPORT int luaopen_csv(lua_State *L) {
    using namespace csv;
    // Each call leaves its metatable on the stack; they stay below the module table, and returning
    // 1 hands only the top value to Lua.
    register_class(L, reader_type, reader_methods);
    register_class(L, writer_type, writer_methods);
    register_class(L, array_type, array_methods);
    register_scratch_type(L);
    register_lease_type(L);
    register_source_step(L);
    detect_io_block_size(L);
    detect_tostring_rounding(L);
    register_collector_watch(L);
    register_library(L, "csv", module_functions);
    lua_pushnumber(L, default_thread_min_size);
    lua_setfield(L, -2, "thread_min_size");
    register_dialects(L);
    // Must follow register_class, which fills in the C read, rows and records that this may
    // replace, and needs the module table on top.
    install_jit_rows(L);
    lua_pushlightuserdata(L, const_cast<char *>(&module_key));
    // The key now lies above the module table, hence -2; lua_rawset pops key and copy, leaving the
    // table to return.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    return 1;
}
