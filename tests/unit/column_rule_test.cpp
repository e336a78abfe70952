// The column-typing rule and the missing-value texts, as a converting reader applies them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../src/codec/column_rule.hpp"
#include "../../src/codec/missing_texts.hpp"

namespace {

using csv::field_value;

// One column's fields in order: what each becomes. "" is an empty field; "NA" is a missing-value
// text; a text that starts with a digit reads as a number.
std::vector<field_value> column(const std::vector<std::string> &fields) {
    uint8_t flags = csv::CONV_TRY;
    std::vector<field_value> got;
    for (const std::string &f : fields) {
        bool is_number = !f.empty() && f[0] >= '0' && f[0] <= '9';
        got.push_back(csv::classify_field(flags, f == "NA", is_number, f.empty()));
    }
    return got;
}

TEST(ColumnRule, TheFirstTellingFieldDecidesTheColumn) {
    const field_value T = field_value::text, N = field_value::number, M = field_value::missing,
                      B = field_value::bad;
    struct {
        std::vector<std::string> fields;
        std::vector<field_value> want;
    } cases[] = {
        {{"1", "2", "3"}, {N, N, N}},
        {{"a", "1", "b"}, {T, T, T}},            // text for good: later numbers stay text
        {{"1", "", "2"}, {N, M, N}},             // an empty field of a numeric column is missing
        {{"", "1", ""}, {T, T, T}},              // an empty first field makes a text column
        {{"1", "x"}, {N, B}},                    // not a number after a number: the row fails
        {{"1", "x", "2"}, {N, B, N}},            // a bad field leaves the column numeric
        {{"NA", "1", "NA", "x"}, {M, N, M, B}},  // missing texts never decide the type
        {{"NA", "a", "1"}, {M, T, T}},
        {{"NA", "NA"}, {M, M}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(column(c.fields), c.want) << "column starting " << c.fields[0];
    }
}

TEST(MissingTexts, MatchesWholeTextsOnly) {
    csv::missing_texts m{};
    EXPECT_FALSE(m.contains("", 0));
    ASSERT_TRUE(m.add("NA", 2));
    ASSERT_TRUE(m.add("", 0));
    ASSERT_TRUE(m.add("N/A", 3));
    EXPECT_TRUE(m.contains("NA", 2));
    EXPECT_TRUE(m.contains("", 0));
    EXPECT_TRUE(m.contains("N/A", 3));
    EXPECT_FALSE(m.contains("N", 1));
    EXPECT_FALSE(m.contains("NAN", 3));
    EXPECT_FALSE(m.contains("na", 2));
    m.release();
}

TEST(MissingTexts, ManyTextsAreFoundByHash) {
    // Past a handful of texts the lookup goes through the hash table, which grows as texts come.
    csv::missing_texts m{};
    ASSERT_TRUE(m.add("", 0));
    for (int i = 0; i < 5000; ++i) {
        std::string text = "t" + std::to_string(i);
        ASSERT_TRUE(m.add(text.data(), text.size()));
        ASSERT_TRUE(m.add(text.data(), text.size()));  // a repeat changes nothing
    }
    EXPECT_EQ(m.ends.size, 5001u);
    EXPECT_TRUE(m.contains("", 0));
    for (int i = 0; i < 5000; i += 7) {
        std::string text = "t" + std::to_string(i);
        EXPECT_TRUE(m.contains(text.data(), text.size())) << text;
    }
    for (const char *absent : {"t", "t5000", "t-1", "T1", "t01"})
        EXPECT_FALSE(m.contains(absent, std::strlen(absent))) << absent;
    m.release();
}

}  // namespace
