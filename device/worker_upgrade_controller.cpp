// The upgrades written through the controller protocol: the MK22
// controller's own image, the video processor (FPGA) and the USB bridge (FX3).
#include "device/doskcommsthread.h"

#include <QDebug>
#include <QtEndian>

namespace {

// Trimming works in steps of this size counted back from the image's end, so a trimmed length need
// not be a multiple of 256.
constexpr int kErasedBlockBytes = 256;
constexpr char kErasedByte = char(0xFF);

constexpr int kMk22CheckSpanBytes = 65536;
constexpr int kMk22StartMs = 8000;
constexpr int kMk22PieceBytes = 57;
constexpr int kMk22PieceMs = 3000;
constexpr int kMk22FinishMs = 2000;
constexpr int kMk22ProgressSteps = 200;

constexpr int kFpgaStartMs = 90000;
constexpr int kFpgaSmallPieceBytes = 57;
constexpr int kFpgaLargePieceBytes = 505;
constexpr int kFpgaPieceMs = 3000;
constexpr int kFpgaFinishMs = 2000;
constexpr int kFpgaProgressSteps = 1000;
// The window's one-second timer covers the erase in this many ticks.
constexpr quint32 kFpgaEraseTicks = 375;

constexpr int kFx3StartMs = 60000;
constexpr int kFx3PieceBytes = 57;
constexpr int kFx3PieceMs = 2000;
constexpr int kFx3FinishMs = 1000;
constexpr int kFx3ProgressSteps = 200;
constexpr quint32 kFx3EraseTicks = 60;

constexpr quint8 kStatusAccepted = 0;

// Distance between two progress reports; never 0, so small images cannot stall the marks.
qint64 progressStep(qint64 size, int steps)
{
    // A 100000-byte image with 200 steps reports about every 500 bytes; a 100-byte one would
    // divide to 0 and gets 1.
    return qMax<qint64>(1, size / steps);
}

// Progress that runs on from where the simulated erase progress stopped.
qint64 dataProgress(qint64 base, qint64 n, qint64 offset)
{
    // With base 400, n 1000 and offset 500 this gives 400 + 600 * 500 / 1000 = 700. n must not be
    // 0; the callers only get here inside a loop that needs offset < n.
    return base + (n - base) * offset / n;
}

} // namespace

// Drops whole 256-byte runs of 0xFF from the end and stops at the first run holding any other
// byte. For 600 bytes whose last 300 are 0xFF, bytes 344 to 599 go, the next run has data from
// byte 299 down, and 344 is returned, leaving 44 erased bytes in place.
int DoskCommsThread::trimTrailingErasedBlocks(const char *image, int size)
{
    if (!image || size <= 0)
        return size;
    int n = size;
    while (n > 0) {
        const int from = qMax(0, n - kErasedBlockBytes);
        for (int i = from; i < n; ++i)
            if (image[i] != kErasedByte)
                return n;
        // Everything down to the start was erased, so the full size is returned: a blank image is
        // written whole rather than cut to its first bytes.
        if (n <= kErasedBlockBytes)
            return size;
        n -= kErasedBlockBytes;
    }
    return size;
}

int DoskCommsThread::dude_fpga_get_size(const char *image, int size)
{
    if (size < 1)
        return size;
    return trimTrailingErasedBlocks(image, size);
}

quint16 DoskCommsThread::mk22ImageCheck(const char *image, int size, bool padToSpan)
{
    // CRC-16/ARC: reflected polynomial 0xA001, initial 0, no final XOR.
    auto feed = [](quint16 crc, quint8 byte) {
        crc ^= byte;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
        return crc;
    };
    quint16 crc = 0;
    for (int i = 0; i < size; ++i)
        crc = feed(crc, quint8(image[i]));
    // The check then covers the image as if 0xFF filled the rest of the 65536-byte span: 60000
    // bytes are followed by 5536 of padding. A longer image gets no padding and all its bytes
    // count.
    if (padToSpan)
        for (int i = qMax(0, size); i < kMk22CheckSpanBytes; ++i)
            crc = feed(crc, 0xFF);
    return crc;
}

// Sends the check (0x11), the image in pieces (0x12) and the finish (0x13), in that order. Returns
// 0 on success, 1 for an empty image or a refusal, and otherwise the code from dude_send_cmd.
int DoskCommsThread::dude_xmega_upgrade(const char *image, int size)
{
    if (!image || size <= 0)
        return 1;
    UsbHandle handle;
    DoskModelInfo info;
    {
        // Copied under the lock, so the mutex is not held during the long exchanges below.
        QMutexLocker l(&mutex);
        handle = usbHandle;
        info = modelInfo;
    }
    emit upgradeProgess(0, 0, UPGRADE_XMEGA);

    const quint16 check = mk22ImageCheck(image, size, !hasSAM4SProccessor(info.model));
    // High byte first: a check of 0x1234 goes out as 0x12, 0x34.
    quint8 start[2] = {quint8(check >> 8), quint8(check & 0xFF)};
    quint8 status = kStatusAccepted;
    int room = 1;
    int rc = dude_send_cmd(handle, 0x11, start, 2, &status, &room, kMk22StartMs);
    if (rc != 0)
        return rc;
    // A unit that refuses the image says so in its status byte.
    if (status != kStatusAccepted)
        return 1;

    const qint64 step = progressStep(size, kMk22ProgressSteps);
    qint64 mark = step;
    for (int offset = 0; offset < size; offset += kMk22PieceBytes) {
        const int piece = qMin(kMk22PieceBytes, size - offset);
        // Zeroed because 0 means accepted: only a byte written by the reply can turn this into a
        // refusal.
        quint8 reply[kMk22PieceBytes] = {};
        room = kMk22PieceBytes;
        rc = dude_send_cmd(handle, 0x12, reinterpret_cast<quint8 *>(const_cast<char *>(image + offset)), piece, reply,
                           &room, kMk22PieceMs);
        if (rc != 0)
            return rc;
        if (reply[0] != kStatusAccepted)
            return 1;
        // The offset is the start of the piece just accepted, so reports trail by one piece and
        // the full size is reported only after the finish.
        if (offset > mark) {
            emit upgradeProgess(offset, size, UPGRADE_XMEGA);
            mark += step;
        }
    }

    // A controller may restart into its new firmware before it answers the
    // finish: a missing answer is logged, not a failure. A controller that
    // does answer and refuses the image (its check did not match) fails it.
    status = kStatusAccepted;
    room = 1;
    rc = dude_send_cmd(handle, 0x13, nullptr, 0, &status, &room, kMk22FinishMs);
    if (rc != 0)
        qDebug().noquote() << "dude_xmega_upgrade(): no answer to the finish:" << rc;
    else if (status != kStatusAccepted)
        return 1;
    emit upgradeProgess(size, size, UPGRADE_XMEGA);
    return 0;
}

// Every failure, a time-out included, comes back as 1. A size of 0 is allowed: the start then
// announces length 0 and no pieces follow.
int DoskCommsThread::dude_fpga_upgrade(const char *image, int size)
{
    if (!image || size < 0)
        return 1;
    const int n = trimTrailingErasedBlocks(image, size);
    UsbHandle handle;
    DoskModelInfo info;
    XmegaVer version;
    {
        QMutexLocker l(&mutex);
        handle = usbHandle;
        info = modelInfo;
        version = xmegaVersion;
        // The tick count must be cleared before the signal below starts the timer, or the base
        // would include ticks from an earlier upgrade.
        timerProgressTicks = 0;
        // For 750000 bytes each tick stands for 2000. Below 375 bytes the step is 0 and the
        // simulated progress stays at 0.
        timerProgressStep = quint32(n) / kFpgaEraseTicks;
        timerProgressTotal = quint32(n);
    }
    emit upgradeProgess(0, n, UPGRADE_FPGA);
    emit upgradeProgressByTimer(true, UPGRADE_FPGA);

    quint8 length[4];
    // The trimmed length is announced, and it must match the bytes the loop sends.
    qToBigEndian<quint32>(quint32(n), length);
    quint8 status = kStatusAccepted;
    int room = 1;
    int rc = dude_send_cmd(handle, 0x21, length, 4, &status, &room, kFpgaStartMs);
    // Sent before the result is looked at, so the timer is stopped on failure too.
    emit upgradeProgressByTimer(false, UPGRADE_FPGA);
    if (rc != 0 || status != kStatusAccepted)
        return 1;

    qint64 base;
    {
        QMutexLocker l(&mutex);
        // 100 ticks of 2000 give 200000; 400 ticks give 800000, which the bound cuts to an n of
        // 750000.
        base = qint64(timerProgressTicks) * qint64(timerProgressStep);
    }
    // The window's timer may run past the erase; progress never runs backwards or over.
    base = qBound<qint64>(0, base, n);
    const int pieceBytes =
        doesDeviceUseSupport512kbUSBPackects(info, version) ? kFpgaLargePieceBytes : kFpgaSmallPieceBytes;
    const qint64 step = progressStep(n, kFpgaProgressSteps);
    qint64 mark = step;
    for (int offset = 0; offset < n; offset += pieceBytes) {
        const int piece = qMin(pieceBytes, n - offset);
        status = kStatusAccepted;
        room = 1;
        rc = dude_send_cmd(handle, 0x22, reinterpret_cast<quint8 *>(const_cast<char *>(image + offset)), piece,
                           &status, &room, kFpgaPieceMs);
        if (rc != 0 || status != kStatusAccepted)
            return 1;
        {
            // Clearing the mask cancels the upgrade after the current piece, and the finish
            // command is not sent.
            QMutexLocker l(&mutex);
            if (upgradeRequestMask == 0)
                return 1;
        }
        if (offset > mark) {
            emit upgradeProgess(dataProgress(base, n, offset), n, UPGRADE_FPGA);
            mark += step;
        }
    }

    // Unlike the controller's own upgrade, a missing answer to the finish is a failure here.
    status = kStatusAccepted;
    room = 1;
    rc = dude_send_cmd(handle, 0x23, nullptr, 0, &status, &room, kFpgaFinishMs);
    if (rc != 0 || status != kStatusAccepted)
        return 1;
    emit upgradeProgess(n, n, UPGRADE_FPGA);
    return 0;
}

int DoskCommsThread::dude_usb3_upgrade(const char *image, int size)
{
    if (!image || size < 0)
        return 1;
    emit upgradeProgess(0, size, UPGRADE_FX3);
    const int n = trimTrailingErasedBlocks(image, size);
    UsbHandle handle;
    {
        QMutexLocker l(&mutex);
        handle = usbHandle;
        timerProgressTicks = 0;
        // The simulated progress runs over the untrimmed size, while the data reports further down
        // use the trimmed n as their total.
        timerProgressStep = quint32(size) / kFx3EraseTicks;
        timerProgressTotal = quint32(size);
    }
    emit upgradeProgressByTimer(true, UPGRADE_FX3);

    quint8 length[4];
    qToBigEndian<quint32>(quint32(n), length);
    quint8 status = kStatusAccepted;
    int room = 1;
    int rc = dude_send_cmd(handle, 0x41, length, 4, &status, &room, kFx3StartMs);
    emit upgradeProgressByTimer(false, UPGRADE_FX3);
    if (rc != 0)
        return rc;
    if (status != kStatusAccepted)
        return 1;

    qint64 base;
    {
        QMutexLocker l(&mutex);
        base = qint64(timerProgressTicks) * qint64(timerProgressStep);
    }
    // With size 6000 and n 5000, 60 ticks of 100 give 6000, cut here to 5000; the data reports
    // then stay at 5000.
    base = qBound<qint64>(0, base, n);
    const qint64 step = progressStep(size, kFx3ProgressSteps);
    qint64 mark = step;
    for (int offset = 0; offset < n; offset += kFx3PieceBytes) {
        const int piece = qMin(kFx3PieceBytes, n - offset);
        status = kStatusAccepted;
        room = 1;
        rc = dude_send_cmd(handle, 0x42, reinterpret_cast<quint8 *>(const_cast<char *>(image + offset)), piece,
                           &status, &room, kFx3PieceMs);
        if (rc != 0)
            return rc;
        if (status != kStatusAccepted)
            return 1;
        {
            // As for the video processor, a cleared mask ends the loop with 1 and leaves out the
            // finish.
            QMutexLocker l(&mutex);
            if (upgradeRequestMask == 0)
                return 1;
        }
        if (offset > mark) {
            emit upgradeProgess(dataProgress(base, n, offset), n, UPGRADE_FX3);
            mark += step;
        }
    }

    status = kStatusAccepted;
    room = 1;
    rc = dude_send_cmd(handle, 0x43, nullptr, 0, &status, &room, kFx3FinishMs);
    // The finish must be answered and accepted; a failed exchange returns its own code, a refusal
    // 1.
    if (rc != 0)
        return rc;
    if (status != kStatusAccepted)
        return 1;
    emit upgradeProgess(n, n, UPGRADE_FX3);
    return 0;
}
