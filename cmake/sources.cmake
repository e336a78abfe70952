# The module's sources by folder, relative to the project's root (CSV_SOURCE_ROOT):
#   CSV_CORE_SOURCES    src/codec and src/platform: the Lua-free core, built without Lua's
#                       headers (csvcore), so that nothing there can depend on Lua
#   CSV_MODULE_SOURCES  src/module, src/stream and src/rowarray: the Lua side
file(GLOB CSV_CORE_SOURCES RELATIVE ${CSV_SOURCE_ROOT} CONFIGURE_DEPENDS
  ${CSV_SOURCE_ROOT}/src/codec/*.cpp ${CSV_SOURCE_ROOT}/src/platform/*.cpp)
file(GLOB CSV_MODULE_SOURCES RELATIVE ${CSV_SOURCE_ROOT} CONFIGURE_DEPENDS
  ${CSV_SOURCE_ROOT}/src/module/*.cpp ${CSV_SOURCE_ROOT}/src/stream/*.cpp
  ${CSV_SOURCE_ROOT}/src/rowarray/*.cpp)
