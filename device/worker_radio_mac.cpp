// The radio MAC upgrade ("Radio 2"): the worker announces the section of the
// radio's side, and the radio then pulls the daemon block and the section
// with data requests that are answered with raw bytes of the image.
#include "device/doskcommsthread.h"

#include "device/radiomac.h"

#include <QDebug>
#include <QtEndian>

#include <cstring>

namespace {

// Lets the radio drive the transfer: after a start frame the radio names byte counts, and the
// worker answers each with the next raw slice of the image. dude_radio_mac_upgrade only opens and
// closes the controller's pass-through around dosk_update_mac_array, which does the work. The
// order is fixed: side, layout, start frame, bootloader reply, daemon header, daemon body,
// section, restart. The first step that fails ends the run with a nonzero result.
constexpr quint8 kPassThroughOn = 0x31;
constexpr quint8 kPassThroughOff = 0x32;
constexpr quint8 kMacStart = 0x7B;
constexpr quint8 kMacStartPayloadBytes = 29;
constexpr int kMacStartBytes = 34;
constexpr quint8 kBootloaderStarted = 0xF5;
constexpr quint8 kDataRequest = 0xE3;
constexpr int kBootloaderStartedS = 300;
constexpr int kFirstRequestS = 20;
constexpr int kRequestS = 300;
constexpr int kAnswerWriteS = 10;
// A radio that keeps asking for nothing must not hold the worker.
constexpr int kMaxEmptyRequestsInRow = 8;

} // namespace

int DoskCommsThread::dude_radio_mac_upgrade(const char *image, int size)
{
    const UsbHandle handle = currentUsbHandle();
    const int on = dude_send_cmd(handle, kPassThroughOn, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    if (on != 0)
        return on;
    dosk_clear_cmd();
    // A negative size becomes 0 here, because converting it straight to unsigned would turn it
    // into a huge length.
    const int rc = dosk_update_mac_array(reinterpret_cast<const unsigned char *>(image), unsigned(qMax(size, 0)));
    // Pass-through is switched off whether or not the upgrade worked. The upgrade's own error
    // takes precedence over an error from this switch.
    const int off = dude_send_cmd(handle, kPassThroughOff, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    return rc != 0 ? rc : off;
}

int DoskCommsThread::dosk_update_mac_array(const unsigned char *image, unsigned int size)
{
    const UsbHandle handle = currentUsbHandle();
    const qint64 total = qint64(size);
    qint64 last = -1;
    // Takes thousandths and reports bytes: with a total of 200000, 50 becomes 10000. Repeated
    // values are dropped, and last starts at -1 so that the first 0 still goes out.
    auto progress = [&](qint64 permille) {
        if (permille == last)
            return;
        last = permille;
        emit upgradeProgess(permille * total / 1000, total, UPGRADE_RADIO_MAC);
    };
    auto fail = [&](const char *what) {
        emit sendDebugOutput(QString::fromLatin1(what) + QLatin1Char('\n'));
        qDebug().noquote() << what;
        return 1;
    };

    progress(0);
    dosk_debug_set(handle, false);
    dosk_clear_cmd();

    DoskSide_e radioSide = DOSK_SIDE_UNKNOWN;
    if (dosk_get_side(&radioSide) != 0)
        return 1;
    emit sendDebugOutput(QStringLiteral("MAC side is %1\n").arg(int(radioSide)));

    RadioMacLayout layout;
    if (!radioMacLayout(image, total, radioSide, &layout))
        return 1;

    // Bytes not set below stay 0. The descriptor starts at byte 6, so it may take at most 34 - 6 =
    // 28 bytes before it would run past the frame.
    quint8 start[kMacStartBytes] = {};
    start[2] = kMacStart;
    start[3] = kMacStartPayloadBytes;
    {
        QMutexLocker l(&mutex);
        start[4] = usbCommsMode == USB_COMMS_CONTROLLER ? 0 : 1;
    }
    memcpy(start + 6, image + layout.descriptorOffset, RadioMacLayout::kDescriptorBytes);
    if (dosk_send_cmd(handle, start, kRadioFrameWriteS) != 0)
        return fail("Failing in MAC start cmd send");

    quint8 reply[kRadioReplyRoom];
    quint64 len = kRadioReplyRoom;
    // The awaited code goes in through reply[0] and the buffer's room through len, so both must be
    // set again before each receive.
    reply[0] = kBootloaderStarted;
    if (dosk_recv_cmd(handle, reply, &len, kBootloaderStartedS) != 0)
        return fail("Failing in Bootloader started cmd recv");
    progress(50);

    // The number of bytes a request asks for; 0 when it says none.
    auto await = [&](int timeoutS, qint64 *wanted) {
        reply[0] = kDataRequest;
        len = kRadioReplyRoom;
        if (dosk_recv_cmd(handle, reply, &len, timeoutS) != 0)
            return false;
        *wanted = len >= 2 ? qFromLittleEndian<quint16>(reply) : 0;
        return true;
    };
    // Exactly the bytes asked for from at, cut only by the end of the image.
    auto answer = [&](qint64 at, qint64 wanted) {
        // With a total of 1000, at 900 and 256 wanted, 100 bytes go out. At the end of the image n
        // is 0, and the send is still made, with a null pointer.
        const qint64 n = qBound<qint64>(0, qMin(wanted, total - at), total);
        quint8 *data = const_cast<quint8 *>(image) + at;
        return dosk_send_raw(n > 0 ? data : nullptr, quint64(n), kAnswerWriteS) == 0;
    };

    qint64 wanted = 0;
    if (!await(kFirstRequestS, &wanted))
        return fail("Failing in received data cmd recv");
    // This first request is answered from the daemon header and does not count towards the daemon
    // body, which the loop below starts at its own offset.
    if (!answer(layout.daemonHeaderOffset, wanted))
        return fail("Failing in daemon data cmd send");

    struct Block
    {
        qint64 offset;
        qint64 length;
        // Thousandths of the whole: the daemon body moves progress from 100 to 300, the section
        // from 300 to 900.
        qint64 progressFrom;
        qint64 progressSpan;
        const char *recvFailure;
        const char *recvLog;
        const char *sendFailure;
        const char *done;
    };
    const Block blocks[2] = {
        {layout.daemonBodyOffset, layout.daemonBodyLength, 100, 200, "Failing in  do recv", "Failing in first loop recv",
         "Failing in first loop send", "Done with first while loop!"},
        {layout.sectionOffset, layout.sectionLength, 300, 600, "Failing in second loop recv",
         "Failing in second loop recv", "Failing in second loop send", "Done with second while loop!"},
    };
    for (const Block &b : blocks) {
        if (b.length <= 0)
            continue;
        qint64 at = b.offset;
        qint64 sent = 0;
        int emptyInRow = 0;
        // sent adds up what the radio asked for, not what was written, so the loop ends even where
        // the image's end cut an answer. A length of 1000 asked for as 512 and 512 gives 1024,
        // which the progress line clamps to 1000.
        while (sent < b.length) {
            if (!await(kRequestS, &wanted)) {
                emit sendDebugOutput(QString::fromLatin1(b.recvFailure) + QLatin1Char('\n'));
                qDebug().noquote() << b.recvLog;
                return 1;
            }
            if (!answer(at, wanted))
                return fail(b.sendFailure);
            // Tested after each answer, empty ones included, so a cancel ends the run between two
            // requests and without the restart.
            if (!upgradePending(~quint64(0)))
                return 1;
            if (wanted == 0) {
                if (++emptyInRow >= kMaxEmptyRequestsInRow)
                    return fail("Failing in MAC upgrade: the radio asks for no data");
                continue;
            }
            emptyInRow = 0;
            at = qMin(at + wanted, total);
            sent += wanted;
            progress(b.progressFrom + qMin(sent, b.length) * b.progressSpan / b.length);
        }
        qDebug().noquote() << b.done;
    }

    progress(900);
    if (dosk_radio_system_restart(handle, true) != 0)
        return fail("Failing in system restart");
    emit upgradeProgess(total, total, UPGRADE_RADIO_MAC);
    return 0;
}
