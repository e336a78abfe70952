// The reader thread without Lua: the rows it hands over, their order and outcomes, the column rule
// applied to them, and a stop while it is reading ahead.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../src/codec/reader_thread.hpp"
#include "../../src/platform/platform.hpp"

namespace {

// Each test writes its text to a temporary file, starts a reader thread on it and turns every row
// it takes into one short string, so that a run compares as a list of strings. The settings are
// copied into the work's rules before the thread starts. Each take then fills the reader's values
// and text buffers, and the description is made from them before the next take.
struct settings {
    bool converting = true;
    bool ragged = false;
    bool integers = false;
    std::vector<size_t> text_columns;  // 1-based
    std::vector<std::string> missing;
};

// A row as text: "t:TEXT", "n:NUMBER", "i:INTEGER" and "m" for its values, or the outcome.
std::string describe(const csv::prepared_row &row, const csv::growable<csv::prepared_value> &v,
                     const csv::byte_buffer &text) {
    using csv::row_outcome;
    // Only a plain row goes on to its values. A bad field's column counts from 0, unlike the
    // settings' text columns, so an x in the first column gives "bad 0 x".
    switch (row.outcome) {
        case row_outcome::row: break;
        case row_outcome::bad_field:
            return "bad " + std::to_string(row.bad_column) + " " +
                   std::string(text.data + row.bad_begin, row.bad_len);
        case row_outcome::wrong_width:
            return "width " + std::to_string(row.width) + "/" + std::to_string(row.expected);
        case row_outcome::unclosed: return "unclosed";
        case row_outcome::end: return "end";
        default: return "other";
    }
    std::string out;
    for (size_t i = 0; i < v.size; ++i) {
        const csv::prepared_value &x = v.data[i];
        if (i != 0) out += "|";
        char number[40];
        switch (x.kind()) {
            case csv::value_kind::text:
                out += "t:" + std::string(text.data + x.begin, x.len());
                break;
            case csv::value_kind::number:
                // 17 significant digits tell any two different doubles apart, yet 2.5 still prints
                // as "n:2.5". The longest result, with sign, point and exponent, is 26 characters,
                // so it fits.
                std::snprintf(number, sizeof number, "n:%.17g", x.number);
                out += number;
                break;
            case csv::value_kind::integer: out += "i:" + std::to_string(x.integer); break;
            case csv::value_kind::missing: out += "m"; break;
            case csv::value_kind::absent: out += "-"; break;
        }
    }
    return out;
}

struct reader {
    FILE *file;
    csv::reader_work work{};
    csv::reader_thread *thread;
    csv::growable<csv::prepared_value> values{};
    csv::byte_buffer text{};

    reader(const std::string &data, const settings &s) {
        file = std::tmpfile();
        std::fwrite(data.data(), 1, data.size(), file);
        // Writing left the position at the end of the file, so without this the thread would find
        // no rows.
        std::rewind(file);
        work.input.stream = file;
        work.rules.converting = s.converting;
        work.rules.decimal = '.';
        for (size_t c : s.text_columns) work.rules.text_columns.push_back(c);
        for (const std::string &m : s.missing) work.rules.missing.add(m.data(), m.size());
        work.rules.ragged = s.ragged;
        work.rules.integers = s.integers;
        thread = csv::start_reader_thread(work);
    }
    // Both buffers go to describe by reference, so it sees what take_row put there, in whatever
    // order the arguments are evaluated.
    std::string next() { return describe(csv::take_row(thread, values, text), values, text); }
    ~reader() {
        // The stop comes first because the lines below close the stream and free the rules the
        // thread was started with.
        if (thread != nullptr) csv::stop_reader_thread(thread);
        std::fclose(file);
        work.rules.text_columns.release();
        work.rules.missing.release();
        values.release();
        text.release();
    }
};

// Windows builds make no reader thread, nor do machines of fewer than three processors:
// start_reader_thread gives none there.
#ifdef _WIN32
#define SKIP_WITHOUT_THREADS() GTEST_SKIP() << "no reader thread on Windows"
#else
// GTEST_SKIP returns from the function it stands in, so this is a macro for use in the test body,
// ahead of any reader.
#define SKIP_WITHOUT_THREADS()                                                          \
    if (csv::platform::processor_count() < 3) GTEST_SKIP() << "fewer than 3 processors"
#endif

TEST(ReaderThread, HandsOverEveryRowInOrder) {
    SKIP_WITHOUT_THREADS();
    settings plain, text_second, na, ragged, integers, as_text;
    text_second.text_columns = {2};
    na.missing = {"NA"};
    ragged.ragged = true;
    integers.integers = true;
    as_text.converting = false;
    struct {
        std::string data;
        settings s;
        std::vector<std::string> want;
    } cases[] = {
        {"1,a\n2.5,b\n", plain, {"n:1|t:a", "n:2.5|t:b", "end"}},
        {"1,2\n3\n4,5\n", plain, {"n:1|n:2", "width 1/2", "n:4|n:5", "end"}},
        {"1\nx\n3\n", plain, {"n:1", "bad 0 x", "n:3", "end"}},
        {"a\n1\n", plain, {"t:a", "t:1", "end"}},
        {"NA\n1\nNA\nx\n", na, {"m", "n:1", "m", "bad 0 x", "end"}},
        {"1,01234\n2,5\n", text_second, {"n:1|t:01234", "n:2|t:5", "end"}},
        {"1\n1,2\n", ragged, {"n:1", "n:1|n:2", "end"}},
        {"7,2.5\n", integers, {"i:7|n:2.5", "end"}},
        {"\"a\"\"b\",\"c\nd\"\n", as_text, {"t:a\"b|t:c\nd", "end"}},
        {"1\n\"x\n", plain, {"n:1", "unclosed", "end", "end"}},
        {"", plain, {"end", "end"}},
    };
    // In the cases above, a column's first value that is not missing settles its kind: after 1, an
    // x is bad, but after a, a 1 is text. Neither a bad field nor a wrong width ends the reading.
    for (const auto &c : cases) {
        reader r(c.data, c.s);
        ASSERT_NE(r.thread, nullptr);
        std::vector<std::string> got;
        // The expected list sets the number of takes, so a second "end" in it checks that the end
        // repeats.
        for (size_t i = 0; i < c.want.size(); ++i) got.push_back(r.next());
        EXPECT_EQ(got, c.want) << c.data;
    }
}

TEST(ReaderThread, ManyBatchesAndAStopWhileReadingAhead) {
    SKIP_WITHOUT_THREADS();
    std::string data;
    for (int i = 0; i < 20000; ++i) data += std::to_string(i) + ",x" + std::to_string(i) + "\n";
    {
        reader r(data, settings{});
        // Row i carries i in both fields, so a lost, repeated or swapped row shows at once.
        for (int i = 0; i < 20000; ++i)
            ASSERT_EQ(r.next(), "n:" + std::to_string(i) + "|t:x" + std::to_string(i));
        EXPECT_EQ(r.next(), "end");
    }
    reader early(data, settings{});
    EXPECT_EQ(early.next(), "n:0|t:x0");
    // The destructor stops the worker with every batch full.
}

}  // namespace
