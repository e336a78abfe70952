// Offsets of 64 bits on 32-bit systems too, for seeking in files past 2 GB.
#define _FILE_OFFSET_BITS 64
#include "platform.hpp"

#include <cerrno>
#include <clocale>
#include <cstdlib>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <locale.h>
#include <malloc.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#endif
#if defined(__APPLE__)
#include <xlocale.h>
#endif
#include <locale.h>
#endif

namespace csv::platform {

#if defined(_WIN32)

// The C library has no getdelim: a byte at a time, the stream locked once for the line rather
// than by every getc.
std::ptrdiff_t read_line(char **data, size_t *capacity, FILE *f, char end) noexcept {
    size_t n = 0;
    bool no_memory = false;
    _lock_file(f);
    for (;;) {
        // Keeps room for the next byte and the closing zero: with a capacity of 128, n = 126 still
        // fits and n = 127 grows to 256 first. The store after the loop therefore needs no check
        // of its own.
        if (n + 2 > *capacity) {
            size_t grown = *capacity < 128 ? 128 : *capacity * 2;
            // The result goes to p first, because a failed realloc leaves the old block valid and
            // the caller still owns it through *data.
            void *p = std::realloc(*data, grown);
            if (p == nullptr) {
                no_memory = true;
                break;
            }
            *data = static_cast<char *>(p);
            *capacity = grown;
        }
        int c = _getc_nolock(f);
        if (c == EOF) break;
        (*data)[n++] = static_cast<char>(c);
        // The stream gives bytes as 0 to 255 while char may be signed, so the end byte is widened
        // the same way; otherwise one of 0x80 or more would never match.
        if (c == static_cast<unsigned char>(end)) break;
    }
    // Each way out of the loop is a break, so that the lock is dropped here whether or not memory
    // ran out.
    _unlock_file(f);
    if (no_memory) {
        errno = ENOMEM;
        return -1;
    }
    (*data)[n] = '\0';
    // A last line without the end byte still returns its length; -1 means that nothing was read
    // before the stream stopped.
    return n == 0 ? -1 : static_cast<std::ptrdiff_t>(n);
}

double strtod_c(const char *text, char **end) noexcept {
    // Made once, at the first call, and kept for the life of the process. If it cannot be made,
    // the program's own locale decides the decimal point.
    static const _locale_t c = _create_locale(LC_ALL, "C");
    const double value = c != nullptr ? _strtod_l(text, end, c) : std::strtod(text, end);
    // No number of the C locale holds a byte of 0x80 or more, but wine's _strtod_l takes 0xFF as
    // part of one ("-12\xff" read whole as -12): the number ends before such a byte.
    for (const char *p = text; p < *end; ++p) {
        // For "-12\xff" the end moves back to index 3, and the value -12 stands, as it came from
        // the bytes before.
        if (static_cast<unsigned char>(*p) >= 0x80) {
            *end = const_cast<char *>(p);
            break;
        }
    }
    return value;
}

unsigned processor_count() noexcept {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
}

void *aligned_allocate(size_t alignment, size_t size) noexcept {
    return _aligned_malloc(size, alignment);
}

void aligned_free(void *p) noexcept { _aligned_free(p); }

bool is_regular_file(FILE *f, double &size) noexcept {
    struct _stat64 st;
    // size is written only when the answer is true.
    if (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) return false;
    size = static_cast<double>(st.st_size);
    return true;
}

bool is_directory(FILE *f) noexcept {
    struct _stat64 st;
    return _fstat64(_fileno(f), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
}

void use_binary_mode(FILE *f) noexcept { _setmode(_fileno(f), _O_BINARY); }

bool seek_to(FILE *f, uint64_t offset) noexcept {
    // The range check comes first, so that the cast cannot turn a large offset negative.
    return offset <= INT64_MAX && _fseeki64(f, static_cast<__int64>(offset), SEEK_SET) == 0;
}

#else

std::ptrdiff_t read_line(char **data, size_t *capacity, FILE *f, char end) noexcept {
    return getdelim(data, capacity, static_cast<unsigned char>(end), f);
}

double strtod_c(const char *text, char **end) noexcept {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c != locale_t{} ? strtod_l(text, end, c) : std::strtod(text, end);
}

unsigned processor_count() noexcept {
#if defined(__linux__)
    // The processors this process may run on (taskset, a container's cpuset), not all online.
    cpu_set_t set;
    // Fails where the kernel's processor mask is larger than cpu_set_t; the online count below
    // then serves.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 when it cannot tell, so callers get at least 1.
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

void *aligned_allocate(size_t alignment, size_t size) noexcept {
    void *p = nullptr;
    // posix_memalign reports failure by its return value, not through errno.
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void aligned_free(void *p) noexcept { std::free(p); }

bool is_regular_file(FILE *f, double &size) noexcept {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<double>(st.st_size);
    return true;
}

bool is_directory(FILE *f) noexcept {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode);
}

void use_binary_mode(FILE *) noexcept {}

bool seek_to(FILE *f, uint64_t offset) noexcept {
    const off_t to = static_cast<off_t>(offset);
    // Checks that the offset survives the cast: where off_t has 32 bits, 4294967301 would become 5
    // and seek to the wrong place, and where it has 64, 2^63 turns negative.
    if (to < 0 || static_cast<uint64_t>(to) != offset) {
        errno = EOVERFLOW;
        return false;
    }
    return fseeko(f, to, SEEK_SET) == 0;
}

#endif

std::ptrdiff_t read_at(FILE *f, uint64_t offset, char *into, size_t n) noexcept {
    if (!seek_to(f, offset)) return -1;
    size_t got = std::fread(into, 1, n, f);
    // A short count alone is no error: 8 bytes asked for at offset 10 of a 12-byte file give 2.
    // Only the stream's error flag tells a failed read from the end.
    if (got < n && std::ferror(f)) return -1;
    return static_cast<std::ptrdiff_t>(got);
}

}  // namespace csv::platform
