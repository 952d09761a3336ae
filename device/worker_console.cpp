// The maintenance console: one line of text carried out on the unit, either
// through the controller (sendStringCommand) or straight to the radio module
// in its own USB mode (doskSendStringCommand). Every answer is a Status line;
// the line is always quoted as data, never used as a format.
#include "device/doskcommsthread.h"

#include <QDebug>

namespace {

// Also the size of the buffer handed to vorna_read_cmd, which may copy up to 128 bytes, so it must
// not be smaller.
constexpr int kValueRoom = 128;
constexpr int kRelayRoom = 64;
constexpr int kRelayMs = 20000;
constexpr int kChannelCommitMs = 20000;
constexpr int kVideoResetMs = 1000;
constexpr int kLinkWriteMs = 1000;
constexpr int kControllerApiMs = 2000;
constexpr int kNameAttempts = 4;
constexpr int kTraceRepeats = 1000;
constexpr quint16 kTraceApiId = 0x169;
constexpr quint16 kCellRegion = 1;
constexpr quint16 kCellTxChannels = 127;
constexpr quint16 kLinkApiFirst = 0x514;
constexpr quint16 kLinkApiSecond = 0x515;
constexpr quint8 kCmdRelay = 0x06;
constexpr quint8 kCmdChannelCommit = 0x08;
constexpr quint8 kCmdControllerApiWrite = 0x1A;
constexpr quint8 kCmdControllerApiRead = 0x1B;
constexpr quint8 kCmdVideoReset = 0x27;
constexpr quint8 kCmdPassThroughOn = 0x31;
constexpr quint8 kCmdPassThroughOff = 0x32;
constexpr quint8 kCmdLinkWrite = 0x73;
constexpr quint8 kRelayRead = 0x02;
constexpr quint8 kRelayWrite = 0x01;
// A storage write frame holds the two key bytes and the values in its one
// length byte; the relay counts its values in one byte; keys travel in one byte.
constexpr int kMaxStorageValues = 253;
constexpr int kMaxRelayValues = 255;
constexpr quint32 kMaxRelayKey = 0xFF;
constexpr quint32 kMaxTarget = 0xFFFF;

// Whole unsigned numbers of at most 32 bits, nothing else.
bool parseNumber(const QString &text, int base, quint32 *value)
{
    // Runs of white space and doubled commas produce empty items, which must not count as zero.
    // value is written only on success.
    if (text.isEmpty())
        return false;
    quint64 v = 0;
    // A sign, a blank or an 0x prefix makes the whole text invalid, because every character has to
    // be a digit of the base.
    for (QChar ch : text) {
        const ushort c = ch.unicode();
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit sum cannot overflow however long the text is. 4294967295 passes and 4294967296 is
        // refused.
        v = v * quint64(base) + quint64(digit);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *value = quint32(v);
    return true;
}

// The numbers among the comma-separated items, others skipped.
QList<quint32> numbersIn(const QString &list, int base)
{
    // In base 10 the list "5,,x,7" gives 5 and 7. A result can be empty, so callers test for that.
    QList<quint32> out;
    for (const QString &item : list.split(QLatin1Char(','))) {
        quint32 v;
        if (parseNumber(item, base, &v))
            out.append(v);
    }
    return out;
}

// Larger numbers are cut, not refused: 300 becomes 44.
QByteArray lowBytes(const QList<quint32> &values)
{
    QByteArray out;
    for (quint32 v : values)
        out.append(char(v & 0xFF));
    return out;
}

// The trimmed line split at every single white-space character; runs of
// white space leave empty tokens.
QStringList tokensOf(const QString &line)
{
    // The list starts with one empty token, so last() below and first() in run have something to
    // return even for an empty line.
    QStringList tokens(QString{});
    for (QChar ch : line.trimmed()) {
        if (ch.isSpace())
            tokens.append(QString());
        else
            tokens.last().append(ch);
    }
    return tokens;
}

// apicmd's own joining: from the fourth argument token on, a comma goes
// before each token unless one is there already.
QString apiArgumentText(const QStringList &tokens)
{
    // The first three tokens join without a comma, so the id, the equals sign and the first value
    // may be typed apart. "apicmd 7 = 1 2 3" becomes "7=1,2,3": the commas are added before the 2
    // and the 3, tokens four and five.
    QString text;
    for (int i = 1; i < tokens.size(); ++i) {
        const QString &t = tokens.at(i);
        if (i >= 4 && !t.startsWith(QLatin1Char(',')) && !text.endsWith(QLatin1Char(',')))
            text.append(QLatin1Char(','));
        text.append(t);
    }
    return text;
}

QString byteList(const quint8 *bytes, quint64 n, bool hex)
{
    // Bytes 1, 2 and 10 give " = 1,2,10", or " = 01,02,0a" in hex; no bytes give an empty text.
    // storageReadRange cuts off the three leading characters, so keep their number.
    QString out;
    for (quint64 i = 0; i < n; ++i) {
        out += i == 0 ? QStringLiteral(" = ") : QStringLiteral(",");
        out += hex ? QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')) : QString::number(bytes[i]);
    }
    return out;
}

QString cellReply(quint16 key, int rc, const quint8 *bytes, quint64 n)
{
    const QString head = QStringLiteral("Send Message - \"storage %1\": ").arg(key);
    // The bytes are read only when rc is 0, so callers may pass an unfilled buffer after a
    // failure.
    if (rc != 0)
        return head + QStringLiteral("failed to respond!\n");
    return head + QStringLiteral("successful response") + byteList(bytes, n, false) + QStringLiteral("\n");
}

QString apiReply(quint16 id, int rc, const quint8 *bytes, quint64 n, bool hex)
{
    const QString head = QStringLiteral("Send Message - \"apicmd %1\": ").arg(id);
    if (rc != 0)
        return head + QStringLiteral("failed to respond!\n");
    return head + QStringLiteral("successful response") + byteList(bytes, n, hex) + QStringLiteral("\n");
}

// The first 29 bytes of the name's UTF-8 at most, never half a character,
// padded with zero bytes to the radio's 30.
QByteArray osdNameBytes(const QString &name)
{
    QByteArray utf8 = name.toUtf8();
    int cut = qMin(utf8.size(), DoskCommsThread::kOsdNameBytes - 1);
    // Steps back while the first byte cut off is a continuation byte. For 28 plain letters and a
    // two-byte letter the cut starts at 29, inside that letter, and moves to 28, which drops it
    // whole. When nothing is cut there is no byte at that index to examine.
    if (cut < utf8.size())
        while (cut > 0 && (quint8(utf8.at(cut)) & 0xC0) == 0x80)
            --cut;
    utf8.truncate(cut);
    // cut is at most 29, so at least one zero byte always ends the name.
    utf8.append(QByteArray(DoskCommsThread::kOsdNameBytes - cut, '\0'));
    return utf8;
}

// One console line with what it needs of the worker.
class ConsoleLine
{
public:
    // Keeps references to the worker and the line, so both must outlive the object; runConsoleLine
    // uses it as a temporary that ends with the call.
    ConsoleLine(DoskCommsThread &worker, UsbHandle handle, bool radioMode, bool tx,
                std::function<bool()> stopAsked, const QString &line)
        : w(worker)
        , handle(handle)
        , radioMode(radioMode)
        , tx(tx)
        , stopAsked(std::move(stopAsked))
        , line(line)
    {
    }

    void run();

private:
    void say(const QString &text) { emit w.sendDebugOutput(text); }
    QString quoted() const { return QStringLiteral("Send Message - \"") + line + QStringLiteral("\": "); }
    void unrecognized() { say(quoted() + QStringLiteral("Unrecognized request!\n")); }
    void doneOr(int rc, const QString &failure)
    {
        say(quoted() + (rc == 0 ? QStringLiteral("successful response\n") : failure));
    }
    QString noAnswer() const { return QStringLiteral("failed to respond!\n"); }

    // The radio operation inside pass-through in controller mode; switchFailed
    // tells a unit that no longer answers from a failed operation.
    int wrapped(const std::function<int()> &op, bool *switchFailed = nullptr)
    {
        // In the radio's own USB mode no controller sits in between, so the operation runs without
        // switches and switchFailed stays untouched. It is only ever set to true, so the caller
        // has to start it as false.
        if (radioMode)
            return op();
        const int on = w.dude_send_cmd(handle, kCmdPassThroughOn, nullptr, 0, nullptr, nullptr,
                                       DoskCommsThread::kPassThroughSwitchMs);
        // If the switch on fails the operation is not attempted, since its commands would not
        // reach the radio.
        if (on != 0) {
            if (switchFailed)
                *switchFailed = true;
            return on;
        }
        const int result = op();
        // Sent whether or not the operation succeeded, because a controller left in pass-through
        // would not go back to its own commands. If this switch fails, its code replaces the
        // operation's result, even a success.
        const int off = w.dude_send_cmd(handle, kCmdPassThroughOff, nullptr, 0, nullptr, nullptr,
                                        DoskCommsThread::kPassThroughSwitchMs);
        if (off != 0) {
            if (switchFailed)
                *switchFailed = true;
            return off;
        }
        return result;
    }
    // Sends a command to the controller itself. The data is copied because dude_send_cmd takes a
    // writable pointer, and an empty request goes out as null.
    int command(quint8 cmd, const QByteArray &data, int room, int timeoutMs, QByteArray *reply = nullptr)
    {
        QByteArray bytes = data;
        QByteArray answer(room, '\0');
        int len = room;
        const int rc = w.dude_send_cmd(handle, cmd, bytes.isEmpty() ? nullptr : reinterpret_cast<quint8 *>(bytes.data()),
                                       bytes.size(), reinterpret_cast<quint8 *>(answer.data()), &len, timeoutMs);
        // The reported length is held between 0 and room before it is used to cut the answer.
        // After a failure the reply is empty.
        if (reply)
            *reply = rc == 0 ? answer.left(qBound(0, len, room)) : QByteArray();
        return rc;
    }

    void radioSide();
    void storageRestore();
    void trace(bool on, const QString &name);
    void radioRestart();
    void storageReadRange();
    void storage();
    void storageRelay();
    void apiCommand();
    void macCommand();
    void fpgaReset();
    void osdName();

    DoskCommsThread &w;
    UsbHandle handle;
    bool radioMode;
    bool tx;
    std::function<bool()> stopAsked;
    const QString &line;
    QString arguments;
    QStringList tokens;
};

// Splits the line, finds the keyword in the table and calls its handler. Handlers take no
// parameters and read tokens and arguments, so both are filled first. The keyword ends at white
// space: "storage 5=1" is found, "storage5=1" is not.
void ConsoleLine::run()
{
    tokens = tokensOf(line);
    const QString keyword = tokens.first();
    // Joined without blanks, so "storage 7 = 1, 2" leaves "7=1,2" here. apiCommand needs the
    // separate tokens and builds its own text from them.
    arguments = tokens.mid(1).join(QString());
    const QString lower = keyword.toLower();

    struct Entry
    {
        const char *name;
        // When false, the keyword must be typed exactly as listed.
        bool anyCase;
        bool inRadioMode;
        void (ConsoleLine::*serve)();
    };
    // Whole keywords are compared, so the order of the entries does not matter: "storage" does not
    // catch "storagereadrange". The two trace entries have no handler because theirs takes
    // parameters.
    static const Entry kKeywords[] = {
        {"radioside", true, true, &ConsoleLine::radioSide},
        {"storagerestore", true, true, &ConsoleLine::storageRestore},
        {"traceoff", true, false, nullptr},
        {"traceon", true, false, nullptr},
        {"radiorestart", true, true, &ConsoleLine::radioRestart},
        {"storagereadrange", true, true, &ConsoleLine::storageReadRange},
        {"storage", true, true, &ConsoleLine::storage},
        {"storagerx2tx", false, false, &ConsoleLine::storageRelay},
        {"apicmd", true, false, &ConsoleLine::apiCommand},
        {"maccmd", true, false, &ConsoleLine::macCommand},
        {"fpgareset", true, false, &ConsoleLine::fpgaReset},
        {"osdname", false, true, &ConsoleLine::osdName},
    };
    for (const Entry &e : kKeywords) {
        if ((e.anyCase ? lower : keyword) != QLatin1String(e.name))
            continue;
        // A keyword that needs the controller is answered in radio mode like an unknown one.
        if (radioMode && !e.inRadioMode)
            break;
        if (!e.serve)
            trace(lower == QLatin1String("traceon"), lower);
        else
            (this->*e.serve)();
        return;
    }
    unrecognized();
}

void ConsoleLine::radioSide()
{
    DoskSide_e side = DOSK_SIDE_UNKNOWN;
    const int rc = wrapped([&] { return w.dosk_get_side(&side); });
    const QString head = QStringLiteral("Send Message - \"radioside\": ");
    if (rc != 0) {
        say(head + QStringLiteral("failed to respond!\n"));
        return;
    }
    // A side that is neither TX nor RX still counts as a successful answer and is shown as
    // UNKNOWN.
    const char *name = side == DOSK_SIDE_TX ? "TX" : side == DOSK_SIDE_RX ? "RX" : "UNKNOWN";
    say(head + QStringLiteral("successful response = ") + QLatin1String(name) + QStringLiteral("\n"));
}

// Anything typed after the keyword is ignored, and the answer names the keyword in lower case
// however it was typed.
void ConsoleLine::storageRestore()
{
    if (!radioMode)
        qDebug().noquote() << "storagerestore start";
    const int rc = wrapped([&] { return w.dosk_storage_restore(); });
    if (!radioMode)
        qDebug().noquote() << "storagerestore end";
    say(QStringLiteral("Send Message - \"storagerestore\": ")
        + (rc == 0 ? QStringLiteral("successful response\n") : QStringLiteral("failed to respond!\n")));
}

void ConsoleLine::trace(bool on, const QString &name)
{
    qDebug().noquote() << name << "start";
    // The radio's switch is inverted: 1 turns its trace output off.
    quint8 bytes[2] = {quint8(on ? 0x00 : 0x01), 0x00};
    // All repeats run inside a single pass-through frame, so the controller is switched once each
    // way and not once per repeat.
    const int rc = wrapped([&] { return w.dosk_api_write_repeat(handle, kTraceApiId, bytes, sizeof bytes, kTraceRepeats); });
    qDebug().noquote() << name << "end";
    say(QStringLiteral("Send Message - \"") + name + QStringLiteral("\": ")
        + (rc == 0 ? QStringLiteral("successful response\n") : QStringLiteral("failed to respond!\n")));
}

void ConsoleLine::radioRestart()
{
    // In controller mode success also needs the switch back to work after the restart, since a
    // failure there replaces the result.
    const int rc = wrapped([&] { return w.dosk_radio_system_restart(handle, false); });
    say(QStringLiteral("Send Message - \"radiorestart\": ")
        + (rc == 0 ? QStringLiteral("successful response\n") : QStringLiteral("failed to respond!\n")));
}

// Reads the cells from first to last, both included: "storagereadrange = 10, 12" reads cells 10,
// 11 and 12. Text before the equals sign and bounds after the second are ignored.
void ConsoleLine::storageReadRange()
{
    const QStringList parts = arguments.split(QLatin1Char('='));
    if (parts.size() < 2) {
        unrecognized();
        return;
    }
    const QStringList bounds = parts.at(1).split(QLatin1Char(','));
    quint32 first, last;
    if (bounds.size() < 2 || !parseNumber(bounds.at(0), 10, &first) || !parseNumber(bounds.at(1), 10, &last)) {
        unrecognized();
        return;
    }
    // If first is greater than last the loop does not run, and only the starting and finished
    // lines appear.
    say(quoted() + QStringLiteral("starting...\n\n"));
    // A unit that stops answering, or a stop of the worker, ends the walk:
    // it could otherwise hold the worker for hours.
    for (int cell = int(first & 0xFFFF); cell <= int(last & 0xFFFF); ++cell) {
        // Both bounds were cut to 16 bits, so 65537 starts at cell 1. The counter is an int
        // because a 16-bit one would wrap after 65535 and not pass a last cell of 65535.
        if (stopAsked())
            break;
        quint8 bytes[kValueRoom];
        quint64 n = kValueRoom;
        bool switchFailed = false;
        // Each cell gets its own pass-through frame, so a stop between two cells does not come in
        // the middle of one.
        const int rc = wrapped([&] { return w.dosk_storage_get(quint16(cell), bytes, &n); }, &switchFailed);
        const QString head = QStringLiteral(" - Cell %1 = ").arg(cell);
        if (rc != 0) {
            say(head + QStringLiteral("failed to read\n"));
            // A cell that cannot be read is skipped, but a failed switch means the controller
            // itself no longer answers. Radio mode has no switch, so there the walk goes on.
            if (switchFailed)
                break;
            continue;
        }
        n = qMin<quint64>(n, kValueRoom);
        // An empty cell is passed over without a line of its own.
        if (n == 0)
            continue;
        say(head + byteList(bytes, n, false).mid(3) + QStringLiteral("\n"));
    }
    // Also said when the walk ended early, so it marks the end of the output, not a complete
    // range.
    say(QStringLiteral("\nSend Message - \"") + line + QStringLiteral("\": finished!\n"));
}

// Without an equals sign the numbers are cells to read, each framed and answered separately; with
// one, the values are written to a single cell. Numbers are decimal on both sides.
void ConsoleLine::storage()
{
    if (!arguments.contains(QLatin1Char('='))) {
        const QList<quint32> keys = numbersIn(arguments, 10);
        if (keys.isEmpty()) {
            unrecognized();
            return;
        }
        for (quint32 k : keys) {
            // A read cuts the key to 16 bits and the answer shows the cell really read: 65541
            // reads and names cell 5.
            const quint16 key = quint16(k & 0xFFFF);
            quint8 bytes[kValueRoom];
            quint64 n = kValueRoom;
            const int rc = wrapped([&] { return w.dosk_storage_get(key, bytes, &n); });
            say(cellReply(key, rc, bytes, qMin<quint64>(n, kValueRoom)));
        }
        return;
    }
    const QStringList parts = arguments.split(QLatin1Char('='));
    quint32 key;
    QByteArray values = lowBytes(numbersIn(parts.at(1), 10));
    // A write refuses a key above 65535, because cutting it would overwrite another cell. It also
    // refuses a line without a single valid value.
    if (!parseNumber(parts.at(0), 10, &key) || key > kMaxTarget || values.isEmpty()
        || values.size() > kMaxStorageValues) {
        unrecognized();
        return;
    }
    const int rc = wrapped([&] {
        return w.dosk_storage_set(quint16(key), reinterpret_cast<quint8 *>(values.data()), quint64(values.size()));
    });
    doneOr(rc, noAnswer());
    // A TX takes a new channel table or region only once told to; the write's
    // own result does not matter here.
    if (!radioMode && tx && (key == kCellTxChannels || key == kCellRegion))
        command(kCmdChannelCommit, QByteArray("\x08\x00", 2), kValueRoom, kChannelCommitMs);
}

void ConsoleLine::storageRelay()
{
    if (!arguments.contains(QLatin1Char('='))) {
        const QList<quint32> keys = numbersIn(arguments, 10);
        // All keys are checked before the first request goes out, so one key above 255 refuses the
        // whole line instead of leaving it half served.
        bool oneByteKeys = true;
        for (quint32 k : keys)
            oneByteKeys = oneByteKeys && k <= kMaxRelayKey;
        if (keys.isEmpty() || !oneByteKeys) {
            unrecognized();
            return;
        }
        for (quint32 key : keys) {
            QByteArray reply;
            // For key 5 the request is the bytes 2, 0, 5, 1, 0.
            const int rc = command(kCmdRelay, QByteArray(1, char(kRelayRead)) + '\0' + char(key) + QByteArray("\x01\x00", 2),
                                   kRelayRoom, kRelayMs, &reply);
            say(cellReply(quint16(key), rc, reinterpret_cast<const quint8 *>(reply.constData()),
                          quint64(reply.size())));
        }
        return;
    }
    const QStringList parts = arguments.split(QLatin1Char('='));
    quint32 key;
    const QByteArray values = lowBytes(numbersIn(parts.at(1), 10));
    if (!parseNumber(parts.at(0), 10, &key) || key > kMaxRelayKey || values.isEmpty()
        || values.size() > kMaxRelayValues) {
        unrecognized();
        return;
    }
    QByteArray request;
    // The count comes before the values: writing 1 and 2 to key 5 sends 1, 1, 5, 2, 1, 2.
    request.append(char(kRelayWrite)).append(char(0x01)).append(char(key)).append(char(values.size()));
    request.append(values);
    QByteArray reply;
    const int rc = command(kCmdRelay, request, kRelayRoom, kRelayMs, &reply);
    // An answer alone is not a success: its first bytes must equal the values sent. Otherwise the
    // line shows the data that came back.
    if (rc != 0) {
        say(quoted() + noAnswer());
    } else if (reply.startsWith(values)) {
        say(quoted() + QStringLiteral("successful response\n"));
    } else {
        QString text = QStringLiteral("Send Message - Wrong response! Data in Cell %1:").arg(key);
        for (int i = 0; i < reply.size(); ++i)
            text += (i == 0 ? QStringLiteral(" ") : QStringLiteral(",")) + QString::number(quint8(reply.at(i)));
        say(text + QStringLiteral("\n"));
    }
}

// The id is decimal and the data bytes are hexadecimal: "apicmd 300,0a,ff" reads id 300 with the
// bytes 10 and 255, and "apicmd 300=10" writes the byte 16.
void ConsoleLine::apiCommand()
{
    const QString args = apiArgumentText(tokens);
    if (!args.contains(QLatin1Char('='))) {
        QStringList items = args.split(QLatin1Char(','));
        quint32 id32;
        // split returns at least one item even for an empty text, so there is always a first one
        // to take; parseNumber then refuses it if it is empty.
        if (!parseNumber(items.takeFirst(), 10, &id32)) {
            unrecognized();
            return;
        }
        const quint16 id = quint16(id32 & 0xFFFF);
        QByteArray data = lowBytes(numbersIn(items.join(QLatin1Char(',')), 16));
        int rc;
        QByteArray reply;
        // Id 0 without data asks the controller itself, with room for one byte of reply. Id 0 with
        // data goes to the radio like any other id.
        if (data.isEmpty() && id == 0) {
            rc = command(kCmdControllerApiRead, QByteArray(), 1, kControllerApiMs, &reply);
        } else {
            quint8 out[kValueRoom];
            quint64 n = kValueRoom;
            // Not put inside wrapped, because this call switches pass-through on and off itself;
            // the inner switch off would end an outer frame early. With no glue installed it
            // returns 1, which is shown as no response.
            rc = w.vt_vorna_read_cmd(handle, id, data.isEmpty() ? nullptr : reinterpret_cast<quint8 *>(data.data()),
                                     quint64(data.size()), out, &n);
            if (rc == 0)
                reply = QByteArray(reinterpret_cast<const char *>(out), int(qMin<quint64>(n, kValueRoom)));
        }
        say(apiReply(id, rc, reinterpret_cast<const quint8 *>(reply.constData()), quint64(reply.size()), true));
        return;
    }
    const QStringList parts = args.split(QLatin1Char('='));
    quint32 id;
    if (!parseNumber(parts.at(0), 10, &id) || id > kMaxTarget) {
        unrecognized();
        return;
    }
    QByteArray values = lowBytes(numbersIn(parts.at(1), 16));
    int rc;
    // The order of these tests matters: a line without values goes to the radio for any id, 0
    // included. With values, ids 1300 and 1301 go out as the link command and id 0 as a controller
    // write; both carry the values without the id.
    if (values.isEmpty())
        rc = w.vt_vorna_write_cmd(handle, quint16(id), nullptr, 0);
    else if (id == kLinkApiFirst || id == kLinkApiSecond)
        rc = command(kCmdLinkWrite, values, kValueRoom, kLinkWriteMs);
    else if (id == 0)
        rc = command(kCmdControllerApiWrite, values, kValueRoom, kControllerApiMs);
    else
        rc = w.vt_vorna_write_cmd(handle, quint16(id), reinterpret_cast<quint8 *>(values.data()),
                                  quint64(values.size()));
    doneOr(rc, QStringLiteral("failed to apply!\n"));
}

// Talks to the controller without pass-through. Values are decimal here, so "maccmd 9=10" writes
// 10 where apicmd would write 16. A read may list several ids, each answered on its own line.
void ConsoleLine::macCommand()
{
    if (!arguments.contains(QLatin1Char('='))) {
        const QList<quint32> ids = numbersIn(arguments, 10);
        if (ids.isEmpty()) {
            unrecognized();
            return;
        }
        for (quint32 i : ids) {
            const quint16 id = quint16(i & 0xFFFF);
            quint8 out[kValueRoom];
            quint64 n = kValueRoom;
            const int rc = w.dude_api_read(handle, id, nullptr, 0, out, &n);
            say(apiReply(id, rc, out, qMin<quint64>(n, kValueRoom), false));
        }
        return;
    }
    const QStringList parts = arguments.split(QLatin1Char('='));
    quint32 id;
    if (!parseNumber(parts.at(0), 10, &id) || id > kMaxTarget) {
        unrecognized();
        return;
    }
    QByteArray values = lowBytes(numbersIn(parts.at(1), 10));
    const int rc = w.dude_api_write(handle, quint16(id),
                                    values.isEmpty() ? nullptr : reinterpret_cast<quint8 *>(values.data()),
                                    quint64(values.size()));
    doneOr(rc, QStringLiteral("failed to apply!\n"));
    // Follows each write, even a failed one, after the answer has been given; its own result is
    // ignored. Reads do not send it.
    command(kCmdVideoReset, QByteArray(), kValueRoom, kVideoResetMs);
}

void ConsoleLine::fpgaReset()
{
    const int rc = command(kCmdVideoReset, QByteArray(), kValueRoom, kVideoResetMs);
    say(QStringLiteral("Send Message - \"fpgareset\": ")
        + (rc == 0 ? QStringLiteral("successful response\n") : QStringLiteral("failed to respond!\n")));
}

// In controller mode only a TX unit is asked for its name; any other gets the no-response answer
// without traffic. In that case rc keeps its starting value of 1.
void ConsoleLine::osdName()
{
    // The radio-USB console reaches the name on either side.
    const bool reachable = radioMode || tx;
    if (!arguments.contains(QLatin1Char('='))) {
        quint8 name[DoskCommsThread::kOsdNameBytes] = {};
        quint64 n = 0;
        int rc = 1;
        if (reachable) {
            // All four tries share one pass-through frame, and the first success ends them.
            rc = wrapped([&] {
                int r = 1;
                for (int i = 0; i < kNameAttempts && r != 0; ++i) {
                    // Set again before each try, because n carries the room in and the length out,
                    // and a failed try may have changed it.
                    n = sizeof name;
                    r = w.dosk_radio_name_get(name, &n);
                }
                return r;
            });
        }
        if (rc != 0) {
            say(quoted() + noAnswer());
            return;
        }
        n = qMin<quint64>(n, sizeof name);
        QString text = quoted() + QStringLiteral("successful response");
        if (n > 0) {
            const char *chars = reinterpret_cast<const char *>(name);
            // The name ends at its first zero byte or after n bytes, whichever comes first, so a
            // reply that fills the buffer needs no terminator.
            text += QStringLiteral(" = ") + QString::fromUtf8(chars, int(qstrnlen(chars, uint(n))));
        }
        say(text + QStringLiteral("\n"));
        return;
    }
    if (!reachable) {
        say(quoted() + noAnswer());
        return;
    }
    // Nothing after the equals sign is accepted as an empty name and written as zero bytes
    // throughout.
    QByteArray bytes = osdNameBytes(arguments.split(QLatin1Char('=')).at(1));
    const int rc = wrapped([&] {
        return w.dosk_radio_name_set(reinterpret_cast<quint8 *>(bytes.data()), quint64(bytes.size()));
    });
    doneOr(rc, noAnswer());
}

} // namespace

// Must be called without the mutex held, since it locks it here, in currentUsbHandle and each time
// stopAsked is called. The side and the handle are read once and stay fixed for the whole line.
void DoskCommsThread::runConsoleLine(const QString &line, bool radioMode)
{
    bool tx;
    {
        QMutexLocker l(&mutex);
        tx = getSide(modelInfo.model) == DOSK_SIDE_TX;
    }
    auto stopAsked = [this] {
        QMutexLocker l(&mutex);
        return stopRequested;
    };
    // run returns only when the line has been carried out, so the temporary and the references it
    // holds stay valid throughout.
    ConsoleLine(*this, currentUsbHandle(), radioMode, tx, stopAsked, line).run();
}

void DoskCommsThread::sendStringCommand(QString &command)
{
    runConsoleLine(command, false);
}

void DoskCommsThread::doskSendStringCommand(QString &command)
{
    runConsoleLine(command, true);
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveConsoleCommandRequest(UsbHandle)
{
    // The text is copied so that the mutex is free while the line runs; a long range read would
    // otherwise block everyone who needs it. The handle parameter is unused because runConsoleLine
    // fetches the current one.
    QString text;
    {
        QMutexLocker l(&mutex);
        text = consoleText;
    }
    sendStringCommand(text);
    // The console never fails its request; its answers are the Status lines.
    return SettingsOutcome::success();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeConsoleCommandRequest(UsbHandle)
{
    // Differs from serveConsoleCommandRequest only in running the line in radio mode, without
    // switches and with fewer keywords. Here too the request succeeds whatever the line's outcome.
    QString text;
    {
        QMutexLocker l(&mutex);
        text = consoleText;
    }
    doskSendStringCommand(text);
    return SettingsOutcome::success();
}
