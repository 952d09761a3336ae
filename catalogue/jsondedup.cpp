#include "catalogue/jsondedup.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QVector>

namespace {

// Qt refuses deeper documents; stopping there also bounds the recursion.
constexpr int kMaxNesting = 1024;

struct Member {
    QString key;
    QByteArray text;     // the whole member as it stands: name, colon, value
    int nameBytes = 0;   // how much of text is the quoted name
};

// Which of the members Qt keeps: the same names with each value replaced by
// its position, so Qt's choice (which depends on the names and their order
// alone) shows in the numbers that survive, and nothing it parses can leak.
bool membersKeptByQt(const QVector<Member> &members, QVector<bool> &keep)
{
    QByteArray probe("{");
    for (int i = 0; i < members.size(); ++i) {
        if (i)
            probe.append(',');
        probe.append(members[i].text.constData(), members[i].nameBytes).append(':').append(QByteArray::number(i));
    }
    probe.append('}');
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(probe, &error).object();
    if (error.error != QJsonParseError::NoError)
        return false;
    keep.fill(false);
    for (auto it = object.begin(); it != object.end(); ++it) {
        const int at = it.value().toInt(-1);
        if (at < 0 || at >= members.size())
            return false;
        keep[at] = true;
    }
    return true;
}

class Scanner
{
public:
    explicit Scanner(const QByteArray &text) : m_p(text.constData()), m_end(text.constData() + text.size()) {}

    bool document(QByteArray &out)
    {
        if (m_end - m_p >= 3 && uchar(m_p[0]) == 0xEF && uchar(m_p[1]) == 0xBB && uchar(m_p[2]) == 0xBF)
            m_p += 3;
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        return m_p == m_end;
    }

    bool changed() const { return m_changed; }

private:
    void skipSpace()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }

    bool value(QByteArray &out, int depth)
    {
        if (m_p >= m_end)
            return false;
        switch (*m_p) {
        case '{':
            return object(out, depth + 1);
        case '[':
            return array(out, depth + 1);
        case '"': {
            QString ignored;
            return string(out, ignored);
        }
        default:
            return scalar(out);
        }
    }

    bool scalar(QByteArray &out)
    {
        const char *start = m_p;
        while (m_p < m_end) {
            const char c = *m_p;
            if (c == ',' || c == ']' || c == '}' || c == ':' || c == '"' || c == '{' || c == '[' || c == ' '
                || c == '\t' || c == '\n' || c == '\r')
                break;
            ++m_p;
        }
        if (m_p == start)
            return false;
        out.append(start, int(m_p - start));
        return true;
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Copies the string's raw text to out and its value to decoded.
    bool string(QByteArray &out, QString &decoded)
    {
        const char *start = m_p++;
        const char *run = m_p;
        while (m_p < m_end && *m_p != '"') {
            if (*m_p != '\\') {
                ++m_p;
                continue;
            }
            decoded += QString::fromUtf8(run, int(m_p - run));
            if (m_end - m_p < 2)
                return false;
            const char e = m_p[1];
            m_p += 2;
            switch (e) {
            case '"': decoded += QLatin1Char('"'); break;
            case '\\': decoded += QLatin1Char('\\'); break;
            case '/': decoded += QLatin1Char('/'); break;
            case 'b': decoded += QLatin1Char('\b'); break;
            case 'f': decoded += QLatin1Char('\f'); break;
            case 'n': decoded += QLatin1Char('\n'); break;
            case 'r': decoded += QLatin1Char('\r'); break;
            case 't': decoded += QLatin1Char('\t'); break;
            case 'u': {
                if (m_end - m_p < 4)
                    return false;
                int unit = 0;
                for (int i = 0; i < 4; ++i) {
                    const int d = hexDigit(m_p[i]);
                    if (d < 0)
                        return false;
                    unit = unit << 4 | d;
                }
                m_p += 4;
                // UTF-16 units as they stand: a surrogate pair joins up by itself.
                decoded += QChar(ushort(unit));
                break;
            }
            default:
                // Qt takes an unknown escape as the character itself.
                decoded += QChar(ushort(uchar(e)));
                break;
            }
            run = m_p;
        }
        if (m_p >= m_end)
            return false;
        decoded += QString::fromUtf8(run, int(m_p - run));
        ++m_p; // closing quote
        out.append(start, int(m_p - start));
        return true;
    }

    bool array(QByteArray &out, int depth)
    {
        if (depth > kMaxNesting)
            return false;
        ++m_p;
        out.append('[');
        skipSpace();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            out.append(']');
            return true;
        }
        for (;;) {
            skipSpace();
            if (!value(out, depth))
                return false;
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == ']') {
                ++m_p;
                out.append(']');
                return true;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
            out.append(',');
        }
    }

    bool object(QByteArray &out, int depth)
    {
        if (depth > kMaxNesting)
            return false;
        ++m_p;
        QVector<Member> members;
        skipSpace();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            out.append("{}");
            return true;
        }
        for (;;) {
            skipSpace();
            if (m_p >= m_end || *m_p != '"')
                return false;
            Member m;
            if (!string(m.text, m.key))
                return false;
            m.nameBytes = m.text.size();
            skipSpace();
            if (m_p >= m_end || *m_p != ':')
                return false;
            ++m_p;
            m.text.append(':');
            skipSpace();
            if (!value(m.text, depth))
                return false;
            members.append(std::move(m));
            skipSpace();
            if (m_p >= m_end)
                return false;
            if (*m_p == '}') {
                ++m_p;
                break;
            }
            if (*m_p != ',')
                return false;
            ++m_p;
        }
        // Keep the member of each name that Qt keeps. That is the last one
        // for small objects, but not always in larger ones, so Qt is asked.
        QVector<bool> keep(members.size(), true);
        QSet<QString> names;
        for (const Member &m : members)
            names.insert(m.key);
        if (names.size() != members.size()) {
            if (!membersKeptByQt(members, keep))
                return false;
            for (int i = 0; i < members.size(); ++i) {
                if (keep[i])
                    continue;
                // Qt stops at this member: taking it out must not make the
                // document acceptable.
                if (!acceptedByQt(members[i].text, depth))
                    return false;
                m_changed = true;
            }
        }
        out.append('{');
        bool first = true;
        for (int i = 0; i < members.size(); ++i) {
            if (!keep[i])
                continue;
            if (!first)
                out.append(',');
            out.append(members[i].text);
            first = false;
        }
        out.append('}');
        return true;
    }

    // Whether Qt takes this member at this nesting depth. Its value was
    // cleaned already, so the check itself cannot leak.
    static bool acceptedByQt(const QByteArray &member, int depth)
    {
        QByteArray probe(depth - 1, '[');
        probe.append('{').append(member).append('}').append(QByteArray(depth - 1, ']'));
        QJsonParseError error;
        QJsonDocument::fromJson(probe, &error);
        return error.error == QJsonParseError::NoError;
    }

    const char *m_p;
    const char *m_end;
    bool m_changed = false;
};

} // namespace

QByteArray withoutShadowedMembers(const QByteArray &json)
{
    Scanner scanner(json);
    QByteArray out;
    out.reserve(json.size());
    if (!scanner.document(out))
        return QByteArray();
    return scanner.changed() ? out : json;
}
