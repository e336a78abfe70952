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

// The byte that the escape byte followed by `c` stands for with the sequence set `set`.
constexpr char sequence_byte(char c, unsigned set) noexcept {
    for (int i = 0; i < 8; ++i)
        if (sequence_table[i].letter == c) return set & sequence_bit(i) ? sequence_table[i].byte : c;
    return c;
}

// The letter that writes `c` after the escape byte with the sequence set `set`, or 0.
constexpr char sequence_letter(char c, unsigned set) noexcept {
    if (static_cast<unsigned char>(c) >= 0x20) return 0;  // every byte of the table is below
    for (int i = 0; i < 8; ++i)
        if (sequence_table[i].byte == c) return set & sequence_bit(i) ? sequence_table[i].letter : 0;
    return 0;
}

// A dialect without quotes, separated by `sep`.
constexpr dialect literal_dialect(char sep) noexcept { return dialect(sep, sep); }

}  // namespace csv
