#pragma once

// Small generated LUTs and LUT files for the colour tests.

#include "colour/lut.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QFile>
#include <QString>

#include <clocale>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <random>
#include <vector>

namespace lutfixtures {

inline std::unique_ptr<LutGrid> zeroGrid()
{
    return std::unique_ptr<LutGrid>(new LutGrid());
}

inline std::unique_ptr<LutGrid> identityGrid(int n)
{
    auto grid = zeroGrid();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                grid->p[i][j][k] = {float(i) / float(n - 1), float(j) / float(n - 1), float(k) / float(n - 1)};
    return grid;
}

inline std::unique_ptr<LutGrid> randomGrid(int n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto grid = zeroGrid();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                grid->p[i][j][k] = {unit(rng), unit(rng), unit(rng)};
    return grid;
}

// Packed words of an n-point grid in [i][j][k] order.
inline std::vector<quint8> packedWords(const LutGrid &grid, int n)
{
    std::vector<quint8> out(size_t(4 * n * n * n));
    size_t at = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, at += 4)
                write_int30(&out[at], pack_int30(grid.p[i][j][k]));
    return out;
}

inline std::vector<quint8> identityWords(int n)
{
    return packedWords(*identityGrid(n), n);
}

// Word number m holds the value m, so a word's position can be traced.
inline std::vector<quint8> numberedWords(int n)
{
    std::vector<quint8> out(size_t(4 * n * n * n));
    for (size_t m = 0; m < out.size() / 4; ++m)
        write_int30(&out[4 * m], int30(m));
    return out;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

inline QByteArray number(double v)
{
    return QByteArray::number(v, 'f', 6);
}

// A .cube text of the n-point grid (red fastest), `points` data lines.
inline QByteArray cubeText(const LutGrid &grid, int n, long points = -1, const QByteArray &extraHeader = {})
{
    QByteArray text = "TITLE \"generated\"\n# comment\nLUT_3D_SIZE " + QByteArray::number(n) + "\n" + extraHeader;
    const long total = points < 0 ? long(n) * n * n : points;
    text.reserve(int(total * 28 + text.size()));
    char line[96];
    for (long m = 0; m < total; ++m) {
        const float_color &c = grid.p[m % n][m / n % n][m / (long(n) * n) % n];
        const int len = std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", double(c.r), double(c.g), double(c.b));
        text.append(line, len);
    }
    return text;
}

// Bare float triples in [i][j][k] order (third index fastest).
inline QByteArray tripleLines(const LutGrid &grid, int n, long points = -1)
{
    QByteArray text;
    const long total = points < 0 ? long(n) * n * n : points;
    char line[96];
    for (long m = 0; m < total; ++m) {
        const float_color &c = grid.p[m / (long(n) * n) % n][m / n % n][m % n];
        const int len = std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", double(c.r), double(c.g), double(c.b));
        text.append(line, len);
    }
    return text;
}

inline QByteArray zeroLines(int count)
{
    QByteArray text;
    for (int m = 0; m < count; ++m)
        text += "0 0 0\n";
    return text;
}

// Three-integer data lines in [i][j][k] order (third index fastest), with
// values v * scale.
inline QByteArray integerLines(const LutGrid &grid, int n, double scale, long points = -1, bool withIndex = false)
{
    QByteArray text;
    const long total = points < 0 ? long(n) * n * n : points;
    char line[96];
    for (long m = 0; m < total; ++m) {
        const float_color &c = grid.p[m / (long(n) * n) % n][m / n % n][m % n];
        const int r = int(c.r * scale + 0.5), g = int(c.g * scale + 0.5), b = int(c.b * scale + 0.5);
        const int len = withIndex ? std::snprintf(line, sizeof line, "%ld %d %d %d\n", m, r, g, b)
                                  : std::snprintf(line, sizeof line, "%d %d %d\n", r, g, b);
        text.append(line, len);
    }
    return text;
}

// Collects what a call writes to standard output.
class StdoutCapture
{
public:
    explicit StdoutCapture(const QString &path) : m_path(path)
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    QByteArray finish()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    QString m_path;
    int m_saved;
};

// Values k/64 are exact both in six decimals and in float.
inline std::unique_ptr<LutGrid> dyadicGrid(int n)
{
    auto grid = lutfixtures::zeroGrid();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k)
                grid->p[i][j][k] = {float((i * 7 + j) % 65) / 64.0f, float((j * 5 + k * 3) % 65) / 64.0f,
                                    float((i + k * 11) % 65) / 64.0f};
    return grid;
}

// Puts a comma-decimal locale in force for LC_NUMERIC, as a Qt application
// would take it from the user's environment, building one under dir when
// the system has none. Returns why it could not (the test then skips).
inline QString enterCommaDecimalLocale(const QString &dir)
{
    const char *name = "de_DE.ISO-8859-1";
    if (!std::setlocale(LC_NUMERIC, name)) {
        if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty())
            return QStringLiteral("no comma-decimal locale and no localedef");
        QDir().mkpath(dir);
        QProcess::execute(QStringLiteral("localedef"),
                          {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                           QStringLiteral("ISO-8859-1"), dir + QLatin1String("/de_DE.ISO-8859-1")});
        qputenv("LOCPATH", QFile::encodeName(dir));
        if (!std::setlocale(LC_NUMERIC, name))
            return QStringLiteral("cannot build a comma-decimal locale");
    }
    return QString();
}

inline void leaveCommaDecimalLocale()
{
    std::setlocale(LC_NUMERIC, "C");
    qunsetenv("LOCPATH");
}

} // namespace lutfixtures
