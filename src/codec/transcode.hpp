// Input in another encoding made UTF-8 before it is split, without Lua. The input may be cut
// anywhere: a character split between two pieces is kept until the rest of it comes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.hpp"

namespace csv {

enum class encoding : uint8_t {
    bytes,         // taken as they are
    utf8,          // checked: a byte sequence that is not UTF-8 is an error
    latin1,        // ISO 8859-1: every byte is the code point of its value
    windows1252,   // Latin-1 with 27 printable characters at 0x80 to 0x9F; the other 5 are errors
    utf16,         // UTF-16, big-endian when it starts with the mark FE FF, else little-endian
    utf16le,
    utf16be,
};

// How an encoding's input bytes stand for the UTF-8 made of them: byte for byte (bytes, UTF-8),
// one byte a character (Latin-1, Windows-1252), two bytes a character and four a pair (UTF-16).
enum class input_units : uint8_t { as_utf8, one_byte, utf16 };

// What the reader needs to know of an encoding: one descriptor each, so that another encoding is
// its decoder and one more descriptor.
struct encoding_info {
    encoding id;
    const char *name;     // as the option `encoding` names it
    const char *invalid;  // the read error for input that is not valid in it
    input_units units;
    uint8_t unit_size;    // bytes of its code units: a raw line is never cut inside one
};

// The descriptor of `e`.
const encoding_info &encoding_of(encoding e) noexcept;

// The encoding named `name` ("utf-8", "latin-1", "windows-1252", "utf-16", "utf-16le",
// "utf-16be"); false for any other name.
bool find_encoding(const char *name, encoding &out) noexcept;

// The name find_encoding takes for it.
inline const char *encoding_name(encoding e) noexcept { return encoding_of(e).name; }

struct decoder {
    encoding from;
    uint8_t held;             // bytes of an unfinished character kept from the last piece
    unsigned char hold[4];
    bool order_known;         // utf16: the byte order is known (a mark was looked for)
    bool big_endian;          // utf16: as its mark said
    bool failed;              // input that is not valid in the encoding was met
};

enum class decode_status { ok, invalid, no_memory };

// Appends the UTF-8 form of `data` to `out`. At invalid input it stops, with what came before it
// appended, sets `failed` and gives `invalid`; then and after, it appends nothing more.
decode_status decode(decoder &d, const char *data, size_t len, byte_buffer &out) noexcept;

// Ends the input: an unfinished character left is invalid (`failed` is set).
void finish_decoding(decoder &d) noexcept;

// The bytes that the UTF-8 text `text` (whole characters, as decode made it) took in the input.
size_t input_length(encoding e, const char *text, size_t len) noexcept;

}  // namespace csv
