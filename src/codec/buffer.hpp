// Growable arrays for the codec and the streams.
//
// They are plain structs with no constructor or destructor, so they can live inside a Lua userdata
// and inside frames that a Lua error may longjmp across. Memory comes from realloc; a failed growth
// reports false and leaves the contents as they were. The owner calls release().
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace csv {

template <typename T>
struct growable {
    static_assert(std::is_trivially_copyable_v<T>, "growable holds raw bytes");

    T *data;
    size_t size;
    size_t capacity;

    // Makes room for at least `wanted` elements; keeps the contents.
    bool reserve(size_t wanted) noexcept {
        if (wanted <= capacity) return true;
        size_t grown = capacity < 64 ? 64 : capacity;
        while (grown < wanted) {
            if (grown > static_cast<size_t>(-1) / 2 / sizeof(T)) {
                grown = wanted;
                break;
            }
            grown *= 2;
        }
        if (grown > static_cast<size_t>(-1) / sizeof(T)) return false;
        void *p = std::realloc(data, grown * sizeof(T));
        if (p == nullptr) return false;
        data = static_cast<T *>(p);
        capacity = grown;
        return true;
    }

    bool push_back(const T &value) noexcept {
        if (size == capacity && !reserve(size + 1)) return false;
        data[size++] = value;
        return true;
    }

    bool append(const T *values, size_t count) noexcept {
        if (count > static_cast<size_t>(-1) - size || !reserve(size + count)) return false;
        if (count != 0) std::memcpy(data + size, values, count * sizeof(T));
        size += count;
        return true;
    }

    void clear() noexcept { size = 0; }

    void release() noexcept {
        std::free(data);
        data = nullptr;
        size = capacity = 0;
    }
};

using byte_buffer = growable<char>;

}  // namespace csv
