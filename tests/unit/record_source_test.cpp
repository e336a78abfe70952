// Records from a stream and from chunks: multi-line fields, byte-order marks, the end of input,
// a source that delivers one byte per read, and chunks cut at every offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "field_text.hpp"
#include "../../src/codec/record_source.hpp"

namespace {

using rows = std::vector<std::vector<std::string>>;

struct outcome {
    rows records;
    csv::read_status last;
};

std::vector<std::string> fields_of(const csv::record_view &r) {
    return csv_test::field_texts(r.data, r.fields, r.count);
}

outcome read_all(FILE *f, char sep = ',') {
    csv::byte_input in{};
    in.stream = f;
    csv::record_buffers b{};
    outcome out{};
    csv::record_view r;
    while ((out.last = csv::read_record(in, b, sep, r)) == csv::read_status::record)
        out.records.push_back(fields_of(r));
    b.text.release(); b.line.release(); b.fields.release();
    std::fclose(f);
    return out;
}

// The text handed in as chunks, cut at `cuts`; with `moving`, open lines go into the record as
// they come (as the reader thread reads).
outcome read_chunks(const std::string &text, const std::vector<size_t> &cuts, bool moving = false) {
    csv::byte_input in{};
    in.moves_open_lines = moving;
    csv::record_buffers b{};
    outcome out{};
    csv::record_view r;
    size_t next = 0, from = 0;
    for (;;) {
        out.last = csv::read_record(in, b, ',', r);
        if (out.last == csv::read_status::record) {
            out.records.push_back(fields_of(r));
        } else if (out.last == csv::read_status::need_chunk) {
            size_t to = next < cuts.size() ? cuts[next++] : text.size();
            if (from == text.size()) in.at_end = true;
            else EXPECT_TRUE(csv::add_chunk(in, text.data() + from, to - from));
            from = to;
        } else {
            break;
        }
    }
    b.text.release(); b.line.release(); b.fields.release();
    csv::release_input(in);
    return out;
}

// The text as a file.
outcome read_memory(const std::string &text) {
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return read_all(f);
}

#ifdef __GLIBC__
// A FILE whose every read returns at most one byte, as a slow pipe may.
struct trickle {
    std::string data;
    size_t pos;
};

ssize_t trickle_read(void *cookie, char *buf, size_t size) {
    auto *t = static_cast<trickle *>(cookie);
    if (size == 0 || t->pos == t->data.size()) return 0;
    buf[0] = t->data[t->pos++];
    return 1;
}

outcome read_trickle(const std::string &text) {
    trickle t{text, 0};
    cookie_io_functions_t io{trickle_read, nullptr, nullptr, nullptr};
    return read_all(fopencookie(&t, "r", io));
}
#else
// Without glibc's fopencookie there is no slow pipe to make: the text is read as a file.
outcome read_trickle(const std::string &text) { return read_memory(text); }
#endif

TEST(RecordSource, ReadsRecordsAcrossLines) {
    const std::string text =
        "\xEF\xBB\xBFid,note\r\n"
        "1,\"three\nline\r\nfield\"\n"
        "2,\"\"\"quoted\"\"\"\n"
        "\n"
        "3,last";
    const rows want = {{"id", "note"},
                       {"1", "three\nline\r\nfield"},
                       {"2", "\"quoted\""},
                       {""},
                       {"3", "last"}};
    for (const outcome &got : {read_memory(text), read_trickle(text), read_chunks(text, {})}) {
        EXPECT_EQ(got.records, want);
        EXPECT_EQ(got.last, csv::read_status::end);
    }
}

TEST(RecordSource, EndsOfInput) {
    EXPECT_EQ(read_memory("").last, csv::read_status::end);
    EXPECT_TRUE(read_memory("\xEF\xBB\xBF").records.empty());
    EXPECT_EQ(read_memory("\xEF\xBB\xBF").last, csv::read_status::end);
    outcome unclosed = read_memory("a,b\nc,\"open\nstill open\n");
    EXPECT_EQ(unclosed.records, (rows{{"a", "b"}}));
    EXPECT_EQ(unclosed.last, csv::read_status::unclosed);
    // The mark is dropped only at the very start.
    EXPECT_EQ(read_memory("a\n\xEF\xBB\xBF" "b\n").records, (rows{{"a"}, {"\xEF\xBB\xBF" "b"}}));
}

// Whatever the line lengths, a trickling source gives the records a whole buffer gives.
TEST(RecordSource, TrickleMatchesWholeReads) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += std::string(static_cast<size_t>(i * 7 % 300), 'x') + ",\"q" +
                std::string(static_cast<size_t>(i % 5), '\n') + "\"\"\"," + std::to_string(i) +
                (i % 3 ? "\r\n" : "\n");
    }
    outcome whole = read_memory(text);
    EXPECT_EQ(whole.records.size(), 200u);
    EXPECT_EQ(read_trickle(text).records, whole.records);
}

// Chunks cut anywhere (inside a field, a quoted line break, a CR LF pair or the byte-order mark)
// give the records of the whole text, and so do one-byte chunks.
TEST(RecordSource, ChunksCutAnywhere) {
    const std::string text = "\xEF\xBB\xBF" "a,\"b\r\nc\"\r\n\"\"\"x\",y\n\n1,2";
    outcome whole = read_memory(text);
    ASSERT_EQ(whole.records.size(), 4u);
    std::vector<size_t> every;
    for (size_t i = 1; i < text.size(); ++i) every.push_back(i);
    for (bool moving : {false, true}) {
        for (size_t cut = 0; cut <= text.size(); ++cut) {
            outcome got = read_chunks(text, {cut}, moving);
            EXPECT_EQ(got.records, whole.records) << "cut at " << cut << (moving ? ", moving" : "");
            EXPECT_EQ(got.last, csv::read_status::end);
        }
        EXPECT_EQ(read_chunks(text, every, moving).records, whole.records);
        EXPECT_EQ(read_chunks("a,\"open\n", {3}, moving).last, csv::read_status::unclosed);
        EXPECT_EQ(read_chunks("a\nb", {1, 3}, moving).records, (rows{{"a"}, {"b"}}));
    }
}

// With max_record, a line far longer than the limit is passed over as it is read, on a stream
// and in chunks: the records around it are read as without the bound, and no buffer holds more
// than about the limit (and a chunk).
TEST(RecordSource, MaxRecordBoundsWhatIsHeld) {
    const size_t limit = 1000, chunk = 65536;
    const std::string text = "0,a\n1,\"stray\n2," + std::string(size_t{1} << 22, 'z') + "\n3,ok\n";
    const std::vector<std::string> want = {"0,a", "too long", "too long", "3,ok"};
    auto run = [&](FILE *stream, bool moving) {
        csv::byte_input in{};
        in.stream = stream;
        in.moves_open_lines = moving;
        in.max_record = limit;
        csv::record_buffers b{};
        csv::record_view r;
        std::vector<std::string> got;
        size_t from = 0, held = 0;
        for (;;) {
            csv::read_status status = csv::read_record(in, b, ',', r);
            held = std::max(held, b.text.capacity + b.line.capacity + in.pending.capacity +
                                      in.raw.capacity);
            if (status == csv::read_status::need_chunk) {
                size_t n = std::min(chunk, text.size() - from);
                if (n == 0) csv::end_input(in);
                else EXPECT_TRUE(csv::add_chunk(in, text.data() + from, n));
                from += n;
                continue;
            }
            if (status == csv::read_status::too_long) {
                got.push_back("too long");
                continue;
            }
            if (status != csv::read_status::record) break;
            std::vector<std::string> f = fields_of(r);
            got.push_back(f.size() == 2 ? f[0] + "," + f[1] : "?");
        }
        EXPECT_EQ(got, want) << (stream ? "stream" : moving ? "chunks, moving" : "chunks");
        EXPECT_LT(held, 4 * chunk) << (stream ? "stream" : moving ? "chunks, moving" : "chunks");
        EXPECT_EQ(in.offset, text.size());
        b.text.release(); b.line.release(); b.fields.release();
        csv::release_input(in);
        in.raw.release();
    };
    FILE *f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    run(f, false);
    std::fclose(f);
    run(nullptr, false);
    run(nullptr, true);
}

}  // namespace
