#include "sniff.hpp"

#include <map>
#include <new>
#include <string>
#include <vector>

#include "cell_type.hpp"
#include "dialect.hpp"
#include "number.hpp"
#include "scan.hpp"

namespace csv {

namespace {

// The sample as UTF-8 text, cut into lines.
struct text_sample {
    std::string text;
    std::vector<size_t> line_ends;  // one past each line's LF (or the text's end)
    size_t first_line = 0;          // lines before the table's: an Excel "sep=" line
    int declared_sep = -1;          // the separator that line names

    size_t line_begin(size_t i) const { return i == 0 ? 0 : line_ends[i - 1]; }
};

struct cell {
    size_t begin, len;  // its text in the reading's `texts`
    cell_kind kind;
    bool quoted;
};

struct record {
    size_t first_line;
    size_t first_cell, width;
    bool hashed;  // its line starts with '#': a comment, a header or data, decided later
};

// The sample split by one dialect.
struct reading {
    dialect format;
    std::vector<record> records;
    std::vector<cell> cells;
    std::string texts;
    size_t broken_quotes = 0;  // quoted fields with bytes after their closing quote
};

// The fields of a record, as reading() leaves them to classify.
struct span_list {
    growable<field_span> g{};
    ~span_list() { g.release(); }
};

// Makes `len` bytes of `from` UTF-8 text; false at input that is not valid in it (a character cut
// by the end of an incomplete sample is not).
bool decode_text(const char *data, size_t len, encoding from, bool complete, std::string &text) {
    decoder d{};
    d.from = from;
    byte_buffer out{};
    decode(d, data, len, out);
    if (complete) finish_decoding(d);
    try {
        text.assign(out.data != nullptr ? out.data : "", out.size);
    } catch (...) {
        out.release();
        throw;
    }
    out.release();
    return !d.failed;
}

// The sample's encoding: told when it is not UTF-8 (with or without its mark) or ASCII. For
// UTF-8, `text` is the sample, checked.
encoding find_sample_encoding(const unsigned char *p, size_t n, bool complete, bool &told,
                              std::string &text) {
    told = true;
    if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
        return encoding::utf16;
    // UTF-16 without a mark: text that is mostly ASCII has a zero in every other byte.
    size_t units = (n < 4096 ? n : 4096) / 2, even_zeros = 0, odd_zeros = 0;
    for (size_t i = 0; i < units; ++i) {
        even_zeros += p[2 * i] == 0;
        odd_zeros += p[2 * i + 1] == 0;
    }
    if (units >= 2 && odd_zeros * 5 >= units * 2 && even_zeros * 20 <= units)
        return encoding::utf16le;
    if (units >= 2 && even_zeros * 5 >= units * 2 && odd_zeros * 20 <= units)
        return encoding::utf16be;
    told = false;
    if (decode_text(reinterpret_cast<const char *>(p), n, encoding::utf8, complete, text))
        return encoding::bytes;
    told = true;
    // Windows-1252 when its printable bytes at 0x80 to 0x9F are there; Latin-1 when it has bytes
    // that Windows-1252 lacks, or none of them at all (it reads any byte).
    bool c1_printable = false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return encoding::latin1;
        if (c >= 0x80 && c <= 0x9F) c1_printable = true;
    }
    return c1_printable ? encoding::windows1252 : encoding::latin1;
}


// Why the text is no CSV at all, or null.
const char *refuse_text(const std::string &text) {
    size_t controls = 0;
    bool printable = false;
    for (unsigned char c : text) {
        if (c == 0) return "binary data";
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') ++controls;
        if (c > ' ') printable = true;
    }
    if (!printable) return "empty file";
    return controls * 100 > text.size() ? "binary data" : nullptr;
}

// Cuts the sample into lines, at LF, or at CR when there is no LF and a CR ends a line before the
// sample's last; returns whether lines end in CR alone.
bool cut_lines(text_sample &s, bool complete) {
    const std::string &t = s.text;
    size_t first_cr = t.find('\r');
    const char line_end = t.find('\n') == std::string::npos && first_cr != std::string::npos &&
                             first_cr + 1 < t.size()
                         ? '\r'
                         : '\n';
    for (size_t from = 0; from < t.size();) {
        size_t lf = t.find(line_end, from);
        if (lf == std::string::npos) {
            // The last line, unless the sample's end cut it (and there are whole ones).
            if (complete || s.line_ends.empty()) s.line_ends.push_back(t.size());
            break;
        }
        s.line_ends.push_back(lf + 1);
        from = lf + 1;
    }
    // An Excel "sep=X" line names the separator.
    size_t end = s.line_ends.empty() ? 0 : s.line_ends[0];
    std::string first = t.substr(0, end);
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r')) first.pop_back();
    if (first.size() == 5 && first.compare(0, 4, "sep=") == 0) {
        s.declared_sep = static_cast<unsigned char>(first[4]);
        s.first_line = 1;
    }
    return line_end == '\r';
}

bool was_quoted(const char *data, const field_span &f, const dialect &d) {
    if (!d.quotes()) return false;
    if (f.kind == field_kind::with_escapes) return f.end > f.begin && data[f.begin] == d.quote;
    return f.begin > 0 && data[f.begin - 1] == d.quote;
}

// Whether a field that starts with the quote goes on past its closing quote: what a separator
// that cuts quoted fields makes of them.
bool goes_on_after_quote(const char *data, const field_span &f, const dialect &d) {
    // The content's first byte: after the quote (quoted_escaped), or after a quote it holds.
    size_t from;
    if (!d.quotes()) return false;
    if (f.kind == field_kind::quoted_escaped) from = f.begin;
    else if (f.kind == field_kind::with_escapes && f.end > f.begin && data[f.begin] == d.quote)
        from = f.begin + 1;
    else return false;
    for (size_t i = from; i < f.end; ++i) {
        if (static_cast<unsigned char>(data[i]) == d.escape) {
            ++i;
        } else if (data[i] == d.quote) {
            if (i + 1 < f.end && data[i + 1] == d.quote) ++i;
            else return i + 1 < f.end;
        }
    }
    return false;
}

// Splits the sample's lines into records with dialect `d`. A line starting with '#' where a
// record begins is a record of that line alone, so that a comment's quote runs into nothing.
reading read_sample(const text_sample &s, const dialect &d) {
    reading r;
    r.format = d;
    span_list fields;
    std::string scratch;
    const bool comma_point = d.sep != ',';
    for (size_t i = s.first_line; i < s.line_ends.size();) {
        const size_t begin = s.line_begin(i);
        const char *data = s.text.data() + begin;
        const bool hashed = s.line_ends[i] > begin && *data == '#';
        record rec{i, r.cells.size(), 0, hashed};
        scan_state state{};
        fields.g.clear();
        size_t last = i;
        scan_status status = scan_record(data, s.line_ends[i] - begin, d, state, fields.g);
        while (status == scan_status::need_more && !hashed && last + 1 < s.line_ends.size()) {
            ++last;
            status = scan_record(data, s.line_ends[last] - begin, d, state, fields.g);
        }
        if (status == scan_status::no_memory) throw std::bad_alloc();
        i = last + 1;
        if (status == scan_status::need_more) {
            if (!hashed) break;  // a quoted field that the sample's end cut
            fields.g.clear();    // a comment's open quote: no fields
        }
        for (size_t f = 0; f < fields.g.size; ++f) {
            const field_span &span = fields.g.data[f];
            scratch.resize(span.end - span.begin);
            size_t len;
            const char *text = field_text(data, span, d, &scratch[0], len);
            cell_kind kind = classify_cell(text, len, comma_point);
            // Quotes make any text a field's: a separator inside them is no sign of a wrong one.
            const bool quoted = was_quoted(data, span, d);
            if (kind.type == cell_type::unknown && quoted) kind.type = cell_type::text;
            r.broken_quotes += goes_on_after_quote(data, span, d);
            r.cells.push_back({r.texts.size(), len, kind, quoted});
            r.texts.append(text, len);
        }
        rec.width = fields.g.size;
        r.records.push_back(rec);
    }
    return r;
}

// How a reading's records stand: the usual width, the records before the first of that width
// (a preamble), and whether the record just before it is a header one name short.
struct layout {
    std::vector<size_t> rows;  // the records that count (from the preamble's end on)
    size_t width = 0;
    bool short_header = false;
    double score = 0;          // consistency of widths times the share of typed fields
};

const cell &cell_of(const reading &r, size_t rec, size_t c) {
    return r.cells[r.records[rec].first_cell + c];
}

bool same_text(const reading &r, const cell &a, const cell &b) {
    return a.len == b.len && r.texts.compare(a.begin, a.len, r.texts, b.begin, b.len) == 0;
}

// Whether every field of the record is a non-empty text, as a header's names are.
bool all_names(const reading &r, size_t rec) {
    for (size_t c = 0; c < r.records[rec].width; ++c) {
        cell_type t = cell_of(r, rec, c).kind.type;
        if (t != cell_type::text && t != cell_type::unknown) return false;
    }
    return true;
}

bool blank(const reading &r, const record &rec) {
    for (size_t c = 0; c < rec.width; ++c)
        if (r.cells[rec.first_cell + c].kind.type != cell_type::empty) return false;
    return true;
}

// Whether `width` is that of at least two of the records all[from...], and of an eighth of them.
bool common_width(const reading &r, const std::vector<size_t> &all, size_t from, size_t width) {
    size_t same = 0;
    for (size_t i = from; i < all.size(); ++i) same += r.records[all[i]].width == width;
    return same >= 2 && same * 8 >= all.size() - from;
}

// Whether the width of record all[k] is common among the records after it.
bool width_recurs(const reading &r, const std::vector<size_t> &all, size_t k) {
    return common_width(r, all, k + 1, r.records[all[k]].width);
}

// Whether record all[k] is one quoted name over rows whose first field is quoted and second is
// not: R's header over its row names.
bool quoted_like_row_names(const reading &r, const std::vector<size_t> &all, size_t k) {
    if (r.records[all[k]].width != 1 || !cell_of(r, all[k], 0).quoted) return false;
    size_t rows = 0;
    for (size_t i = k + 1; i < all.size() && rows < 5; ++i, ++rows) {
        if (r.records[all[i]].width != 2) return false;
        if (!cell_of(r, all[i], 0).quoted || cell_of(r, all[i], 1).quoted) return false;
    }
    return rows >= 1;
}

layout lay_out(const reading &r, bool pass_hashed) {
    layout l;
    std::vector<size_t> all;
    for (size_t i = 0; i < r.records.size(); ++i)
        if (!pass_hashed || !r.records[i].hashed) all.push_back(i);
    if (all.empty()) return l;
    std::map<size_t, size_t> widths;
    for (size_t i : all) ++widths[r.records[i].width];
    size_t most = 0;
    for (const auto &[w, n] : widths)
        if (n >= most) most = n, l.width = w;  // a tie goes to the wider
    size_t pre = 0;
    const size_t w = l.width;
    for (; pre < all.size() && r.records[all[pre]].width != w; ++pre) {
        const record &rec = r.records[all[pre]];
        // A header one name short names rows (of two columns and more: a title line over a
        // table of two is more likely than one column of data with its rows named, unless the
        // name is quoted as the row names below are, as R writes them).
        if ((w >= 3 || (w == 2 && quoted_like_row_names(r, all, pre))) && rec.width == w - 1 &&
            pre + 1 < all.size() && r.records[all[pre + 1]].width == w && !blank(r, rec) &&
            !all_names(r, all[pre + 1])) {  // else that row is the header, under a title
            l.short_header = true;
            break;
        }
        // A row as wide as many rows below is the table's (rows of several widths), not a
        // preamble: a header wider than most rows, a first row narrower than most.
        if (rec.width >= 2 && width_recurs(r, all, pre)) break;
    }
    if (pre > all.size() / 2) pre = 0, l.short_header = false;
    l.rows.assign(all.begin() + static_cast<std::ptrdiff_t>(pre), all.end());

    // Records of few distinct widths, each of several fields, score high: the mean over the
    // widths of (records of that width) x (width - 1) / width. A preamble counts, as it does for
    // every dialect; its text is not the table's, so its types do not.
    std::map<size_t, size_t> counted;
    size_t cells = 0, typed = 0;
    for (size_t k = 0; k < all.size(); ++k) {
        const record &rec = r.records[all[k]];
        ++counted[k == pre && l.short_header ? w : rec.width];
        if (k < pre) continue;
        for (size_t c = 0; c < rec.width; ++c, ++cells)
            typed += r.cells[rec.first_cell + c].kind.type != cell_type::unknown;
    }
    double consistency = 0;
    for (const auto &[width, n] : counted)
        if (width != 0) consistency += static_cast<double>(n) * (width - 1) / width;
    consistency /= static_cast<double>(counted.size());
    l.score = cells == 0 ? 0 : consistency * (static_cast<double>(typed) / cells);
    return l;
}

// The columns' votes on whether row `from` of `rows` is a header: a name over values (numbers,
// dates, booleans) for, a value over values of its kind or a text that recurs below against.
int header_votes(const reading &r, const std::vector<size_t> &rows, size_t from) {
    const record &first = r.records[rows[from]];
    int votes = 0;
    for (size_t c = 0; c < first.width; ++c) {
        const cell &top = cell_of(r, rows[from], c);
        size_t counts[7] = {}, n = 0;
        for (size_t k = from + 1; k < rows.size(); ++k) {
            if (r.records[rows[k]].width <= c) continue;
            cell_type t = cell_of(r, rows[k], c).kind.type;
            if (t == cell_type::empty || t == cell_type::missing) continue;
            ++counts[static_cast<int>(t)];
            ++n;
        }
        if (n == 0) continue;
        int dominant = 0;
        for (int t = 1; t < 7; ++t)
            if (counts[t] > counts[dominant]) dominant = t;
        const cell_type kind = static_cast<cell_type>(dominant);
        const bool named = top.kind.type == cell_type::text || top.kind.type == cell_type::unknown;
        if (is_value(kind) && counts[dominant] * 2 >= n) {
            if (named) ++votes;
            else if (top.kind.type == kind) --votes;
        } else if (named) {
            for (size_t k = from + 1; k < rows.size(); ++k) {
                if (r.records[rows[k]].width > c && same_text(r, top, cell_of(r, rows[k], c))) {
                    --votes;
                    break;
                }
            }
        } else if (is_value(top.kind.type)) {
            --votes;
        }
    }
    return votes;
}

// Whether row `from` of `rows` is a header: 1, 0, or -1 when the sample cannot tell. Without
// votes, a row of distinct texts is a header.
int find_header(const reading &r, const std::vector<size_t> &rows, size_t from = 0) {
    if (rows.size() <= from) return -1;
    const record &first = r.records[rows[from]];
    if (rows.size() == from + 1) {
        // A row alone is data when it holds a value, else it cannot be told.
        for (size_t c = 0; c < first.width; ++c)
            if (is_value(cell_of(r, rows[from], c).kind.type)) return 0;
        return -1;
    }
    int votes = header_votes(r, rows, from);
    if (votes != 0) return votes > 0;
    if (!all_names(r, rows[from])) return 0;
    for (size_t c = 0; c < first.width; ++c)
        for (size_t d = 0; d < c; ++d)
            if (same_text(r, cell_of(r, rows[from], c), cell_of(r, rows[from], d))) return 0;
    return 1;
}

// A row of names a little below the top, over rows of values, where the top row is no header:
// its position in `rows`, or 0.
size_t find_lower_header(const reading &r, const std::vector<size_t> &rows) {
    for (size_t k = 1; k <= 4 && k + 1 < rows.size(); ++k) {
        if (all_names(r, rows[k - 1])) return 0;
        if (all_names(r, rows[k]) && header_votes(r, rows, k) > 0) return k;
    }
    return 0;
}

// Whether `c` is on every non-empty line of the sample (two or more) as often, so that it can
// separate fields even though it seldom does.
bool splits_every_line(const text_sample &s, char c) {
    size_t lines = 0, count = 0;
    for (size_t i = s.first_line; i < s.line_ends.size(); ++i) {
        size_t begin = s.line_begin(i), end = s.line_ends[i], n = 0;
        while (end > begin && (s.text[end - 1] == '\n' || s.text[end - 1] == '\r')) --end;
        if (end == begin) continue;
        for (size_t j = begin; j < end; ++j) n += s.text[j] == c;
        if (n == 0 || (lines != 0 && n != count)) return false;
        count = n;
        ++lines;
    }
    return lines >= 2;
}

// The dialects worth trying on the sample, in the order that wins a tie.
std::vector<dialect> candidates(const text_sample &s) {
    static const char usual[] = {',', ';', '\t', '|', ':', '^', '~', ' '};
    // Punctuation that some files separate with; a candidate when it splits every line alike.
    static const char rare[] = {'*', '&', '!', '$', '@', '?', '<', '>', '`'};
    std::vector<char> seps(usual, usual + sizeof usual);
    for (char c : rare)
        if (c == s.declared_sep || splits_every_line(s, c)) seps.push_back(c);
    const std::string &t = s.text;
    const bool double_quotes = t.find('"') != std::string::npos;
    const bool single_quotes = t.find('\'') != std::string::npos;
    const bool backslashes = t.find('\\') != std::string::npos;
    const bool padded_quotes = t.find(" \"") != std::string::npos;
    std::vector<dialect> out;
    for (char sep : seps) {
        if (s.declared_sep >= 0 ? sep != s.declared_sep : t.find(sep) == std::string::npos)
            continue;
        std::vector<dialect> quoted{dialect(sep, '"')};
        if (single_quotes) quoted.push_back(dialect(sep, '\''));
        for (const dialect &q : quoted) {
            out.push_back(q);
            if (backslashes) {
                dialect e = q;
                e.escape = '\\';
                out.push_back(e);
            }
            if (padded_quotes && sep != ' ') {  // quotes behind spaces
                dialect p = q;
                p.trim = true;
                out.push_back(p);
            }
        }
        if (double_quotes) out.push_back(literal_dialect(sep));
    }
    if (s.declared_sep >= 0 && out.empty())
        out.push_back(dialect(static_cast<char>(s.declared_sep)));
    return out;
}

// Lines starting with '#': comments when most of them are not as wide as the rows, else data.
// The last of them right before the rows is their header when it is as wide; when comments come
// further down too, the header's names are told apart (`comment` would pass it over). Leaves in
// `first` the record where the table starts.
void place_hashed_lines(const reading &r, layout &l, size_t &first, sniff_result &out,
                        byte_buffer &names) {
    size_t hashed = 0, unlike = 0;
    for (const record &rec : r.records) {
        if (!rec.hashed) continue;
        ++hashed;
        unlike += rec.width != l.width;
    }
    first = l.rows.empty() ? r.records.size() : l.rows[0];
    if (hashed == 0) return;
    if (unlike * 2 <= hashed) {
        l = lay_out(r, false);  // data that starts with '#'
        first = l.rows.empty() ? r.records.size() : l.rows[0];
        return;
    }
    // As wide as the rows, or as many of them when they differ in width, or wider (a header with
    // a name for fields that few rows have).
    const size_t header_width = first > 0 ? r.records[first - 1].width : 0;
    const bool hashed_header =
        !l.short_header && first > 0 && first < r.records.size() && r.records[first - 1].hashed &&
        (header_width == l.width ||
         (header_width >= 2 &&
          (header_width > l.width || common_width(r, l.rows, 0, header_width))));
    bool comments_below = false;
    for (size_t i = first; i < r.records.size(); ++i)
        comments_below = comments_below || (r.records[i].hashed && r.records[i].width != l.width);
    out.comment = !hashed_header || comments_below ? '#' : -1;
    if (!hashed_header) return;
    const record &header = r.records[first - 1];
    if (comments_below) {
        out.header = 0;
        for (size_t c = 0; c < header.width; ++c) {
            const cell &name = r.cells[header.first_cell + c];
            if (!names.append(r.texts.data() + name.begin, name.len) || !names.push_back(0))
                throw std::bad_alloc();
        }
        out.names = header.width;
    } else {
        l.rows.insert(l.rows.begin(), first - 1);
        --first;
        out.header = 1;
    }
}

// Whether the rows' numbers have decimal commas and none a decimal point.
bool decimal_commas(const reading &r, const layout &l, bool header) {
    size_t commas = 0, points = 0;
    for (size_t k = header ? 1 : 0; k < l.rows.size(); ++k) {
        for (size_t c = 0; c < r.records[l.rows[k]].width; ++c) {
            const cell_kind &kind = cell_of(r, l.rows[k], c).kind;
            commas += kind.point == ',';
            points += kind.point == '.';
        }
    }
    return commas != 0 && points == 0;
}

// Whether a data row's number is an integer that a Lua number cannot hold exactly.
bool holds_big_integers(const reading &r, const layout &l, bool header, bool integers) {
    for (size_t k = header ? 1 : 0; k < l.rows.size(); ++k) {
        for (size_t c = 0; c < r.records[l.rows[k]].width; ++c) {
            const cell &v = cell_of(r, l.rows[k], c);
            if (v.kind.type == cell_type::number &&
                integer_beyond_numbers(r.texts.data() + v.begin, v.len, integers))
                return true;
        }
    }
    return false;
}

// Fills in what the chosen reading tells beyond its dialect.
void describe(const text_sample &s, const reading &r, sniff_result &out, byte_buffer &names,
              bool integers) {
    layout l = lay_out(r, true);
    size_t first;
    place_hashed_lines(r, l, first, out, names);
    out.width = l.width;
    // The lines before the table, unless they are all comments that `comment` passes over.
    if (first < r.records.size()) {
        bool only_comments = out.comment >= 0 && s.first_line == 0;
        for (size_t i = 0; i < first && only_comments; ++i)
            only_comments = r.records[i].hashed;
        if (!only_comments) out.skip = static_cast<int64_t>(r.records[first].first_line);
    }
    if (l.short_header) {
        out.header = 1;
        out.row_names = true;
    } else if (out.header < 0) {
        out.header = find_header(r, l.rows);
        // Rows of values over a row of names a little further down: those rows are a preamble.
        if (size_t k = out.header == 0 ? find_lower_header(r, l.rows) : 0) {
            out.header = 1;
            out.skip = static_cast<int64_t>(r.records[l.rows[k]].first_line);
            l.rows.erase(l.rows.begin(), l.rows.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    const size_t data_rows = l.rows.size() - (out.header == 1 && !l.rows.empty());
    if (data_rows >= 2) out.infer = static_cast<int64_t>(data_rows);
    for (size_t k = 0; k < l.rows.size() && !out.ragged; ++k)
        out.ragged = r.records[l.rows[k]].width != l.width && !(k == 0 && l.short_header);
    if (r.format.sep != ',' && decimal_commas(r, l, out.header == 1)) out.decimal = ',';
    out.big_integers = holds_big_integers(r, l, out.header == 1, integers);
}

}  // namespace

sniff_result sniff(const char *data, size_t len, bool complete, byte_buffer &names,
                   bool integers) {
    sniff_result out;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(data);
    text_sample s;
    out.input_encoding = find_sample_encoding(bytes, len, complete, out.encoding_told, s.text);
    if (out.input_encoding != encoding::bytes)  // the text before any invalid input
        decode_text(data, len, out.input_encoding, complete, s.text);
    if (s.text.compare(0, 3, "\xEF\xBB\xBF") == 0) s.text.erase(0, 3);
    if ((out.error = refuse_text(s.text)) != nullptr) return out;
    out.cr_lines = cut_lines(s, complete);

    reading best;
    double best_score = -1;
    for (const dialect &d : candidates(s)) {
        reading r = read_sample(s, d);
        double score = lay_out(r, true).score;
        // A separator that cuts quoted fields leaves bytes after their closing quotes.
        if (!r.cells.empty()) {
            double whole = 1 - static_cast<double>(r.broken_quotes) / r.cells.size();
            score *= whole * whole;
        }
        // An escape byte or trimming must do clearly better than the plain dialect.
        if (d.general()) score *= 0.99;
        if (score > best_score * (1 + 1e-9) || best_score < 0) {
            best_score = score;
            best = std::move(r);
        }
    }
    if (best_score <= 0) {
        best = read_sample(s, dialect());  // no separator splits it: one column
    } else {
        out.sep = static_cast<unsigned char>(best.format.sep);
        if (!best.format.quotes()) out.quote = -1;
        else if (best.format.quote != '"')
            out.quote = static_cast<unsigned char>(best.format.quote);
        out.escape = best.format.escape;
        out.trim = best.format.trim;
    }
    if (s.declared_sep >= 0) out.sep = s.declared_sep;
    describe(s, best, out, names, integers);
    return out;
}

}  // namespace csv
