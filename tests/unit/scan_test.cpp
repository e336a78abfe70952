// The scanner on its own: field texts and statuses for the dialect's awkward cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "field_text.hpp"
#include "../../src/codec/scan.hpp"

namespace {

// Status and field texts of one scan, held as plain strings so that a comparison needs neither the
// span buffer nor the scanned text any more.
struct scanned {
    csv::scan_status status;
    std::vector<std::string> fields;
};

// The spans mean nothing without the bytes they were scanned from, so `data` must be the same text
// the scanner read. `quote` must be the dialect's too, since the text of a field depends on it:
// "a""b" reads as a"b only when the double quote is the quote.
std::vector<std::string> texts(const std::string &data, const csv::growable<csv::field_span> &f,
                               char quote = '"') {
    std::vector<std::string> out;
    for (size_t i = 0; i < f.size; ++i)
        out.push_back(csv_test::field_text(data.data(), f.data[i], quote));
    return out;
}

// Every way of marking a step that this processor has.
std::vector<csv::scan_path> paths() {
    std::vector<csv::scan_path> out;
    for (auto p : {csv::scan_path::words, csv::scan_path::sse2, csv::scan_path::neon})
        if (csv::scan_path_available(p)) out.push_back(p);
    return out;
}

scanned scan_on(csv::scan_path path, const std::string &data, csv::dialect d) {
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    csv::scan_status status =
        csv::scan_record_on(path, data.data(), data.size(), d, state, fields);
    scanned result{status, texts(data, fields, d.quote)};
    fields.release();
    return result;
}

// Runs a single scan from a zeroed state, so only the first record of `data` is read. A bare
// separator such as ';' also works as `d`, because it converts to a dialect.
scanned scan(const std::string &data, csv::dialect d = csv::dialect()) {
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    csv::scan_status status = csv::scan_record(data.data(), data.size(), d, state, fields);
    // The texts are copied out here, before the release below takes the spans away.
    scanned result{status, texts(data, fields, d.quote)};
    fields.release();
    return result;
}

using S = std::vector<std::string>;
const auto done = csv::scan_status::done;
const auto more = csv::scan_status::need_more;

struct scan_case {
    std::string input;
    csv::scan_status status;
    // The fields finished when the scan returned. After need_more the field still open is not
    // among them: x,"ab"" and a newline gives only x.
    S fields;
};

const std::vector<scan_case> &dialect_cases() {
    static const std::vector<scan_case> cases = {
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
        {"\"" + std::string(300, 'x') + "\"\"\"," + std::string(300, 'y') + ",z", done,
         {std::string(300, 'x') + "\"", std::string(300, 'y'), "z"}},
        {"\"abc", more, {}},
        {"x,\"ab\"\"\n", more, {"x"}},
    };
    return cases;
}

// Each case on every path, also after leading fields of every length up to a few search steps,
// so that its bytes fall at every offset of a step and in the text's last, partial step.
void check_at_every_offset(const scan_case &c, csv::dialect d) {
    for (size_t lead = 0; lead < 70; ++lead) {
        std::string prefix;
        S expected;
        while (prefix.size() < lead) {
            std::string field("abc", std::min<size_t>(3, lead - prefix.size() - 1));
            prefix += field + d.sep;
            expected.push_back(field);
        }
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        for (csv::scan_path path : paths()) {
            scanned got = scan_on(path, prefix + c.input, d);
            const int p = static_cast<int>(path);
            EXPECT_EQ(got.status, c.status) << "path " << p << ": " << prefix + c.input;
            EXPECT_EQ(got.fields, expected) << "path " << p << ": " << prefix + c.input;
        }
    }
}

TEST(Scan, DialectTable) {
    for (const auto &c : dialect_cases()) check_at_every_offset(c, csv::dialect());
}

// The same table with single quotes for double quotes, read with the single quote.
TEST(Scan, AnotherQuote) {
    // The table has no single quotes of its own, so the exchange cannot turn a literal byte into a
    // quote.
    auto swap = [](std::string s) {
        std::replace(s.begin(), s.end(), '"', '\'');
        return s;
    };
    for (const auto &c : dialect_cases()) {
        scan_case swapped{swap(c.input), c.status, {}};
        for (const auto &f : c.fields) swapped.fields.push_back(swap(f));
        check_at_every_offset(swapped, csv::dialect(',', '\''));
    }
    // The double quote is now an ordinary byte, so the comma between the first pair splits the
    // field, while the one between single quotes does not.
    EXPECT_EQ(scan("\"a,b\",'c,d'", csv::dialect(',', '\'')).fields, (S{"\"a", "b\"", "c,d"}));
}

// Without quotes every byte is literal and every separator ends a field.
TEST(Scan, WithoutQuotes) {
    // An opening quote that never closes gives done here, where the same input gives need_more in
    // the quoted dialect.
    const std::vector<scan_case> cases = {
        {"a\tb\tc", done, {"a", "b", "c"}},
        {"\"a\tb\"\tc\r\n", done, {"\"a", "b\"", "c"}},
        {"\"abc", done, {"\"abc"}},
        {"a\"\"b\t\"\"", done, {"a\"\"b", "\"\""}},
        {"\t\t", done, {"", "", ""}},
        {"'x'\t", done, {"'x'", ""}},
    };
    for (const auto &c : cases) check_at_every_offset(c, csv::literal_dialect('\t'));
}

TEST(Scan, OtherSeparators) {
    EXPECT_EQ(scan("a;\"b;c\";d,e", ';').fields, (S{"a", "b;c", "d,e"}));
    // The zero byte is a separator like others, so the length 3 has to be given for the string to
    // reach past it.
    EXPECT_EQ(scan(std::string("a\0b", 3), '\0').fields, (S{"a", "b"}));
    EXPECT_EQ(scan("a\tb\t", '\t').fields, (S{"a", "b", ""}));
}

// A record that ends inside quotes resumes where it stopped once the next line is appended.
// Each path on its own and the paths taking turns: the state does not depend on the step.
TEST(Scan, ResumesAcrossLines) {
    const std::vector<csv::scan_path> all = paths();
    const std::string lines[] = {"1,\"two\n", "lines\"\" here and far more than one step\n",
                                 "end\",3\r\n"};
    for (size_t first = 0; first < all.size(); ++first) {
        for (size_t turn : {size_t{0}, size_t{1}}) {
            std::string data;
            csv::growable<csv::field_span> fields{};
            csv::scan_state state{};
            for (size_t i = 0; i < 3; ++i) {
                data += lines[i];
                csv::scan_path path = all[(first + turn * i) % all.size()];
                ASSERT_EQ(csv::scan_record_on(path, data.data(), data.size(), ',', state, fields),
                          i < 2 ? more : done);
            }
            EXPECT_EQ(texts(data, fields),
                      (S{"1", "two\nlines\" here and far more than one step\nend", "3"}));
            fields.release();
        }
    }
}

}  // namespace
