// The texts that a reader takes for a missing value, without Lua.
#pragma once

#include <cstdint>
#include <cstring>

#include "buffer.hpp"

namespace csv {

// A few texts are compared one by one; more are looked up in an open-addressing hash table, so
// that a field costs about the same whatever the number of texts.
struct missing_texts {
    static constexpr size_t compared_directly = 8;

    byte_buffer bytes;      // the texts, one after another
    growable<size_t> ends;  // where each ends in `bytes`
    growable<size_t> slots;  // with more than compared_directly texts: 0, or a text's index + 1

    bool add(const char *text, size_t len) noexcept {
        if (contains(text, len)) return true;
        if (!bytes.append(text, len) || !ends.push_back(bytes.size)) return false;
        if (ends.size <= compared_directly) return true;
        if (ends.size * 2 > slots.size) return rehash(slots.size < 32 ? 32 : slots.size * 2);
        insert(ends.size - 1);
        return true;
    }
    bool contains(const char *text, size_t len) const noexcept {
        if (ends.size <= compared_directly) {
            for (size_t i = 0; i < ends.size; ++i)
                if (equals(i, text, len)) return true;
            return false;
        }
        const size_t mask = slots.size - 1;
        for (size_t k = hash(text, len) & mask;; k = (k + 1) & mask) {
            size_t entry = slots.data[k];
            if (entry == 0) return false;
            if (equals(entry - 1, text, len)) return true;
        }
    }
    void release() noexcept {
        bytes.release();
        ends.release();
        slots.release();
    }

private:
    static size_t hash(const char *text, size_t len) noexcept {
        uint64_t h = 14695981039346656037u;  // FNV-1a
        for (size_t i = 0; i < len; ++i)
            h = (h ^ static_cast<unsigned char>(text[i])) * 1099511628211u;
        return static_cast<size_t>(h ^ (h >> 29));
    }
    size_t begin_of(size_t i) const noexcept { return i == 0 ? 0 : ends.data[i - 1]; }
    bool equals(size_t i, const char *text, size_t len) const noexcept {
        size_t begin = begin_of(i);
        return ends.data[i] - begin == len &&
               (len == 0 || std::memcmp(bytes.data + begin, text, len) == 0);
    }
    void insert(size_t i) noexcept {
        const size_t mask = slots.size - 1;
        size_t begin = begin_of(i);
        size_t k = hash(bytes.data + begin, ends.data[i] - begin) & mask;
        while (slots.data[k] != 0) k = (k + 1) & mask;
        slots.data[k] = i + 1;
    }
    bool rehash(size_t size) noexcept {
        slots.clear();
        if (!slots.reserve(size)) return false;
        slots.size = size;
        std::memset(slots.data, 0, size * sizeof(size_t));
        for (size_t i = 0; i < ends.size; ++i) insert(i);
        return true;
    }
};

}  // namespace csv
