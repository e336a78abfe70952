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

// The indices in sequence_table by letter and by byte, -1 for none, made from the table.
struct sequence_indices {
    signed char by_letter[128];
    signed char by_byte[32];  // every byte of the table is a control byte
};
constexpr sequence_indices make_sequence_indices() noexcept {
    sequence_indices t{};
    for (signed char &i : t.by_letter) i = -1;
    for (signed char &i : t.by_byte) i = -1;
    for (int i = 0; i < 8; ++i) {
        const auto index = static_cast<signed char>(i);
        t.by_letter[static_cast<unsigned char>(sequence_table[i].letter)] = index;
        t.by_byte[static_cast<unsigned char>(sequence_table[i].byte)] = index;
    }
    return t;
}
inline constexpr sequence_indices sequence_index = make_sequence_indices();

// The index in sequence_table of the letter `c` when the set `set` has it, or -1.
constexpr int sequence_of_letter(char c, unsigned set) noexcept {
    const auto u = static_cast<unsigned char>(c);
    const int i = u < 128 ? sequence_index.by_letter[u] : -1;
    return i >= 0 && (set & sequence_bit(i)) ? i : -1;
}

// The byte that the escape byte followed by `c` stands for with the sequence set `set`.
constexpr char sequence_byte(char c, unsigned set) noexcept {
    const int i = sequence_of_letter(c, set);
    return i >= 0 ? sequence_table[i].byte : c;
}

// The letter that writes `c` after the escape byte with the sequence set `set`, or 0.
constexpr char sequence_letter(char c, unsigned set) noexcept {
    const auto u = static_cast<unsigned char>(c);
    const int i = u < 32 ? sequence_index.by_byte[u] : -1;
    return i >= 0 && (set & sequence_bit(i)) ? sequence_table[i].letter : 0;
}

// A dialect without quotes, separated by `sep`.
constexpr dialect literal_dialect(char sep) noexcept { return dialect(sep, sep); }

}  // namespace csv
