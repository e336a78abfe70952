#include "open.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace csv {

FILE *open_file(const char *name, size_t len, const char *mode) {
    if (std::strlen(name) != len) {
        errno = EINVAL;
        return nullptr;
    }
    FILE *f = std::fopen(name, mode);
    struct stat info;
    if (f != nullptr && fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

int open_failure(lua_State *L, int error) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot open file");
    lua_pushstring(L, std::strerror(error));
    return 3;
}

}  // namespace csv
