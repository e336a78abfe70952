// Opening the files behind readers and writers.
#pragma once

#include <cstdio>

#include "../module/compat.hpp"

namespace csv {

struct csv_handle;

// Gives the handle its stream: `standard` when the name is exactly `special` ("stdin" or
// "stdout"), else the file opened with `mode`. A name holding a zero byte, or naming a directory,
// cannot be opened. Returns false with errno set when there is no stream.
bool open_stream(csv_handle *h, const char *name, size_t len, const char *special,
                 FILE *standard, const char *mode);

// Pushes nil, "cannot open file" and the system's reason.  [-0, +3, m]
int open_failure(lua_State *L, int error);

}  // namespace csv
