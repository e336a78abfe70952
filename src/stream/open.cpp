/*
 * Resolves a name to a C stream for a handle and turns an errno value into Lua results.
 */
#include "open.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "../module/csv.hpp"

namespace csv {

bool open_stream(csv_handle *h, const char *name, size_t len, const char *special,
                 FILE *standard, const char *mode) {
    if (len == std::strlen(special) && std::memcmp(name, special, len) == 0) {
        h->stream = standard;
        h->standard = true;
        return true;
    }
    // fopen stops at the first zero byte: "a\0b" has length 3 but would open "a".
    if (std::strlen(name) != len) {
        errno = EINVAL;
        return false;
    }
    FILE *f = std::fopen(name, mode);
    struct stat info;
    // Opening a directory for reading can succeed, with only later reads failing.
    if (f != nullptr && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        // Set after fclose, which may change errno.
        errno = EISDIR;
        return false;
    }
    h->stream = f;
    return f != nullptr;
}

int open_failure(lua_State *L, int error) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot open file");
    lua_pushstring(L, std::strerror(error));
    return 3;
}

}  // namespace csv
