// The dialect: how fields are separated and quoted, and how a written line ends.
#pragma once

namespace csv {

struct dialect {
    char sep = ',';
    char quote = '"';        // the quote byte; the separator itself when nothing is ever quoted
    bool crlf = false;       // written lines end in CR LF, not LF
    bool quote_all = false;  // every written field is quoted, not only those that need it
    bool trim = false;       // spaces and tabs at the ends of a field, outside quotes, are dropped
    bool keep_cr = false;    // a CR before a line's LF is data, not part of the line end
    // With `escape`: the sequence letters (bits of `sequence_bit`) that stand for control bytes
    // after it, and then the escape byte and N alone is a missing value; 0: none of this.
    unsigned char sequences = 0;
    int escape = -1;         // the byte that makes the next one data, or -1: none
    int comment = -1;        // the byte that makes a line where a record begins no record, or -1

    // The usual dialect with this separator (a char converts, as the positional API passes one).
    constexpr dialect(char separator = ',', char quote_byte = '"') noexcept
        : sep(separator), quote(quote_byte) {}

    // Whether fields may be quoted at all: without quotes every byte is literal and every
    // separator ends a field.
    constexpr bool quotes() const noexcept { return quote != sep; }

    // Whether fields are read byte by byte, for an escape byte, trimming or a kept CR.
    constexpr bool general() const noexcept { return escape >= 0 || trim || keep_cr; }
};

// The letters of escape sequences and the bytes they stand for, as bits of a set.
struct sequence {
    char letter;
    char byte;
};
constexpr sequence sequence_table[] = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'b', '\b'},
                                       {'f', '\f'}, {'v', '\v'}, {'0', '\0'}, {'Z', '\x1a'}};
constexpr unsigned char sequence_bit(int index) noexcept {
    return static_cast<unsigned char>(1u << index);
}
// n t r b f v 0: PostgreSQL's text format (and the option's `true`).
constexpr unsigned char usual_sequences = 0x7f;

// The index in sequence_table of the letter `c`, or -1.
constexpr int sequence_index(char c) noexcept {
    switch (c) {
        case 'n': return 0;
        case 't': return 1;
        case 'r': return 2;
        case 'b': return 3;
        case 'f': return 4;
        case 'v': return 5;
        case '0': return 6;
        case 'Z': return 7;
        default: return -1;
    }
}

// The byte that the escape byte followed by `c` stands for with the sequence set `set`.
constexpr char sequence_byte(char c, unsigned set) noexcept {
    const int i = sequence_index(c);
    return i >= 0 && (set & sequence_bit(i)) ? sequence_table[i].byte : c;
}

// The letter that writes `c` after the escape byte with the sequence set `set`, or 0.
constexpr char sequence_letter(char c, unsigned set) noexcept {
    int i = 0;
    switch (c) {
        case '\n': i = 0; break;
        case '\t': i = 1; break;
        case '\r': i = 2; break;
        case '\b': i = 3; break;
        case '\f': i = 4; break;
        case '\v': i = 5; break;
        case '\0': i = 6; break;
        case '\x1a': i = 7; break;
        default: return 0;
    }
    return set & sequence_bit(i) ? sequence_table[i].letter : 0;
}

// A dialect without quotes, separated by `sep`.
constexpr dialect literal_dialect(char sep) noexcept { return dialect(sep, sep); }

}  // namespace csv
