// Working memory of parse and convert, kept per Lua state so that calling them in a loop does not
// allocate. It is a userdata that the registry holds while no call has it: a call takes it out
// and keeps it on its own stack, so that Lua code run meanwhile (a finaliser that parses) makes
// a scratch of its own, and a Lua error raised through the call leaves the taken one to the
// collector.
#pragma once

#include "compat.hpp"
#include "../codec/buffer.hpp"
#include "../codec/scan.hpp"

namespace csv {

struct codec_scratch {
    growable<field_span> fields;
    byte_buffer text;
};

// Registers the scratch type's metatable; luaopen_csv calls it.  [-0, +0, m]
void register_scratch_type(lua_State *L);

// Takes the state's scratch, or makes one, and pushes it.  [-0, +1, m]
codec_scratch *acquire_scratch(lua_State *L);

// Hands the scratch on top of the stack back to the registry, dropping buffers that grew large.
//  [-1, +0, m]
void release_scratch(lua_State *L, codec_scratch *s);

}  // namespace csv
