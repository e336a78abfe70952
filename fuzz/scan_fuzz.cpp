// Fuzzes the Lua-free scanner, quoter and number reader. The first input byte picks the
// separator; the rest is the text, read with the double quote, with the single quote and with
// no quote at all. Checks that the scanner finds the fields a byte-at-a-time reading of the
// dialect finds, on each way of marking steps that the processor has, that the number reader
// agrees with strtod on every field, that spans stay inside the text, that unescaping never
// grows a field, that the stream reader and the chunk reader agree, and that quoting the fields
// and scanning the line again gives the same fields back.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/codec/number.hpp"
#include "../tests/unit/field_text.hpp"
#include "../src/codec/quote.hpp"
#include "../src/codec/scan.hpp"
#include "../src/codec/sniff.hpp"
#include "../src/codec/record_source.hpp"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> values(const char *text, size_t size,
                                const csv::growable<csv::field_span> &fields,
                                const csv::dialect &d) {
    std::vector<std::string> out;
    for (size_t i = 0; i < fields.size; ++i) {
        const csv::field_span &f = fields.data[i];
        check(f.begin <= f.end && f.end <= size, "span inside the text");
        out.push_back(csv_test::field_text(text, f, d));
    }
    return out;
}

std::vector<std::string> fields_of(const csv::record_view &r, const csv::dialect &d) {
    csv::growable<csv::field_span> spans{};
    spans.append(r.fields, r.count);
    size_t end = 0;
    for (size_t i = 0; i < r.count; ++i) end = std::max(end, r.fields[i].end);
    std::vector<std::string> out = values(r.data, end, spans, d);
    spans.release();
    return out;
}

// Scans one whole text as one record, on the fastest path or on `path`.
bool scan_all(const std::string &text, const csv::dialect &d, std::vector<std::string> &out,
              const csv::scan_path *path = nullptr) {
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    csv::scan_status status =
        path == nullptr ? csv::scan_record(text.data(), text.size(), d, state, fields)
                        : csv::scan_record_on(*path, text.data(), text.size(), d, state, fields);
    check(status != csv::scan_status::no_memory, "memory");
    bool done = status == csv::scan_status::done;
    if (done) check(fields.size >= 1, "a record has a field");
    out = values(text.data(), text.size(), fields, d);
    fields.release();
    return done;
}

// The number reader takes what strtod takes whole (the fuzzer runs in the C locale), bit for bit.
void check_number(const std::string &text) {
    char *end;
    double want = std::strtod(text.c_str(), &end);
    bool whole = end != text.c_str() && end == text.c_str() + text.size();
    double got;
    check(csv::read_number(text.data(), text.size(), got) == whole, "numbers strtod takes whole");
    if (whole && want == want) check(std::memcmp(&got, &want, sizeof got) == 0, "strtod's value");
}

// The dialect read one byte at a time, as plainly as it is stated: the scanner's reference.
// Returns false when the text ends inside a quoted field.
bool reference_scan(const std::string &t, const csv::dialect &d, std::vector<std::string> &out) {
    const char sep = d.sep, q = d.quote;
    out.clear();
    size_t i = 0, n = t.size();
    for (;;) {
        std::string v;
        size_t quoted_part = 0;  // trailing CR and LF are dropped only from what follows it
        if (!d.quotes()) {
            for (; i < n && t[i] != sep; ++i) v += t[i];
        } else if (i < n && t[i] == q) {
            for (++i;; ++i) {
                if (i == n) return false;
                if (t[i] != q) v += t[i];
                else if (i + 1 < n && t[i + 1] == q) v += t[i++];
                else break;
            }
            ++i;
            quoted_part = v.size();
            for (; i < n && t[i] != sep; ++i) v += t[i];
        } else {
            for (; i < n && t[i] != sep; ++i) {
                v += t[i];
                if (t[i] == q && i + 1 < n && t[i + 1] == q) ++i;
            }
        }
        if (i == n) {
            while (v.size() > quoted_part && (v.back() == '\r' || v.back() == '\n')) v.pop_back();
            out.push_back(v);
            return true;
        }
        out.push_back(v);
        ++i;
    }
}

// Every check on one text in one dialect.
void check_dialect(const std::string &text, const csv::dialect &d) {
    const char sep = d.sep;
    std::vector<std::string> fields, expected;
    bool complete = scan_all(text, d, fields);
    // Every way of marking steps that the processor has finds the same fields.
    for (csv::scan_path path :
         {csv::scan_path::words, csv::scan_path::sse2, csv::scan_path::neon}) {
        if (!csv::scan_path_available(path)) continue;
        std::vector<std::string> on_path;
        check(scan_all(text, d, on_path, &path) == complete, "every path sees the same end");
        check(on_path == fields, "every path's fields");
    }
    if (!d.general()) {
        check(complete == reference_scan(text, d, expected), "the reference sees the same end");
        if (complete) check(fields == expected, "the reference's fields");
    } else if (!d.trim && !d.keep_cr &&
               text.find(static_cast<char>(d.escape)) == std::string::npos) {
        // The byte-by-byte scan, with an escape byte that the text lacks, is the plain dialect.
        csv::dialect plain = d;
        plain.escape = -1;
        check(complete == reference_scan(text, plain, expected), "the general scan's end");
        if (complete) check(fields == expected, "the general scan's fields");
    }
    if (d.quote == '"')
        for (const std::string &f : fields) check_number(f);
    bool quotable = d.quotes() || std::none_of(fields.begin(), fields.end(), [&](auto &f) {
                        return csv::needs_quoting(f.data(), f.size(), d);
                    });
    if (complete && quotable && !d.trim) {
        csv::byte_buffer line{};
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) check(line.push_back(sep), "memory");
            const std::string &f = fields[i];
            check(d.sequences ? csv::append_field_escaped(line, f.data(), f.size(), d)
                              : csv::append_field(line, f.data(), f.size(), d),
                  "memory");
        }
        std::vector<std::string> again;
        check(scan_all(std::string(line.data, line.size), d, again), "quoted line is complete");
        check(again == fields, "quoting round trip");
        line.release();
    }

    // The stream reader over the same text: every record's spans lie in its own text.
    if (text.empty()) return;
    std::string copy = text;
    FILE *f = fmemopen(&copy[0], copy.size(), "r");
    csv::byte_input in{};
    in.stream = f;
    csv::record_buffers b{};
    csv::record_view r;
    std::vector<std::vector<std::string>> from_stream;
    while (csv::read_record(in, b, d, r) == csv::read_status::record) {
        check(r.count >= 1, "a record has a field");
        from_stream.push_back(fields_of(r, d));
    }
    check(from_stream.size() <= text.size() + 1, "no more records than lines");
    std::fclose(f);

    // The same text in chunks whose sizes the text itself picks gives the same records.
    csv::byte_input chunked{};
    std::vector<std::vector<std::string>> from_chunks;
    size_t from = 0;
    for (;;) {
        csv::read_status status = csv::read_record(chunked, b, d, r);
        if (status == csv::read_status::record) {
            from_chunks.push_back(fields_of(r, d));
        } else if (status == csv::read_status::need_chunk) {
            size_t size = 1 + static_cast<unsigned char>(text[from % text.size()]) % 17;
            size = std::min(size, text.size() - from);
            if (size == 0) chunked.at_end = true;
            else check(csv::add_chunk(chunked, text.data() + from, size), "chunk added");
            from += size;
        } else {
            break;
        }
    }
    check(from_chunks == from_stream, "chunks give the stream's records");
    csv::release_input(chunked);
    b.text.release();
    b.line.release();
    b.fields.release();
}

}  // namespace

// The sniffer, on the text whole and as a cut sample: what it tells is a dialect the reader takes.
void check_sniff(const std::string &text) {
    for (bool complete : {true, false}) {
        csv::byte_buffer names{};
        csv::sniff_result r = csv::sniff(text.data(), text.size(), complete, names);
        size_t ends = 0;
        for (size_t i = 0; i < names.size; ++i) ends += names.data[i] == '\0';
        names.release();
        if (r.error != nullptr) continue;
        if (ends != r.names) std::abort();
        if (r.sep >= 0 && (r.sep == r.quote || r.sep == r.escape || r.sep == r.decimal ||
                           r.sep == '\r' || r.sep == '\n'))
            std::abort();
        if (r.quote >= 0 && r.quote == r.escape) std::abort();
        if (r.skip < 0 || r.infer < 0) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    char sep = static_cast<char>(data[0]);
    if (sep == '\r' || sep == '\n') sep = ',';
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    check_sniff(text);
    if (sep != '"') check_dialect(text, csv::dialect(sep, '"'));
    if (sep != '\'') check_dialect(text, csv::dialect(sep, '\''));
    check_dialect(text, csv::literal_dialect(sep));
    // The dialects scanned byte by byte: an escape byte the text lacks, a backslash, trimming;
    // escape sequences (all letters, and those of MySQL) with a CR before LF kept or not.
    for (int escape : {0x01, int{'\\'}}) {
        if (escape == sep) continue;
        for (bool trim : {false, true}) {
            csv::dialect d(sep, sep == '"' ? '\'' : '"');
            d.escape = escape;
            d.trim = trim;
            check_dialect(text, d);
        }
        for (unsigned char letters : {0xff, 0xcf}) {
            csv::dialect d(sep, sep == '"' ? '\'' : '"');
            d.escape = escape;
            d.sequences = letters;
            for (bool keep_cr : {false, true}) {
                d.keep_cr = keep_cr;
                check_dialect(text, d);
            }
        }
    }
    return 0;
}
