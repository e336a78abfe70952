// Fuzzes cutting a text into byte ranges. The first input byte picks the separator and the
// dialect's options, the rest is the text. For every count of ranges from 1 to 8, the places
// find_record_starts gives are cut points where the whole text's reading has a record start (or
// a comment line, or the end), none of its record starts lies between a target and the place
// found, and the ranges read one after the other (each from its place, to the next) give the
// whole reading's records, statuses and positions, in order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../src/codec/record_source.hpp"
#include "../src/codec/record_starts.hpp"
#include "../tests/unit/field_text.hpp"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct reading {
    csv::read_status status;
    csv::record_position position;
    std::vector<std::string> fields;

    bool operator==(const reading &o) const {
        return status == o.status && position.first_line == o.position.first_line &&
               position.last_line == o.position.last_line && position.offset == o.position.offset &&
               fields == o.fields;
    }
};

std::ptrdiff_t read_text(void *context, uint64_t offset, char *into, size_t n) noexcept {
    const std::string &text = *static_cast<const std::string *>(context);
    if (offset >= text.size()) return 0;
    size_t k = text.size() - offset < n ? text.size() - offset : n;
    std::memcpy(into, text.data() + offset, k);
    return static_cast<std::ptrdiff_t>(k);
}

// Reads text[from, ...) as the input's part from `start` on, up to `stop_at`, in chunks the
// text picks; every read until the end (or an error that ends the input) is recorded.
std::vector<reading> read_part(const std::string &text, const csv::dialect &d, char line_end,
                               csv::record_start start, uint64_t stop_at) {
    csv::byte_input in{};
    in.line_end = line_end;
    in.offset = start.offset;
    in.lines = start.lines;
    in.started = start.offset != 0;
    in.stop_at = stop_at;
    csv::record_buffers b{};
    std::vector<reading> out;
    size_t from = static_cast<size_t>(start.offset);
    for (;;) {
        csv::record_view r;
        csv::read_status status = csv::read_record(in, b, d, r);
        if (status == csv::read_status::need_chunk) {
            size_t size = 1 + static_cast<unsigned char>(text[from % text.size()]) % 23;
            if (size > text.size() - from) size = text.size() - from;
            if (size == 0) csv::end_input(in);
            else check(csv::add_chunk(in, text.data() + from, size), "chunk added");
            from += size;
            continue;
        }
        reading got{status, in.position, {}};
        if (status == csv::read_status::record) {
            for (size_t i = 0; i < r.count; ++i)
                got.fields.push_back(csv_test::field_text(r.data, r.fields[i], d));
        }
        out.push_back(got);
        if (status != csv::read_status::record && status != csv::read_status::too_long) break;
    }
    csv::release_input(in);
    csv::release_buffers(b);
    return out;
}

void check_ranges(const std::string &text, const csv::dialect &d, char line_end, size_t block) {
    std::vector<reading> whole = read_part(text, d, line_end, {0, 0}, UINT64_MAX);
    csv::offset_reader in{const_cast<std::string *>(&text), read_text};
    csv::record_start_options o;
    o.line_end = line_end;
    o.utf8_mark = true;
    o.block = block;
    const uint64_t size = text.size();
    for (unsigned n = 1; n <= 8; ++n) {
        std::vector<uint64_t> targets;
        for (unsigned k = 1; k < n; ++k) targets.push_back(size * k / n);
        std::vector<csv::record_start> starts(targets.size());
        int error = 0;
        check(csv::find_record_starts(in, size, d, o, {0, 0}, targets.data(), targets.size(),
                                      starts.data(), error) == csv::starts_status::found,
              "places found");
        for (size_t k = 0; k < targets.size(); ++k) {
            check(starts[k].offset >= targets[k], "a place at or after its target");
            for (const reading &r : whole) {
                if (r.status != csv::read_status::record) continue;
                check(!(r.position.offset >= targets[k] && r.position.offset < starts[k].offset),
                      "no record starts between a target and its place");
            }
        }
        std::vector<csv::record_start> cuts{{0, 0}};
        cuts.insert(cuts.end(), starts.begin(), starts.end());
        std::vector<reading> joined;
        for (size_t k = 0; k < cuts.size(); ++k) {
            const uint64_t stop = k + 1 < cuts.size() ? cuts[k + 1].offset : UINT64_MAX;
            if (stop <= cuts[k].offset) continue;  // an empty range
            std::vector<reading> part = read_part(text, d, line_end, cuts[k], stop);
            // A part's own end is no end of the whole, unless it is the last.
            if (k + 1 < cuts.size() && part.back().status == csv::read_status::end) part.pop_back();
            const bool fatal = !part.empty() && part.back().status != csv::read_status::record &&
                               part.back().status != csv::read_status::too_long &&
                               part.back().status != csv::read_status::end;
            joined.insert(joined.end(), part.begin(), part.end());
            if (fatal) break;  // an error that ends the input ends the whole reading there too
        }
        if (!(joined == whole)) {
            std::fprintf(stderr, "%u ranges:\n", n);
            for (const auto *side : {&whole, &joined}) {
                for (const reading &r : *side)
                    std::fprintf(stderr, "  status %d lines %lld-%lld at %llu, %zu fields\n",
                                 static_cast<int>(r.status),
                                 static_cast<long long>(r.position.first_line),
                                 static_cast<long long>(r.position.last_line),
                                 static_cast<unsigned long long>(r.position.offset),
                                 r.fields.size());
                std::fprintf(stderr, "  --\n");
            }
        }
        check(joined == whole, "the ranges give the whole text's records");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t pick = data[1];
    char sep = static_cast<char>(data[0]);
    if (sep == '\r' || sep == '\n') sep = ',';
    std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    if (text.empty()) return 0;
    const char quote = sep == '"' ? '\'' : '"';
    csv::dialect d = (pick & 3) == 3 ? csv::literal_dialect(sep) : csv::dialect(sep, quote);
    if (pick & 4) d.escape = sep == '\\' ? 0x01 : '\\';
    if (pick & 8) d.trim = true;
    if (pick & 16) d.keep_cr = true;
    if ((pick & 32) && sep != '#' && d.escape != '#' && quote != '#') d.comment = '#';
    if (d.escape >= 0 && (pick & 64)) d.sequences = 0xff;
    const char line_end = pick & 128 ? '\r' : '\n';
    if (line_end == '\r') d.keep_cr = false;
    // Small blocks, so that quotes, escapes and line ends fall on their edges; blocks of a few
    // search steps; and one block for the whole text.
    const unsigned mix = data[0] ^ data[1];
    const size_t block = mix % 3 == 0 ? 1 + mix % 13 : mix % 3 == 1 ? 16 + mix % 67 : 1u << 20;
    check_ranges(text, d, line_end, block);
    return 0;
}
