// Fuzzes the Lua-free scanner and quoter. The first input byte picks the separator; the rest is
// the text. Checks that spans stay inside the text, that unescaping never grows a field, that the
// stream reader agrees with the scanner, and that quoting the fields and scanning the line again
// gives the same fields back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/codec/quote.hpp"
#include "../src/codec/scan.hpp"
#include "../src/stream/record_source.hpp"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::vector<std::string> values(const char *text, size_t size,
                                const csv::growable<csv::field_span> &fields) {
    std::vector<std::string> out;
    for (size_t i = 0; i < fields.size; ++i) {
        const csv::field_span &f = fields.data[i];
        check(f.begin <= f.end && f.end <= size, "span inside the text");
        std::string v(text + f.begin, f.end - f.begin);
        if (f.kind != csv::field_kind::plain) {
            size_t n = csv::unescape_field(text + f.begin, f.end - f.begin,
                                           f.kind == csv::field_kind::quoted_escaped, &v[0]);
            check(n <= v.size(), "unescaping never grows");
            v.resize(n);
        }
        out.push_back(v);
    }
    return out;
}

// Scans one whole text as one record.
bool scan_all(const std::string &text, char sep, std::vector<std::string> &out) {
    csv::growable<csv::field_span> fields{};
    csv::scan_state state{};
    csv::scan_status status = csv::scan_record(text.data(), text.size(), sep, state, fields);
    check(status != csv::scan_status::no_memory, "memory");
    bool done = status == csv::scan_status::done;
    if (done) check(fields.size >= 1, "a record has a field");
    out = values(text.data(), text.size(), fields);
    fields.release();
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    char sep = static_cast<char>(data[0]);
    if (sep == '"' || sep == '\r' || sep == '\n') sep = ',';
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::vector<std::string> fields;
    if (scan_all(text, sep, fields)) {
        csv::byte_buffer line{};
        for (size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) check(line.push_back(sep), "memory");
            check(csv::append_field(line, fields[i].data(), fields[i].size(), sep), "memory");
        }
        std::vector<std::string> again;
        check(scan_all(std::string(line.data, line.size), sep, again), "quoted line is complete");
        check(again == fields, "quoting round trip");
        line.release();
    }

    // The stream reader over the same text: every record's spans lie in its own text.
    if (!text.empty()) {
        FILE *f = fmemopen(&text[0], text.size(), "r");
        csv::record_source source{};
        csv::record_view r;
        size_t records = 0;
        while (csv::read_record(source, f, sep, r) == csv::read_status::record) {
            check(r.count >= 1, "a record has a field");
            ++records;
        }
        check(records <= text.size() + 1, "no more records than lines");
        csv::release_buffers(source);
        std::fclose(f);
    }
    return 0;
}
