#include "cell_type.hpp"

#include <cstring>

namespace csv {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_letter(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Whether `text` is `word` in any case.
bool same_word(const char *text, size_t len, const char *word) noexcept {
    if (std::strlen(word) != len) return false;
    for (size_t i = 0; i < len; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

bool is_any_word(const char *text, size_t len, const char *const *words) noexcept {
    for (; *words != nullptr; ++words)
        if (same_word(text, len, *words)) return true;
    return false;
}

// The length of a currency sign at `p` (up to `end`): $, €, £, ¥ in UTF-8; 0 for none.
size_t currency_at(const char *p, const char *end) noexcept {
    if (p < end && *p == '$') return 1;
    if (end - p >= 3 && std::memcmp(p, "\xE2\x82\xAC", 3) == 0) return 3;
    if (end - p >= 2 && (std::memcmp(p, "\xC2\xA3", 2) == 0 || std::memcmp(p, "\xC2\xA5", 2) == 0))
        return 2;
    return 0;
}

// Whether the digits in [p, end) are grouped in threes by `mark`: 1 to 3 digits, then groups
// of 3.
bool grouped(const char *p, const char *end, char mark) noexcept {
    size_t run = 0;
    bool first = true;
    for (; p < end; ++p) {
        if (*p != mark) {
            ++run;
            continue;
        }
        if (run == 0 || run > 3 || (!first && run != 3)) return false;
        first = false;
        run = 0;
    }
    return !first && run == 3;
}

// The digits of a number's mantissa, with its grouping and point: the point it used, or 0; -1
// when it is no number. `p` ends after the mantissa.
int read_mantissa(const char *&p, const char *end, bool comma_point) noexcept {
    const char *start = p;
    size_t dots = 0, commas = 0, digits = 0;
    char last_mark = 0;
    for (; p < end; ++p) {
        if (is_digit(*p)) ++digits;
        else if (*p == '.') ++dots, last_mark = '.';
        else if (*p == ',') ++commas, last_mark = ',';
        else break;
    }
    if (digits == 0) return -1;
    if (dots + commas == 0) return 0;
    // Marks stand between digits; a single point may also lead or end (.5, 5.).
    for (const char *q = start; q < p; ++q) {
        if (*q != '.' && *q != ',') continue;
        bool before = q > start && is_digit(q[-1]), after = q + 1 < p && is_digit(q[1]);
        if (before && after) continue;
        return *q == '.' && dots == 1 && commas == 0 ? '.' : -1;
    }
    // One mark of a kind alone is a point; repeated marks group thousands; with both kinds, the
    // last is the point.
    if (dots + commas == 1) {
        if (last_mark == '.') return '.';
        if (comma_point) return ',';
        return grouped(start, p, ',') ? 0 : -1;  // 1,234
    }
    if (dots != 0 && commas != 0) {
        // 1,234.5 or 1.234,5: one point, after digits grouped by the other mark.
        if ((last_mark == '.' ? dots : commas) != 1 || (last_mark == ',' && !comma_point))
            return -1;
        const char *point = p - 1;
        while (*point != last_mark) --point;
        return grouped(start, point, last_mark == '.' ? ',' : '.') ? last_mark : -1;
    }
    return grouped(start, p, dots != 0 ? '.' : ',') ? 0 : -1;  // 1,234,567 or 1.234.567
}

cell_kind read_number_kind(const char *p, const char *end, bool comma_point) noexcept {
    const cell_kind none{cell_type::unknown, 0};
    if (p < end && (*p == '-' || *p == '+')) ++p;
    p += currency_at(p, end);
    if (p < end && (*p == '-' || *p == '+')) ++p;
    int point = read_mantissa(p, end, comma_point);
    if (point < 0) return none;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '-' || *p == '+')) ++p;
        if (p == end || !is_digit(*p)) return none;
        while (p < end && is_digit(*p)) ++p;
    }
    while (p < end && *p == ' ') ++p;
    if (p < end && *p == '%') ++p;
    else p += currency_at(p, end);
    if (p != end) return none;
    return {cell_type::number, static_cast<char>(point)};
}

// Digits from `p`, at least `min` and at most `max` of them; the count, or 0.
size_t digits_at(const char *&p, const char *end, size_t min, size_t max) noexcept {
    size_t n = 0;
    while (p + n < end && n < max && is_digit(p[n])) ++n;
    if (n < min || (p + n < end && is_digit(p[n]))) return 0;
    p += n;
    return n;
}

// A time of day, hh:mm[:ss[.fff]], then AM/PM, Z or an offset.
bool read_time(const char *&p, const char *end) noexcept {
    if (digits_at(p, end, 1, 2) == 0 || p == end || *p != ':') return false;
    ++p;
    if (digits_at(p, end, 2, 2) == 0) return false;
    if (p < end && *p == ':') {
        ++p;
        if (digits_at(p, end, 2, 2) == 0) return false;
        if (p < end && (*p == '.' || *p == ',')) {
            ++p;
            if (digits_at(p, end, 1, 9) == 0) return false;
        }
    }
    if (end - p >= 3 && *p == ' ' && (same_word(p + 1, 2, "am") || same_word(p + 1, 2, "pm"))) {
        p += 3;
    } else if (p < end && *p == 'Z') {
        ++p;
    } else if (p < end && (*p == '+' || *p == '-')) {
        ++p;
        if (digits_at(p, end, 2, 2) == 0) return false;
        if (p < end && *p == ':') ++p;
        digits_at(p, end, 2, 2);
    }
    return true;
}

// A date (y-m-d, d/m/y, d.m.y and the like, with - / . as its mark), a time, or both.
bool is_date(const char *p, const char *end) noexcept {
    const char *start = p;
    size_t first = digits_at(p, end, 1, 4);
    if (first != 0 && p < end && (*p == '-' || *p == '/' || *p == '.')) {
        char mark = *p++;
        size_t second = digits_at(p, end, 1, 2);
        if (second == 0 || p == end || *p != mark) return false;
        ++p;
        size_t third = digits_at(p, end, 1, 4);
        if (third == 0 || (first > 2 && third > 2) || (first == 3 || third == 3)) return false;
        if (p == end) return true;
        if (*p != 'T' && *p != ' ') return false;
        ++p;
        return read_time(p, end) && p == end;
    }
    p = start;
    return read_time(p, end) && p == end;
}

bool is_email(const char *p, const char *end) noexcept {
    const void *at = std::memchr(p, '@', static_cast<size_t>(end - p));
    if (at == nullptr || at == p) return false;
    const char *domain = static_cast<const char *>(at) + 1;
    bool dot = false;
    for (const char *q = p; q < end; ++q) {
        char c = *q;
        if (q == at) continue;
        if (c == '.' && q > domain) dot = true;
        if (c == 0 || (!is_letter(c) && !is_digit(c) && !std::strchr("._%+-", c))) return false;
    }
    return dot;
}

bool is_url(const char *p, const char *end) noexcept {
    static const char *const starts[] = {"http://", "https://", "ftp://", "www."};
    for (const char *s : starts) {
        size_t n = std::strlen(s);
        if (static_cast<size_t>(end - p) > n && same_word(p, n, s)) {
            for (const char *q = p + n; q < end; ++q)
                if (*q == ' ' || *q == '"') return false;
            return true;
        }
    }
    return false;
}

// Words: letters, digits, spaces and the punctuation of ordinary text, but not a byte that
// separates fields, and not a text that starts with a quote (which a wrong quote leaves).
bool is_words(const char *p, const char *end) noexcept {
    if (*p == '"' || *p == '\'') return false;
    for (; p < end; ++p) {
        char c = *p;
        if ((c == ',' || c == ';' || c == ':') && p + 1 < end && p[1] == ' ') continue;  // prose
        if (c == 0 || (!is_letter(c) && !is_digit(c) && c != ' ' &&
            std::strchr("_-.'()/&+!?*@%$=[]\"", c) == nullptr))
            return false;
    }
    return true;
}

}  // namespace

cell_kind classify_cell(const char *text, size_t len, bool comma_point) noexcept {
    const char *p = text, *end = text + len;
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    if (p == end) return {cell_type::empty, 0};
    size_t n = static_cast<size_t>(end - p);
    static const char *const missing[] = {"na", "n/a", "nan", "null", "none", "nil", "-", "?",
                                          "#n/a", nullptr};
    static const char *const booleans[] = {"true", "false", "yes", "no", nullptr};
    if (is_any_word(p, n, missing)) return {cell_type::missing, 0};
    if (is_any_word(p, n, booleans)) return {cell_type::boolean, 0};
    cell_kind number = read_number_kind(p, end, comma_point);
    if (number.type == cell_type::number) return number;
    if (is_date(p, end)) return {cell_type::date, 0};
    if (is_words(p, end) || is_url(p, end) || is_email(p, end)) return {cell_type::text, 0};
    return {cell_type::unknown, 0};
}

}  // namespace csv
