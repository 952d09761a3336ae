/*
 * Parses a script in two steps: splitLines cuts the text into references, and parseLine turns each
 * into one action with its cells or bytes. Nothing is reported as an error; a line that fits no
 * form stays Ignored, so the result keeps one entry per line.
 */
#include "device/radioscript.h"

namespace {

// The references point into script, which must outlive them. "a\r\n\nb" gives "a", "" and "b": the
// differing pair ends one line, while a repeated character ends another.
QVector<QStringRef> splitLines(const QString &script)
{
    QVector<QStringRef> lines;
    const int n = script.size();
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = script.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(script.midRef(start, i - start));
        // CR LF and LF CR end one line.
        if (i + 1 < n) {
            const QChar d = script.at(i + 1);
            if ((d == QLatin1Char('\r') || d == QLatin1Char('\n')) && d != c)
                ++i;
        }
        start = i + 1;
    }
    lines.append(script.midRef(start));
    return lines;
}

// Entries that are not unsigned decimal numbers are dropped, and larger values keep their low 16
// bits: "5,x,65537" gives 5 and 1.
QVector<quint16> keyList(const QStringRef &value)
{
    QVector<quint16> keys;
    for (const QStringRef &e : value.split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = e.toUInt(&ok, 10);
        if (ok)
            keys.append(quint16(v & 0xFFFF));
    }
    return keys;
}

QByteArray byteList(const QStringRef &value)
{
    QByteArray bytes;
    for (const QStringRef &e : value.split(QLatin1Char(','))) {
        bool ok = false;
        const uint v = e.toUInt(&ok, 10);
        if (ok)
            bytes.append(char(v & 0xFF));
    }
    return bytes;
}

RadioScriptLine parseLine(const QStringRef &raw, bool withUpgradeApp)
{
    RadioScriptLine line;
    const QStringRef trimmed = raw.trimmed();
    const QVector<QStringRef> parts = trimmed.split(QLatin1Char('='));
    // A keyword needs its '=' even where the value is not used. Text after a second '=' is
    // dropped.
    if (parts.size() < 2)
        return line;
    const QStringRef key = parts.at(0).trimmed();
    const QStringRef value = parts.at(1);
    if (key.startsWith(QLatin1Char('[')) || key.startsWith(QLatin1Char(';')))
        return line;
    const QString keyword = key.toString().toLower();
    if (keyword == QLatin1String("radiorestore")) {
        line.action = RadioScriptLine::Restore;
    } else if (keyword == QLatin1String("radiorestart")) {
        line.action = RadioScriptLine::Restart;
    } else if (keyword == QLatin1String("storageread")) {
        line.action = RadioScriptLine::Read;
        line.keys = keyList(value);
    } else if (keyword == QLatin1String("storagewriteback")) {
        line.action = RadioScriptLine::WriteBack;
        line.keys = keyList(value);
    } else if (withUpgradeApp && keyword == QLatin1String("upgradeapp")) {
        line.action = RadioScriptLine::UpgradeApp;
    } else {
        bool ok = false;
        // A cell number above 65535 fails to convert, so its line is ignored rather than wrapped.
        // A valid cell with no usable bytes is still a Write, with bytes empty.
        const ushort cell = key.toUShort(&ok, 10);
        if (ok) {
            line.action = RadioScriptLine::Write;
            line.key = cell;
            line.bytes = byteList(value);
        }
    }
    return line;
}

} // namespace

QVector<RadioScriptLine> parseRadioScript(const QString &script, bool withUpgradeApp)
{
    QVector<RadioScriptLine> out;
    for (const QStringRef &l : splitLines(script))
        out.append(parseLine(l, withUpgradeApp));
    return out;
}
