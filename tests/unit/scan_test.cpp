// The scanner on its own: field texts and statuses for the dialect's awkward cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "field_text.hpp"
#include "../../src/codec/scan.hpp"

namespace {

struct scanned {
    csv::scan_status status;
    std::vector<std::string> fields;
};

std::vector<std::string> texts(const std::string &data, const csv::growable<csv::field_span> &f) {
    return csv_test::field_texts(data.data(), f.data, f.size);
}

scanned scan(const std::string &data, char sep = ',') {
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    csv::scan_status status = csv::scan_record(data.data(), data.size(), sep, state, fields);
    scanned result{status, texts(data, fields)};
    fields.release();
    return result;
}

using S = std::vector<std::string>;
const auto done = csv::scan_status::done;
const auto more = csv::scan_status::need_more;

struct scan_case {
    std::string input;
    csv::scan_status status;
    S fields;
};

TEST(Scan, DialectTable) {
    const std::vector<scan_case> cases = {
        {"a,b,c", done, {"a", "b", "c"}},
        {"a,b,c\n", done, {"a", "b", "c"}},
        {"a,b,\r\n", done, {"a", "b", ""}},
        {"", done, {""}},
        {"\r\n\n", done, {""}},
        {"\"a\",b", done, {"a", "b"}},
        {"\"a\",\n", done, {"a", ""}},
        {"\"a\"\r\n", done, {"a"}},
        {"\"a\"x,b", done, {"ax", "b"}},
        {"\"a\" ,b", done, {"a ", "b"}},
        {"x,\"a\r\"\r\n", done, {"x", "a\r"}},
        {"\"a\"\"\"\"b\"", done, {"a\"\"b"}},
        {"\"\"\"\"", done, {"\""}},
        {"\"\"\"a\"\"\"", done, {"\"a\""}},
        {"a\"\"b", done, {"a\"b"}},
        {"a\"\"\"\"b", done, {"a\"\"b"}},
        {"ab\"c", done, {"ab\"c"}},
        {"a\r,b\n", done, {"a\r", "b"}},
        {std::string("a\0b,c", 5), done, {std::string("a\0b", 3), "c"}},
        {"\"a\nb\",c", done, {"a\nb", "c"}},
        {"\"" + std::string(70, ',') + "\"\"" + std::string(70, 'x') + "\"," + std::string(70, 'y'),
         done, {std::string(70, ',') + "\"" + std::string(70, 'x'), std::string(70, 'y')}},
        {"\"abc", more, {}},
        {"x,\"ab\"\"\n", more, {"x"}},
    };
    // Each case also after leading fields of every length up to a few search steps, so that
    // its bytes fall at every offset of a step and in the text's last, partial step.
    for (const auto &c : cases) {
        for (size_t lead = 0; lead < 70; ++lead) {
            std::string prefix;
            S expected;
            while (prefix.size() < lead) {
                std::string field("abc", std::min<size_t>(3, lead - prefix.size() - 1));
                prefix += field + ",";
                expected.push_back(field);
            }
            expected.insert(expected.end(), c.fields.begin(), c.fields.end());
            scanned got = scan(prefix + c.input);
            EXPECT_EQ(got.status, c.status) << prefix + c.input;
            EXPECT_EQ(got.fields, expected) << prefix + c.input;
        }
    }
}

TEST(Scan, OtherSeparators) {
    EXPECT_EQ(scan("a;\"b;c\";d,e", ';').fields, (S{"a", "b;c", "d,e"}));
    EXPECT_EQ(scan(std::string("a\0b", 3), '\0').fields, (S{"a", "b"}));
    EXPECT_EQ(scan("a\tb\t", '\t').fields, (S{"a", "b", ""}));
}

// A record that ends inside quotes resumes where it stopped once the next line is appended.
TEST(Scan, ResumesAcrossLines) {
    std::string data = "1,\"two\n";
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    ASSERT_EQ(csv::scan_record(data.data(), data.size(), ',', state, fields), more);
    data += "lines\"\" here\n";
    ASSERT_EQ(csv::scan_record(data.data(), data.size(), ',', state, fields), more);
    data += "end\",3\r\n";
    ASSERT_EQ(csv::scan_record(data.data(), data.size(), ',', state, fields), done);
    EXPECT_EQ(texts(data, fields), (S{"1", "two\nlines\" here\nend", "3"}));
    fields.release();
}

}  // namespace
