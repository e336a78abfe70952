// The texts that a reader takes for a missing value, without Lua.
#pragma once

#include <cstring>

#include "buffer.hpp"

namespace csv {

struct missing_texts {
    byte_buffer bytes;      // the texts, one after another
    growable<size_t> ends;  // where each ends in `bytes`

    bool add(const char *text, size_t len) noexcept {
        return bytes.append(text, len) && ends.push_back(bytes.size);
    }
    bool contains(const char *text, size_t len) const noexcept {
        size_t begin = 0;
        for (size_t i = 0; i < ends.size; begin = ends.data[i++]) {
            if (ends.data[i] - begin == len &&
                (len == 0 || std::memcmp(bytes.data + begin, text, len) == 0))
                return true;
        }
        return false;
    }
    void release() noexcept {
        bytes.release();
        ends.release();
    }
};

}  // namespace csv
