// Guessing the dialect of small files, each showing one thing the sniffer decides.
#include <gtest/gtest.h>

#include <string>

#include "../../src/codec/cell_type.hpp"
#include "../../src/codec/sniff.hpp"

namespace {

// A tab is spelled as a backslash and a t, so expected strings and failure messages stay readable;
// other bytes stand for themselves.
std::string byte_name(int b) {
    if (b == '\t') return "\\t";
    return std::string(1, static_cast<char>(b));
}

// The findings told, in a fixed order: "sep=; header=1 width=3".
std::string told(const csv::sniff_result &r) {
    // An error replaces the whole line, so the expected text for such input is the message alone.
    if (r.error != nullptr) return r.error;
    std::string s;
    if (r.encoding_told) s += std::string("encoding=") + csv::encoding_name(r.input_encoding) + " ";
    if (r.sep >= 0) s += "sep=" + byte_name(r.sep) + " ";
    // Of the negative values only -1 is told, as quoting switched off. Any other negative value
    // prints nothing, which is how most cases here, with ordinary double quotes, come to mention
    // no quote.
    if (r.quote == -1) s += "quote=false ";
    if (r.quote >= 0) s += "quote=" + byte_name(r.quote) + " ";
    if (r.escape >= 0) s += "escape=" + byte_name(r.escape) + " ";
    if (r.trim) s += "trim ";
    if (r.skip != 0) s += "skip=" + std::to_string(r.skip) + " ";
    if (r.comment >= 0) s += "comment=" + byte_name(r.comment) + " ";
    // Zero is a finding as well, no header, and is told as header=0; only a negative value is left
    // out.
    if (r.header >= 0) s += "header=" + std::to_string(r.header) + " ";
    if (r.row_names) s += "row_names ";
    if (r.decimal >= 0) s += "decimal=" + byte_name(r.decimal) + " ";
    if (r.ragged) s += "ragged ";
    // The width closes the line without a space after it, and is told even when nothing else is.
    return s + "width=" + std::to_string(r.width);
}

// Sniffs `text`; the names told apart from the header follow the findings: "... names=a|b".
std::string sniff_text(const std::string &text, bool complete = true) {
    csv::byte_buffer names{};
    csv::sniff_result r = csv::sniff(text.data(), text.size(), complete, names);
    std::string s = told(r);
    // The names lie one after another in the buffer, each ended by a zero byte, and `r.names`
    // counts them. For #code and zone the first is read at 0, and `at` then moves by 5 + 1 to 6,
    // where the second starts. With no names the buffer is not touched.
    for (size_t at = 0, i = 0; i < r.names; ++i) {
        std::string name(names.data + at);
        s += (i == 0 ? " names=" : "|") + name;
        at += name.size() + 1;
    }
    // The buffer belongs to the caller of the sniffer, and the names have been copied into `s` by
    // now.
    names.release();
    return s;
}

// The names are asked for only because the sniffer needs somewhere to put them; they are released
// unread. The count is small in these tests, so narrowing it to int loses nothing.
int told_infer(const std::string &text) {
    csv::byte_buffer names{};
    int64_t infer = csv::sniff(text.data(), text.size(), true, names).infer;
    names.release();
    return static_cast<int>(infer);
}

TEST(Sniff, FindsEachSetting) {
    // Skipped lines include blank ones: the sales report has two lines of text and an empty one
    // before its header, so skip=3. Lines covered by comment=# are not counted in skip. In the
    // zone table the names stand in such a comment line, so the header is 0 and the names are told
    // separately.
    const struct {
        const char *what;
        // A string rather than a pointer, because the binary and UTF-16 texts contain zero bytes
        // and need their lengths. In those, \0001 is a zero byte followed by the digit 1, as an
        // octal escape takes at most three digits; \01 would be a single byte of value 1.
        std::string text;
        // Compared as a whole, so a setting that is found but not listed here fails the case just
        // as a missing one does.
        const char *expected;
    } cases[] = {
        {"commas, numbers under names", "id,name,price\n1,apple,0.5\n2,pear,0.75\n",
         "sep=, header=1 width=3"},
        {"semicolons with commas in text, decimal commas",
         "name;note;price\nAnna;red, ripe;1,5\nBen;green, sour;2,25\nCy;soft, sweet;3\n",
         "sep=; header=1 decimal=, width=3"},
        {"tabs", "a\tb\n1\t2\n3\t4\n", "sep=\\t header=1 width=2"},
        {"pipes with quoted pipes", "x|y\n\"a|b\"|1\n\"c|d\"|2\n", "sep=| header=1 width=2"},
        {"no header: numbers throughout", "1,2,3\n4,5,6\n7,8,9\n", "sep=, header=0 width=3"},
        {"every column text, names distinct",
         "city,country\nParis,France\nLyon,France\nRome,Italy\n", "sep=, header=1 width=2"},
        {"every column text, first row repeats below",
         "Paris,France\nLyon,France\nRome,Italy\n", "sep=, header=0 width=2"},
        {"a preamble before the header",
         "Sales report\nGenerated 2024-01-05\n\nregion,units,total\nnorth,3,9.5\nsouth,4,12\n",
         "sep=, skip=3 header=1 width=3"},
        {"rows of values over the header",
         "506,13,,\nCRIM,ZN,AGE,TAX\n0.1,18,65.2,296\n0.2,0,7,2\n",
         "sep=, skip=1 header=1 width=4"},
        {"one row of numbers", "1,2,3\n", "sep=, header=0 width=3"},
        {"rows of other widths", "a,b,c\n1,2,3\n4,5\n6,7,8\n", "sep=, header=1 ragged width=3"},
        {"an Excel sep line", "sep=;\na;b\n1;2\n3;4\n", "sep=; skip=1 header=1 width=2"},
        {"comment lines", "# made by a tool\nk,v\n1,2\n# a note\n3,4\n",
         "sep=, comment=# header=1 width=2"},
        {"a '#' header over rows with comments among them",
         "# zones\n#code\tzone\nAD\tEurope/Andorra\n# Gulf\nAE\tAsia/Dubai\nAF\tAsia/Kabul\n",
         "sep=\\t comment=# header=0 width=2 names=#code|zone"},
        {"a title over the header, one name short of it",
         "Exported by Tool 4.2, \"sales\" report\nregion,units,price\nnorth,10,2.50\nsouth,7,3\n",
         "sep=, skip=1 header=1 width=3"},
        {"quotes behind spaces", "name , qty\n  apple ,  3\n \"pear, ripe\" , 4 \n",
         "sep=, trim header=1 width=2"},
        {"data that starts with '#'", "color,name\n#ff0000,red\n#00ff00,green\n#0000ff,blue\n",
         "sep=, header=1 width=2"},
        {"a header after '##' lines",
         "##format=1\n##source=x\n#chrom\tpos\tid\n1\t100\ta\n2\t200\tb\n",
         "sep=\\t skip=2 header=1 width=3"},
        {"R's row names", "\"a\",\"b\"\n\"1\",0.5,2\n\"2\",0.25,3\n\"3\",1,4\n",
         "sep=, header=1 row_names width=3"},
        {"single quotes", "'a','b'\n'x, y',1\n'z, w',2\n", "sep=, quote=' header=1 width=2"},
        {"quotes that are data", "size,item\n5\",pipe\n3\",rod\n", "sep=, header=1 width=2"},
        {"backslash escapes",
         "id,text\n1,\"say \\\"hi\\\", then go\"\n2,\"a \\\"b\\\", c\"\n3,\"plain, text\"\n",
         "sep=, escape=\\ header=1 width=2"},
        {"one column", "name\nalpha\nbeta\n", "header=1 width=1"},
        {"empty", "", "empty file"},
        {"white space only", " \r\n\n", "empty file"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "binary data"},
        {"Latin-1", "nom,ville\nJos\xE9,K\xF6ln\nAnna,Z\xFCrich\n",
         "encoding=latin-1 sep=, header=1 width=2"},
        {"Windows-1252", "name,quote\nAl,\x93hi\x94\nBo,\x93yo\x94\n",
         "encoding=windows-1252 sep=, header=1 width=2"},
        {"UTF-16LE without a mark",
         std::string("a\0;\0b\0\n\0001\0;\0002\0\n\0003\0;\0004\0\n\0", 24),
         "encoding=utf-16le sep=; header=1 width=2"},
        {"UTF-16 with a mark", std::string("\xFE\xFF\0a\0,\0b\0\n\0001\0,\0002\0\n", 18),
         "encoding=utf-16 sep=, header=1 width=2"},
        {"UTF-8 with its mark", "\xEF\xBB\xBFk,v\nx,1\ny,2\n", "sep=, header=1 width=2"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.expected, sniff_text(c.text)) << c.what;
}

TEST(Sniff, AnIncompleteSampleEndsAtItsLastWholeLine) {
    // The last line breaks off inside a quoted field. Being incomplete, it must not count as a row
    // or as a sign of unbalanced quotes.
    EXPECT_EQ("sep=, header=1 width=2", sniff_text("a,b\n1,2\n3,4\n5,\"six", false));
    // The newline between 5 and 6 is inside quotes, so the row it belongs to is whole and two
    // fields wide; only 8,9 is left over.
    EXPECT_EQ("sep=, header=1 width=2", sniff_text("a,b\n1,2\n3,4\n\"5\n6\",7\n8,9", false));
    // The text ends with the first byte of a two-byte UTF-8 character, as a sample cut at a fixed
    // size may.
    std::string text = "k,v\nx,1\ny,\xC3\xA9t\xC3\xA9\nz,\xC3";
    EXPECT_EQ("sep=, header=1 width=2", sniff_text(text, false));
    // The same bytes as a complete file have no next byte to come, so the last one cannot be UTF-8
    // and the encoding is told as Latin-1.
    EXPECT_EQ("encoding=latin-1 sep=, header=1 width=2", sniff_text(text, true));
}

TEST(Sniff, TellsTheDataRowsToDecideTypesBy) {
    // The header is not counted: two rows follow it, and the answer is 2.
    EXPECT_EQ(2, told_infer("k,v\nx,1\ny,z\n"));
    EXPECT_EQ(0, told_infer("k,v\nx,1\n"));  // one row decides nothing
}

TEST(CellType, ClassifiesValues) {
    using csv::cell_type;
    const struct {
        const char *text;
        // Says which byte is the decimal point, and so which may group digits: 1,5 is a number
        // only when this is true, and 1.234,5 then takes its dot as grouping. Groups must have
        // three digits, so 12,34,567 is unknown.
        bool comma_point;
        // Unknown differs from text: 1;2;3 and a|b, which may be several cells under another
        // separator, are unknown, while red, ripe with its space after the comma is text.
        cell_type type;
        // The decimal point actually seen, or 0 when there is none. 12 gives 0 whatever
        // `comma_point` says, and so do dates and words.
        char point;
    } cases[] = {
        {"12", false, cell_type::number, 0},          {"-1.5e3", false, cell_type::number, '.'},
        {"1,234,567.5", false, cell_type::number, '.'}, {"1,5", true, cell_type::number, ','},
        {"1,5", false, cell_type::unknown, 0},        {"1.234,5", true, cell_type::number, ','},
        {"2000,1394.46", true, cell_type::unknown, 0}, {"12,34,567", false, cell_type::unknown, 0},
        {"$12.50", false, cell_type::number, '.'},    {"45 %", false, cell_type::number, 0},
        {"2024-01-05", false, cell_type::date, 0},
        {"05/01/2024 10:30", false, cell_type::date, 0},
        {"10:30:00Z", false, cell_type::date, 0},
        {"2024-01-05T10:30:00+01:00", false, cell_type::date, 0},
        {"N/A", false, cell_type::missing, 0},        {"TRUE", false, cell_type::boolean, 0},
        {"  ", false, cell_type::empty, 0},           {"red, ripe", false, cell_type::text, 0},
        {"https://x.org/a?b=1;c", false, cell_type::text, 0},
        {"a.b@c.org", false, cell_type::text, 0},     {"1;2;3", false, cell_type::unknown, 0},
        {"\"quoted", false, cell_type::unknown, 0},   {"a|b", false, cell_type::unknown, 0},
    };
    for (const auto &c : cases) {
        // The length is taken from a temporary string, which works since no text in this table has
        // a zero byte.
        csv::cell_kind k = csv::classify_cell(c.text, std::string(c.text).size(), c.comma_point);
        EXPECT_EQ(c.type, k.type) << c.text;
        EXPECT_EQ(c.point, k.point) << c.text;
    }
}

}  // namespace
