// The dialect: how fields are separated and quoted, and how a written line ends.
#pragma once

namespace csv {

struct dialect {
    char sep = ',';
    char quote = '"';        // the quote byte; the separator itself when nothing is ever quoted
    bool crlf = false;       // written lines end in CR LF, not LF
    bool quote_all = false;  // every written field is quoted, not only those that need it

    // The usual dialect with this separator (a char converts, as the positional API passes one).
    constexpr dialect(char separator = ',', char quote_byte = '"') noexcept
        : sep(separator), quote(quote_byte) {}

    // Whether fields may be quoted at all: without quotes every byte is literal and every
    // separator ends a field.
    constexpr bool quotes() const noexcept { return quote != sep; }
};

// A dialect without quotes, separated by `sep`.
constexpr dialect literal_dialect(char sep) noexcept { return dialect(sep, sep); }

}  // namespace csv
