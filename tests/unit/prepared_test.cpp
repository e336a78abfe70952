// A record's values prepared without Lua: with their texts in the text buffer (the reader
// thread's form), and grouped by kind with their texts read where they stand (compiled Lua's).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../src/codec/prepared.hpp"

namespace {

struct prepared {
    csv::prepared_result result;
    std::vector<std::string> values;  // "n:1.5", "t:abc", "m", "a"
    std::vector<uint32_t> numbers, texts;
    bool mixed;
};

// Prepares the one record in `line` (converting, every column numeric until a text comes) and
// describes each value; with `grouped`, also the groups, checking every text reached from the
// record's start as a value's offset says.
prepared prepare(const std::string &line, bool grouped, std::vector<size_t> chosen = {},
                 bool ragged = false) {
    csv::dialect d(',', '"');
    csv::scan_state state{};
    csv::growable<csv::field_span> fields{};
    EXPECT_EQ(csv::scan_record(line.data(), line.size(), d, state, fields), csv::scan_status::done);
    csv::row_rules rules{};
    rules.converting = true;
    rules.ragged = ragged;
    rules.decimal = '.';
    for (size_t c : chosen) rules.chosen.push_back(c);
    EXPECT_EQ(csv::check_width(rules, fields.size, SIZE_MAX), csv::width_check::fits);
    if (!rules.missing.add("NA", 2)) ADD_FAILURE();
    csv::growable<csv::prepared_value> values{};
    csv::byte_buffer text{};
    csv::growable<uint32_t> order{};
    csv::kind_groups groups{&order, 0, 0, false};
    prepared p;
    csv::record_view record{line.data(), fields.data, fields.size};
    p.result = csv::prepare_values(record, rules, d, values, text, grouped ? &groups : nullptr);
    const uintptr_t origin = reinterpret_cast<uintptr_t>(grouped ? line.data() : text.data);
    for (size_t i = 0; i < values.size; ++i) {
        const csv::prepared_value &v = values.data[i];
        switch (v.kind()) {
            case csv::value_kind::number:
                p.values.push_back("n:" + std::to_string(v.number));
                break;
            case csv::value_kind::text:
                p.values.push_back("t:" + std::string(reinterpret_cast<const char *>(
                                                          origin + v.begin),
                                                      v.len()));
                break;
            case csv::value_kind::missing: p.values.push_back("m"); break;
            case csv::value_kind::absent: p.values.push_back("a"); break;
            default: p.values.push_back("?");
        }
    }
    if (grouped && p.result.status == csv::prepared_result::done) {
        p.numbers.assign(order.data, order.data + groups.numbers);
        p.texts.assign(order.data + values.size - groups.texts, order.data + values.size);
        p.mixed = groups.mixed;
    }
    values.release();
    text.release();
    order.release();
    fields.release();
    rules.release();
    return p;
}

TEST(PreparedValues, AreTheSameWithAndWithoutGroups) {
    const char *lines[] = {"1,2.5,x", "\"a \"\"q\"\"\",7,", "NA,\"3\",-0.25", "x"};
    for (const char *line : lines) {
        prepared plain = prepare(line, false), grouped = prepare(line, true);
        EXPECT_EQ(plain.values, grouped.values) << line;
    }
}

TEST(PreparedValues, GroupNumbersFirstAndTextsLast) {
    prepared p = prepare("1,x,2.5,\"y,z\",3", true);
    ASSERT_EQ(p.result.status, csv::prepared_result::done);
    EXPECT_EQ(p.values, (std::vector<std::string>{"n:1.000000", "t:x", "n:2.500000", "t:y,z",
                                                  "n:3.000000"}));
    EXPECT_EQ(p.numbers, (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(p.texts, (std::vector<uint32_t>{3, 1}));  // filled from the back
    EXPECT_FALSE(p.mixed);
    EXPECT_TRUE(prepare("1,NA,x", true).mixed);  // a missing value: no complete groups
}

TEST(PreparedValues, ChosenColumnsTwiceAndPastAShortRow) {
    prepared p = prepare("\"ab\"\"c\",2", true, {0, 0, 3}, true);
    ASSERT_EQ(p.result.status, csv::prepared_result::done);
    EXPECT_EQ(p.values, (std::vector<std::string>{"t:ab\"c", "t:ab\"c", "a"}));
    EXPECT_TRUE(p.mixed);
}

}  // namespace
