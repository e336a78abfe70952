// Working memory of parse and convert, kept per Lua state so that calling them in a loop does not
// allocate. It is a userdata in the registry, freed by its __gc.
#pragma once

#include "../module/compat.hpp"
#include "buffer.hpp"
#include "scan.hpp"

namespace csv {

struct codec_scratch {
    growable<field_span> fields;
    byte_buffer text;
    bool in_use;
};

// The state's scratch, or, when it is in use further up the call stack (a finaliser that calls
// the codec), a fresh one left on the stack until the caller returns.  [-0, +(0|1), m]
codec_scratch *acquire_scratch(lua_State *L);

// Hands the scratch back, dropping buffers that grew large.  [-0, +0, -]
void release_scratch(codec_scratch *s);

}  // namespace csv
