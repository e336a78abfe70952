// The dialect: how fields are separated and quoted, and how a written line ends.
#pragma once

namespace csv {

struct dialect {
    char sep = ',';
    char quote = '"';        // the quote byte; the separator itself when nothing is ever quoted
    bool crlf = false;       // written lines end in CR LF, not LF
    bool quote_all = false;  // every written field is quoted, not only those that need it
    bool trim = false;       // spaces and tabs at the ends of a field, outside quotes, are dropped
    bool sequences = false;  // with `escape`: it followed by n t r b f v 0 stands for LF, TAB, CR,
                             // BS, FF, VT, NUL, and followed by N alone is a missing value
    int escape = -1;         // the byte that makes the next one data, or -1: none
    int comment = -1;        // the byte that makes a line where a record begins no record, or -1

    // The usual dialect with this separator (a char converts, as the positional API passes one).
    constexpr dialect(char separator = ',', char quote_byte = '"') noexcept
        : sep(separator), quote(quote_byte) {}

    // Whether fields may be quoted at all: without quotes every byte is literal and every
    // separator ends a field.
    constexpr bool quotes() const noexcept { return quote != sep; }

    // Whether fields are read byte by byte, for an escape byte or trimming.
    constexpr bool general() const noexcept { return escape >= 0 || trim; }
};

// The byte that the escape byte followed by `c` stands for in a dialect with sequences.
constexpr char sequence_byte(char c) noexcept {
    switch (c) {
        case 'n': return '\n';
        case 't': return '\t';
        case 'r': return '\r';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'v': return '\v';
        case '0': return '\0';
        default: return c;
    }
}

// The letter that writes `c` after the escape byte in a dialect with sequences, or 0.
constexpr char sequence_letter(char c) noexcept {
    switch (c) {
        case '\n': return 'n';
        case '\t': return 't';
        case '\r': return 'r';
        case '\b': return 'b';
        case '\f': return 'f';
        case '\v': return 'v';
        case '\0': return '0';
        default: return 0;
    }
}

// A dialect without quotes, separated by `sep`.
constexpr dialect literal_dialect(char sep) noexcept { return dialect(sep, sep); }

}  // namespace csv
