# embed_chunk(LUA_FILE HEADER NAME): writes HEADER, which defines the text of LUA_FILE as
# `constexpr char NAME[]`, and makes the configuration run again when LUA_FILE changes.
function(embed_chunk lua_file header name)
  file(READ ${lua_file} chunk)
  if(chunk MATCHES "\\)chunk\"")
    message(FATAL_ERROR "${lua_file} holds the raw string's closing mark")
  endif()
  get_filename_component(source ${lua_file} NAME)
  set(text "// Made from ${source} by cmake/embed_chunk.cmake.\n#pragma once\n\n")
  string(APPEND text "constexpr char ${name}[] = R\"chunk(${chunk})chunk\";\n")
  file(CONFIGURE OUTPUT ${header} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lua_file})
endfunction()
