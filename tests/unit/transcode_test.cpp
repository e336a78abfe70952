// Input in other encodings made UTF-8, whole or cut into pieces anywhere.
#include <gtest/gtest.h>

#include <string>

#include "../../src/codec/transcode.hpp"

namespace {

// Checks that decoding to UTF-8 gives the same text and the same failure flag wherever the input
// is cut. Both tests run a table of inputs through one helper, which feeds a single decoder piece
// by piece into one buffer, ends the stream and hands back a copy of the text with the flag. One
// table holds valid input, the other input that must fail yet keep the text before the fault.
struct decoded {
    std::string text;
    bool failed;
};

// Decodes `input` in pieces of `piece` bytes (0: whole).
decoded decode_in_pieces(csv::encoding e, const std::string &input, size_t piece) {
    csv::decoder d{};
    d.from = e;
    csv::byte_buffer out{};
    // An empty input with piece 0 gives a step of 0, but the loop then never runs, so it cannot
    // spin.
    size_t step = piece == 0 ? input.size() : piece;
    for (size_t at = 0; at < input.size(); at += step) {
        size_t n = std::min(step, input.size() - at);
        // Only running out of memory is an error here, since bad input is expected in some cases;
        // later pieces are still fed after a failure and must add no text.
        EXPECT_NE(csv::decode_status::no_memory, csv::decode(d, input.data() + at, n, out));
    }
    // Must come before d.failed is read: a character left incomplete, such as a final E2 82, can
    // only be known as bad once the input ends.
    csv::finish_decoding(d);
    decoded result{std::string(out.data, out.size), d.failed};
    out.release();
    return result;
}

TEST(Transcode, EveryCutGivesTheWholeText) {
    const std::string utf8 = "\xEF\xBB\xBFname,Zo\xC3\xAB\n\xE6\x9D\x8E,\xF0\x9F\x98\x80\r\n";
    // Lengths are given for UTF-16 because the strings hold zero bytes. The pair D83D DE00 is
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600, or F0 9F 98 80 in UTF-8.
    const struct {
        csv::encoding from;
        std::string input;
    } cases[] = {
        {csv::encoding::utf8, utf8},
        {csv::encoding::latin1, "Stra\xDF" "e,K\xF6ln\n"},
        {csv::encoding::windows1252, "\x80 \x93q\x94 \x9F\n"},
        {csv::encoding::utf16, std::string("\xFF\xFE" "a\0\n\0=\xD8\0\xDE", 10)},  // LE, a mark
        {csv::encoding::utf16, std::string("\xFE\xFF\0a\0\n\xD8=\xDE\0", 10)},     // BE, a mark
        {csv::encoding::utf16, std::string("a\0\n\0", 4)},                         // LE, none
        {csv::encoding::utf16le, std::string("a\0\xAC\x20", 4)},
        {csv::encoding::utf16be, std::string("\0a\x20\xAC", 4)},
    };
    // Matched to cases by index, so both tables must keep the same order. A leading byte order
    // mark stays in the output, as EF BB BF.
    const std::string expected[] = {
        utf8,
        "Stra\xC3\x9F" "e,K\xC3\xB6ln\n",
        "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\xB8\n",
        "\xEF\xBB\xBF" "a\n\xF0\x9F\x98\x80",
        "\xEF\xBB\xBF" "a\n\xF0\x9F\x98\x80",
        "a\n",
        "a\xE2\x82\xAC",
        "a\xE2\x82\xAC",
    };
    for (size_t c = 0; c < std::size(cases); ++c) {
        // Piece 1 splits every multibyte character and surrogate pair; 0 and the full size both
        // pass the input whole.
        for (size_t piece = 0; piece <= cases[c].input.size(); ++piece) {
            decoded got = decode_in_pieces(cases[c].from, cases[c].input, piece);
            EXPECT_FALSE(got.failed) << c << " in pieces of " << piece;
            EXPECT_EQ(expected[c], got.text) << c << " in pieces of " << piece;
        }
        // Each UTF-8 character counts as the bytes it took in the input.
        EXPECT_EQ(cases[c].input.size(),
                  csv::input_length(cases[c].from, expected[c].data(), expected[c].size()))
            << c;
    }
}

TEST(Transcode, InvalidInputStopsAfterTheGoodText) {
    const struct {
        csv::encoding from;
        std::string input, good;
    } cases[] = {
        {csv::encoding::utf8, "ok\n\xC0\x80", "ok\n"},           // overlong
        {csv::encoding::utf8, "ok\xED\xA0\x80", "ok"},           // a surrogate
        {csv::encoding::utf8, "ok\xF4\x90\x80\x80", "ok"},       // past U+10FFFF
        {csv::encoding::utf8, "ok\xE2\x82", "ok"},               // cut short by the end
        {csv::encoding::utf8, "ok\xFF", "ok"},
        {csv::encoding::windows1252, "ok\x81", "ok"},            // no character there
        {csv::encoding::utf16le, std::string("o\0\0\xDC", 4), "o"},  // a lone low surrogate
        {csv::encoding::utf16le, std::string("o\0\0\xD8o\0", 6), "o"},
        {csv::encoding::utf16le, std::string("o\0\0\xD8", 4), "o"},  // cut short by the end
        {csv::encoding::utf16le, std::string("o\0p", 3), "o"},
    };
    // For D800 followed by "o", the good text is only the first "o": nothing after the fault may
    // appear.
    for (const auto &c : cases) {
        for (size_t piece = 0; piece <= c.input.size(); ++piece) {
            decoded got = decode_in_pieces(c.from, c.input, piece);
            EXPECT_TRUE(got.failed) << c.input << " in pieces of " << piece;
            EXPECT_EQ(c.good, got.text) << c.input << " in pieces of " << piece;
        }
    }
}

}  // namespace
