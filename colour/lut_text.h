#pragma once

// Line splitting and value scanning shared by the LUT readers, from a file
// or from memory. Internal to the colour library.
//
// Values are read by a scanner of our own rather than sscanf: the toolkit
// sets the user's locale at start-up, and a comma-decimal locale would make
// "%f" stop at the '.' of every value.

#include <QtGlobal>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace luttext {

// Longer lines mean a damaged or foreign file: such a file is refused
// rather than split into pieces that could read as data.
constexpr size_t kMaxLineBytes = 4096;

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the values of one line the way "%f", "%d" and "%s" directives do,
// never past the line's end.
class Scanner
{
public:
    Scanner(const char *begin, const char *end) : m_p(begin), m_end(end) {}

    bool readFloat(float &v)
    {
        skipSpace();
        const char *s = m_p;
        if (s < m_end && *s == '+') {
            ++s;
            if (s < m_end && (*s == '+' || *s == '-'))
                return false;
        }
        const auto r = std::from_chars(s, m_end, v, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Too large or too small for a float: what strtof gives.
            const bool negative = *s == '-';
            bool tiny = false;
            for (const char *e = s; e < r.ptr; ++e)
                if ((*e == 'e' || *e == 'E') && e + 1 < r.ptr && e[1] == '-')
                    tiny = true;
            v = tiny ? 0.0f : HUGE_VALF;
            if (negative)
                v = -v;
        } else if (r.ec != std::errc()) {
            return false;
        }
        m_p = r.ptr;
        return true;
    }

    bool readInt(int &v)
    {
        skipSpace();
        const char *s = m_p;
        bool negative = false;
        if (s < m_end && (*s == '+' || *s == '-'))
            negative = *s++ == '-';
        long long value = 0;
        const char *digits = s;
        while (s < m_end && *s >= '0' && *s <= '9') {
            if (value <= INT_MAX)
                value = value * 10 + (*s - '0');
            ++s;
        }
        if (s == digits)
            return false;
        value = negative ? -value : value;
        v = int(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
        m_p = s;
        return true;
    }

    // A run of non-space characters, left in place (the line bounds it).
    bool readWord(const char *&word, size_t &length)
    {
        skipSpace();
        const char *s = m_p;
        while (m_p < m_end && !isSpace(*m_p))
            ++m_p;
        word = s;
        length = size_t(m_p - s);
        return length > 0;
    }

    // Matches literal text at the current position, as an ordinary
    // character of a scanf format does (no leading space skipped).
    bool literal(const char *text)
    {
        const size_t n = std::strlen(text);
        if (size_t(m_end - m_p) < n || std::memcmp(m_p, text, n) != 0)
            return false;
        m_p += n;
        return true;
    }

private:
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }

    const char *m_p;
    const char *m_end;
};

inline bool wordIs(const char *word, size_t length, const char *keyword)
{
    return std::strlen(keyword) == length && std::memcmp(word, keyword, length) == 0;
}

struct Line
{
    const char *begin;
    const char *end;
    bool terminated; // followed by a line feed
    Scanner scanner() const { return Scanner(begin, end); }
};

// The lines of a text held in memory. A line ends at "\n"; a zero byte cuts
// the line it stands in. A line longer than kMaxLineBytes ends the
// iteration with tooLong() set.
class Lines
{
public:
    Lines(const char *text, size_t size) : m_text(text), m_size(size) {}

    bool next(Line &line)
    {
        if (m_at >= m_size || m_tooLong)
            return false;
        const char *start = m_text + m_at;
        const void *nl = std::memchr(start, '\n', m_size - m_at);
        const char *stop = nl ? static_cast<const char *>(nl) : m_text + m_size;
        if (size_t(stop - start) > kMaxLineBytes) {
            m_tooLong = true;
            return false;
        }
        m_at = size_t(stop - m_text) + (nl ? 1 : 0);
        const void *zero = std::memchr(start, '\0', size_t(stop - start));
        const char *end = zero ? static_cast<const char *>(zero) : stop;
        if (end > start && end[-1] == '\r' && !zero)
            --end;
        line = {start, end, nl != nullptr};
        return true;
    }

    bool tooLong() const { return m_tooLong; }
    void rewind() { m_at = 0; }
    size_t position() const { return m_at; }
    void seek(size_t at) { m_at = std::min(at, m_size); }

private:
    const char *m_text;
    size_t m_size;
    size_t m_at = 0;
    bool m_tooLong = false;
};

} // namespace luttext

#include <cstdio>
#include <string>

namespace luttext {

// The same line rules over an open file, for the FILE* readers.
class FileLines
{
public:
    explicit FileLines(FILE *file) : m_file(file) {}

    bool next(Line &line)
    {
        if (m_tooLong)
            return false;
        m_line.clear();
        int c = EOF;
        bool any = false;
        while ((c = std::getc(m_file)) != EOF) {
            any = true;
            if (c == '\n')
                break;
            if (m_line.size() >= kMaxLineBytes) {
                m_tooLong = true;
                return false;
            }
            m_line.push_back(char(c));
        }
        if (!any)
            return false;
        const char *begin = m_line.data();
        const void *zero = std::memchr(begin, '\0', m_line.size());
        const char *end = zero ? static_cast<const char *>(zero) : begin + m_line.size();
        if (!zero && end > begin && end[-1] == '\r')
            --end;
        line = {begin, end, c == '\n'};
        return true;
    }

    bool tooLong() const { return m_tooLong; }

private:
    FILE *m_file;
    std::string m_line;
    bool m_tooLong = false;
};

} // namespace luttext
