// Guessing how a CSV file is written from a sample of its first bytes, without Lua.
//
// Each candidate dialect (separator, quote, escape) splits the sample into records. A dialect
// scores by how consistent its records' widths are (many rows of few distinct widths, each of
// more than one field) times the share of its fields that read as a known type (empty, number,
// date, time, boolean, missing, URL, e-mail, or plain words). The best-scoring dialect wins; its
// records then tell the rest: the lines before the first record of the usual width are a preamble
// to skip, a first row whose types differ from the rows under it is a header (or a row of names
// just below the first rows, which are then skipped), a header one name short names rows, and
// numbers written with a decimal comma ask for one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.hpp"
#include "transcode.hpp"

namespace csv {

// What a sample tells of its file; a finding left at its "not told" value was not found, and the
// reader's default stands for it.
struct sniff_result {
    const char *error = nullptr;  // "empty file" or "binary data": nothing else is told
    bool encoding_told = false;
    encoding input_encoding = encoding::bytes;
    int sep = -1;            // -1: not told (no separator splits the sample)
    int quote = -2;          // the quote byte, -1 for none, -2: not told (the double quote)
    int escape = -1;         // -1: not told (none)
    bool trim = false;       // spaces around fields (and their quotes) are dropped
    int64_t skip = 0;        // lines before the header or first row
    int comment = -1;        // -1: not told (none)
    int header = -1;         // 1 or 0, -1: not told
    bool row_names = false;  // the header is one name short
    size_t names = 0;        // the header's names, told apart from it: a header that starts with
                             // the comment byte
    int decimal = -1;        // -1: not told ('.')
    bool ragged = false;     // the sample's rows differ in width
    bool cr_lines = false;   // lines end in CR alone (old Mac exports)
    bool big_integers = false;  // a numeric column holds integers that numbers cannot hold
    int64_t infer = 0;       // the data rows of the sample, to decide the columns' types by; 0: not
                             // told (fewer than 2)
    size_t width = 0;        // fields in a row (the header's, with row names' "" counted)
};

// Sniffs `len` bytes, the start of a file; `complete` when they are all of it (else the last
// line, maybe cut, is not looked at). The texts of `names` names go to `names`, each ended by a
// zero byte. Throws std::bad_alloc when out of memory.
// `integers`: the interpreter has 64-bit integers (Lua 5.3 and later), which decides what integer
// a number holds exactly.
sniff_result sniff(const char *data, size_t len, bool complete, byte_buffer &names,
                   bool integers = false);

}  // namespace csv
