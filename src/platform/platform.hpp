// What differs between the systems the module runs on, in one place: reading a line from a
// stream, reading a number in the C locale, the processor count, aligned memory, telling files
// from directories, reading at an offset, and binary mode. POSIX systems (Linux, macOS, the
// BSDs) and Windows (MinGW; what it uses MSVC has too). The reader thread, which needs POSIX
// threads, is not built on Windows (reader_thread.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace csv::platform {

// The next line of `f`, up to and with the byte `end` (LF, or CR for files whose lines end in CR
// alone; the last line may have none), into `*data` (grown with realloc as needed, `*capacity`
// its size). Returns its length, or -1 at the end of the stream, on an error (ferror) or when
// memory runs out (errno ENOMEM). As POSIX getdelim.
std::ptrdiff_t read_line(char **data, size_t *capacity, FILE *f, char end = '\n') noexcept;

// strtod in the C locale, whatever the program's locale is.
double strtod_c(const char *text, char **end) noexcept;

// The processors this process can run on.
unsigned processor_count() noexcept;

// Memory aligned to `alignment` (a power of two, at least the size of a pointer), freed with
// aligned_free; null when there is none.
void *aligned_allocate(size_t alignment, size_t size) noexcept;
void aligned_free(void *p) noexcept;

// Whether the stream is a regular file (its size in `size`), and whether it is a directory.
bool is_regular_file(FILE *f, double &size) noexcept;
bool is_directory(FILE *f) noexcept;

// Up to `n` bytes of the stream at byte `offset` from its start, into `into`: their count, 0 past
// the end, -1 on an error (errno). It leaves the stream where the bytes end.
std::ptrdiff_t read_at(FILE *f, uint64_t offset, char *into, size_t n) noexcept;

// Moves the stream to byte `offset` from its start; false when it cannot (errno).
bool seek_to(FILE *f, uint64_t offset) noexcept;

// Reads and writes the stream as bytes, as files opened with "rb" and "wb" are: on Windows a
// standard stream is otherwise in text mode (CR LF made LF, 0x1A the end).
void use_binary_mode(FILE *f) noexcept;

}  // namespace csv::platform
