// The quoter, and the round trip that ties it to the scanner.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "field_text.hpp"
#include "../../src/codec/quote.hpp"
#include "../../src/codec/scan.hpp"

namespace {

// The text is copied out by length before the buffer is released, so zero bytes survive. A failed
// append is reported but does not stop the caller.
std::string quote(const std::string &text, csv::dialect d = csv::dialect()) {
    csv::byte_buffer out{};
    EXPECT_TRUE(csv::append_field(out, text.data(), text.size(), d));
    std::string s(out.data, out.size);
    out.release();
    return s;
}

TEST(Quote, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(quote("abc"), "abc");
    EXPECT_EQ(quote(""), "");
    EXPECT_EQ(quote(" a "), " a ");
    EXPECT_EQ(quote("a,b"), "\"a,b\"");
    // The character converts to a dialect with that separator, under which a comma is ordinary
    // text.
    EXPECT_EQ(quote("a,b", ';'), "a,b");
    EXPECT_EQ(quote("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(quote("l1\nl2"), "\"l1\nl2\"");
    // Left bare, this carriage return would merge with a following line feed into a CR LF line end
    // and be lost from the field.
    EXPECT_EQ(quote("cr\r"), "\"cr\r\"");
    const csv::dialect single(',', '\'');
    EXPECT_EQ(quote("it's", single), "'it''s'");
    EXPECT_EQ(quote("say \"hi\"", single), "say \"hi\"");
}

// Quoting any bytes and scanning the result gives back the same single field.
TEST(Quote, RoundTripsRandomFields) {
    std::mt19937 rng(7);
    // The explicit length is needed because a zero byte inside the literal would otherwise end the
    // string early.
    const std::string alphabet = std::string("ab ,;\"'\r\n\t\0\xff", 13);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        size_t len = rng() % 12;
        for (size_t i = 0; i < len; ++i) text += alphabet[rng() % alphabet.size()];
        // The separator alternates and every third round uses the single quote, so six rounds
        // cover all four pairings.
        csv::dialect d(round % 2 ? ',' : ';', round % 3 ? '"' : '\'');
        std::string line = quote(text, d);
        csv::growable<csv::field_span> fields{};
        csv::scan_state state{};
        ASSERT_EQ(csv::scan_record(line.data(), line.size(), d, state, fields),
                  csv::scan_status::done);
        // Empty text is written as an empty line, which must still scan as one empty field rather
        // than none.
        ASSERT_EQ(fields.size, 1u) << line;
        EXPECT_EQ(csv_test::field_text(line.data(), fields.data[0], d.quote), text) << line;
        fields.release();
    }
}

}  // namespace
