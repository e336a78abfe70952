rockspec_format = "3.0"
package = "csv"
version = "scm-1"
source = {
  url = "git+file://.",
}
description = {
  summary = "Fast, exact CSV reading and writing for Lua, in C++",
  detailed = [[
    Streams CSV files of any size in flat memory, converts numeric columns to numbers, reads
    quoted fields over several lines, and reads back every row it writes. Lua 5.1 to 5.4 and
    LuaJIT.
  ]],
  license = "MIT",
}
dependencies = {
  "lua >= 5.1, < 5.5",
}
build = {
  type = "cmake",
  variables = {
    CMAKE_BUILD_TYPE = "Release",
    CMAKE_INSTALL_PREFIX = "$(PREFIX)",
    CSV_INSTALL_CMOD = "$(LIBDIR)",
    LUA_INCLUDE_DIR = "$(LUA_INCDIR)",
    CSV_TESTS = "OFF",
    CSV_BENCH = "OFF",
  },
}
