#include "transcode.hpp"

#include <cstring>

namespace csv {

namespace {

// Every encoding, in the order of the enum.
constexpr encoding_info encodings[] = {
    {encoding::bytes, "bytes", "not valid", input_units::as_utf8, 1},
    {encoding::utf8, "utf-8", "not valid utf-8", input_units::as_utf8, 1},
    {encoding::latin1, "latin-1", "not valid latin-1", input_units::one_byte, 1},
    {encoding::windows1252, "windows-1252", "not valid windows-1252", input_units::one_byte, 1},
    {encoding::utf16, "utf-16", "not valid utf-16", input_units::utf16, 2},
    {encoding::utf16le, "utf-16le", "not valid utf-16", input_units::utf16, 2},
    {encoding::utf16be, "utf-16be", "not valid utf-16", input_units::utf16, 2},
};
constexpr bool in_enum_order() {
    for (size_t i = 0; i < sizeof encodings / sizeof encodings[0]; ++i)
        if (static_cast<size_t>(encodings[i].id) != i) return false;
    return true;
}
static_assert(in_enum_order(), "encoding_of finds a descriptor by its encoding's value");

// Windows-1252 at 0x80 to 0x9F; 0 where it has no character.
const uint16_t windows1252_high[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Writes the UTF-8 form of code point `c` at `w`; returns the byte after it.
char *put_utf8(char *w, uint32_t c) noexcept {
    if (c < 0x80) {
        *w++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *w++ = static_cast<char>(0xC0 | c >> 6);
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *w++ = static_cast<char>(0xE0 | c >> 12);
        *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *w++ = static_cast<char>(0xF0 | c >> 18);
        *w++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *w++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *w++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return w;
}

// The length of the UTF-8 sequence that starts at p[0..n), 0 when it is not valid UTF-8 (overlong
// forms, surrogates and code points past U+10FFFF included), or -1 when it is valid so far but
// needs more bytes than `n`.
int utf8_sequence(const unsigned char *p, size_t n) noexcept {
    const unsigned char b = p[0];
    if (b < 0x80) return 1;
    int len;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        if (b == 0xE0) low = 0xA0;
        if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (static_cast<size_t>(i) >= n) return -1;
        unsigned char lo = i == 1 ? low : 0x80, hi = i == 1 ? high : 0xBF;
        if (p[i] < lo || p[i] > hi) return 0;
    }
    return len;
}

decode_status fail(decoder &d) noexcept {
    d.failed = true;
    return decode_status::invalid;
}

// The UTF-8 check, copying whole sequences.
decode_status check_utf8(decoder &d, const unsigned char *p, size_t n, char *&w) noexcept {
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            *w++ = static_cast<char>(p[i++]);
            continue;
        }
        int len = utf8_sequence(p + i, n - i);
        if (len == 0) return fail(d);
        if (len < 0) {  // the rest comes with the next piece
            d.held = static_cast<uint8_t>(n - i);
            std::memcpy(d.hold, p + i, n - i);
            return decode_status::ok;
        }
        std::memcpy(w, p + i, static_cast<size_t>(len));
        w += len;
        i += static_cast<size_t>(len);
    }
    return decode_status::ok;
}

decode_status decode_utf16(decoder &d, const unsigned char *p, size_t n, char *&w) noexcept {
    size_t i = 0;
    if (!d.order_known) {
        if (n < 2) {
            d.held = static_cast<uint8_t>(n);
            std::memcpy(d.hold, p, n);
            return decode_status::ok;
        }
        // The mark itself is decoded too: as U+FEFF, the UTF-8 mark that the reader drops.
        d.order_known = true;
        if (d.from == encoding::utf16 && p[0] == 0xFE && p[1] == 0xFF) d.big_endian = true;
    }
    const bool be = d.big_endian;
    auto unit = [&](size_t at) -> uint32_t {
        return be ? static_cast<uint32_t>(p[at] << 8 | p[at + 1])
                  : static_cast<uint32_t>(p[at + 1] << 8 | p[at]);
    };
    while (i + 2 <= n) {
        uint32_t c = unit(i);
        if (c >= 0xDC00 && c <= 0xDFFF) return fail(d);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 4 > n) break;  // its pair comes with the next piece
            uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return fail(d);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        w = put_utf8(w, c);
        i += 2;
    }
    d.held = static_cast<uint8_t>(n - i);
    std::memcpy(d.hold, p + i, n - i);
    return decode_status::ok;
}

// Decodes p[0..n), the held bytes already in front, into w (room for 3 bytes per input byte).
decode_status decode_all(decoder &d, const unsigned char *p, size_t n, char *&w) noexcept {
    switch (d.from) {
        case encoding::bytes:
            std::memcpy(w, p, n);
            w += n;
            return decode_status::ok;
        case encoding::utf8: return check_utf8(d, p, n, w);
        case encoding::latin1:
            for (size_t i = 0; i < n; ++i) w = put_utf8(w, p[i]);
            return decode_status::ok;
        case encoding::windows1252:
            for (size_t i = 0; i < n; ++i) {
                uint32_t c = p[i];
                if (c >= 0x80 && c < 0xA0) {
                    c = windows1252_high[c - 0x80];
                    if (c == 0) return fail(d);  // 0x81, 0x8D, 0x8F, 0x90, 0x9D: no character
                }
                w = put_utf8(w, c);
            }
            return decode_status::ok;
        default: return decode_utf16(d, p, n, w);
    }
}

}  // namespace

const encoding_info &encoding_of(encoding e) noexcept {
    return encodings[static_cast<size_t>(e)];
}

bool find_encoding(const char *name, encoding &out) noexcept {
    for (const encoding_info &e : encodings) {
        if (e.id != encoding::bytes && std::strcmp(name, e.name) == 0) {
            out = e.id;
            return true;
        }
    }
    return false;
}

decode_status decode(decoder &d, const char *data, size_t len, byte_buffer &out) noexcept {
    if (d.failed) return decode_status::invalid;
    if (len == 0) return decode_status::ok;
    if (d.from == encoding::utf16be) d.big_endian = true;
    if (d.from == encoding::utf16le || d.from == encoding::utf16be) d.order_known = true;
    // At most 3 bytes of UTF-8 for each byte in (a UTF-16 pair of 4 makes 4).
    const size_t in = d.held + len;
    if (in > (static_cast<size_t>(-1) - out.size) / 3 || !out.reserve(out.size + 3 * in + 4))
        return decode_status::no_memory;
    char *w = out.data + out.size;
    decode_status status;
    if (d.held == 0) {
        status = decode_all(d, reinterpret_cast<const unsigned char *>(data), len, w);
    } else {
        // The held bytes and enough of the new ones to finish their character, then the rest.
        unsigned char joined[8];
        size_t take = len < 4 ? len : 4;
        size_t held = d.held;
        std::memcpy(joined, d.hold, held);
        std::memcpy(joined + held, data, take);
        d.held = 0;
        char *before = w;
        status = decode_all(d, joined, held + take, w);
        // What of `joined` it used: all but what it holds again.
        size_t used = held + take - d.held;
        if (status == decode_status::ok && used >= held) {
            d.held = 0;
            status = decode_all(d, reinterpret_cast<const unsigned char *>(data) + (used - held),
                                len - (used - held), w);
        } else if (status == decode_status::ok) {
            // Still unfinished with every new byte: keep them all.
            w = before;
            d.held = static_cast<uint8_t>(held + len);
            std::memcpy(d.hold + held, data, len);
        }
    }
    out.size = static_cast<size_t>(w - out.data);
    return status;
}

void finish_decoding(decoder &d) noexcept {
    if (d.held != 0) d.failed = true;
}

size_t input_length(encoding e, const char *text, size_t len) noexcept {
    const input_units units = encoding_of(e).units;
    if (units == input_units::as_utf8) return len;
    size_t characters = 0, four_byte = 0;
    for (size_t i = 0; i < len; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        characters += (b & 0xC0) != 0x80;
        four_byte += b >= 0xF0;
    }
    if (units == input_units::one_byte) return characters;
    return 2 * characters + 2 * four_byte;
}

}  // namespace csv
