// Opening the files behind readers and writers.
#pragma once

#include <cstdio>
#include <cstring>

#include "../module/compat.hpp"

namespace csv {

inline bool is_name(const char *name, size_t len, const char *special) {
    return len == std::strlen(special) && std::memcmp(name, special, len) == 0;
}

// fopen for a name that holds no zero byte and is not a directory; null with errno set otherwise.
FILE *open_file(const char *name, size_t len, const char *mode);

// Pushes nil, "cannot open file" and the system's reason.  [-0, +3, m]
int open_failure(lua_State *L, int error);

}  // namespace csv
