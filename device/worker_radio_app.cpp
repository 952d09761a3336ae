// The radio application upgrade ("Radio 1"): the script around the upload,
// and the upload of an Intel HEX image through the radio's bootloader, with
// the bootloader refreshed first when it is older than the application needs.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/radiohex.h"
#include "device/radiorefreshimages.h"
#include "device/radioscript.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr quint8 kPassThroughOn = 0x31;
constexpr quint8 kPassThroughOff = 0x32;
// Prepares the controller's radio link for an upload.
constexpr quint8 kPrepareRadioLink = 0x35;
constexpr int kPrepareRadioLinkMs = 8000;

constexpr quint8 kExecBootloader = 0x92;
constexpr quint8 kBootloaderVersion = 0x8D;
constexpr quint8 kUploadStart = 0x8C;
constexpr quint8 kEraseDone = 0x93;
constexpr quint8 kDataFrame = 0x8E;
constexpr quint8 kImageEnd = 0x8F;
constexpr quint8 kUploadEnd = 0x90;
constexpr int kBootloaderReplyS = 10;
// The erase-done report delivered with the reply to 0x8C: four bytes, the
// second the report's command.
constexpr quint64 kEraseDoneWithReplyBytes = 4;

constexpr int kAfterExecBootloaderMs = 2000;
constexpr int kAroundUploadMs = 2000;

// Bootloaders older than this are refreshed before the upload.
constexpr int kCurrentBootloaderMajor = 2;
constexpr int kCurrentBootloaderMinor = 6;

constexpr int kDataFrameHeaderBytes = 12;
constexpr int kDataFrameBytes = kDataFrameHeaderBytes + RadioHex::kMaxDataBytes + 1;

const QString kStatusPrefix = QStringLiteral("Radio 1 Upgrade Status - ");

// Progress in per mille of total, emitted only when it changes.
class PermilleProgress
{
public:
    PermilleProgress(DoskCommsThread *worker, qint64 total, int fileId)
        : m_worker(worker)
        , m_total(total)
        , m_fileId(fileId)
    {
    }
    void set(qint64 permille)
    {
        if (permille == m_last)
            return;
        m_last = permille;
        emit m_worker->upgradeProgess(permille * m_total / 1000, m_total, m_fileId);
    }

private:
    DoskCommsThread *m_worker;
    qint64 m_total;
    int m_fileId;
    qint64 m_last = -1;
};

} // namespace

int DoskCommsThread::dude_radio_app_upgrade(const char *image, int size, QString &script)
{
    // A damaged image must fail before the radio's flash is touched.
    if (!RadioHex::checkImage(image, size, 0)) {
        emit sendDebugOutput(kStatusPrefix + QStringLiteral("the application image is damaged\n"));
        return 1;
    }
    const UsbHandle handle = currentUsbHandle();
    const int on = dude_send_cmd(handle, kPassThroughOn, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    if (on != 0)
        return on;

    RadioSavedCells saved;
    bool uploadRan = false;
    bool uploadOk = false;
    // A cell the script meant to keep or set, lost on the way.
    bool cellLost = false;
    for (const RadioScriptLine &line : parseRadioScript(script, true)) {
        if (line.action == RadioScriptLine::UpgradeApp) {
            uploadOk = runRadioAppUpload(image, size) == 0;
            dosk_clear_cmd();
            uploadRan = true;
            if (!uploadOk)
                emit sendDebugOutput(kStatusPrefix + QStringLiteral("\"dosk_update_app_array\": failed\n"));
            continue;
        }
        const int rc = runRadioScriptLine(line, saved, kStatusPrefix, true);
        if (rc != 0 && (line.action == RadioScriptLine::Write || line.action == RadioScriptLine::WriteBack))
            cellLost = true;
    }
    if (!uploadRan)
        uploadOk = runRadioAppUpload(image, size) == 0;

    dosk_clear_cmd();
    int off = dude_send_cmd(handle, kPassThroughOff, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    if (off != 0) {
        dosk_clear_cmd();
        off = dude_send_cmd(handle, kPassThroughOff, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    }
    if (!uploadOk || cellLost)
        return 1;
    return off;
}

int DoskCommsThread::runRadioAppUpload(const char *image, int size)
{
    const UsbHandle handle = currentUsbHandle();
    auto twice = [&](quint8 cmd) {
        if (dude_send_cmd(handle, cmd, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs) != 0)
            dude_send_cmd(handle, cmd, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    };
    twice(kPassThroughOff);
    dude_send_cmd(handle, kPrepareRadioLink, nullptr, 0, nullptr, nullptr, kPrepareRadioLinkMs);
    Clock::instance().sleepMs(kAroundUploadMs);
    twice(kPassThroughOn);
    const int rc = dosk_update_app_array(reinterpret_cast<const unsigned char *>(image), unsigned(qMax(size, 0)));
    Clock::instance().sleepMs(kAroundUploadMs);
    return rc;
}

int DoskCommsThread::radioBootloaderCommand(UsbHandle handle, quint8 cmd, quint8 *reply, quint64 *len)
{
    quint8 frame[5] = {0, 0, cmd, 0, 0};
    if (dosk_send_cmd(handle, frame, kRadioFrameWriteS) != 0)
        return -1;
    reply[0] = cmd;
    *len = kRadioReplyRoom;
    return dosk_recv_cmd(handle, reply, len, kBootloaderReplyS) == 0 ? 0 : 1;
}

int DoskCommsThread::radioEraseFlash(UsbHandle handle)
{
    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    if (radioBootloaderCommand(handle, kUploadStart, reply, &len) != 0) {
        qDebug().noquote() << "APP UPGRADE FAILED TO RECV VT_DUDE_API_CMD_BL_FWU_START";
        return 1;
    }
    if (len == kEraseDoneWithReplyBytes && reply[1] == kEraseDone)
        return 0;
    reply[0] = kEraseDone;
    len = kRadioReplyRoom;
    if (dosk_recv_cmd(handle, reply, &len, kBootloaderReplyS) != 0) {
        qDebug().noquote() << "APP UPGRADE FAILED TO RECV VT_DUDE_API_CMD_BL_ERASE_DONE";
        return 1;
    }
    return 0;
}

int DoskCommsThread::sendRadioHexImage(UsbHandle handle, const char *image, qint64 size, qint64 offset,
                                       const std::function<void(qint64 next)> &progress)
{
    // Every image starts from the base of the address space.
    radioHexUpperAddress = 0;
    RadioHex::LineWalker walker(image, size, offset);
    const char *line = nullptr;
    int length = 0;
    while (walker.next(&line, &length)) {
        const int type = dosk_send_app_line(line, length);
        if (type < 0)
            return 1;
        if (type == RadioHex::kData) {
            quint8 reply[kRadioReplyRoom] = {kDataFrame};
            quint64 len = kRadioReplyRoom;
            if (dosk_recv_cmd(handle, reply, &len, kBootloaderReplyS) != 0)
                return 1;
        }
        if (type == RadioHex::kEndOfFile)
            break;
        if (!upgradePending(~quint64(0)))
            return 1;
        progress(walker.offset());
    }
    return 0;
}

int DoskCommsThread::dosk_update_app_array(const unsigned char *image, unsigned int size)
{
    const char *text = reinterpret_cast<const char *>(image);
    if (!RadioHex::checkImage(text, size, 0)) {
        qDebug().noquote() << "APP UPGRADE IMAGE IS DAMAGED";
        return 1;
    }
    const UsbHandle handle = currentUsbHandle();
    Clock &clock = Clock::instance();
    PermilleProgress progress(this, qint64(size), UPGRADE_RADIO_APP);
    progress.set(0);
    dosk_debug_set(handle, false);
    dosk_clear_cmd();

    quint8 reply[kRadioReplyRoom];
    quint64 len = 0;
    qDebug().noquote() << "EXEC_BOOTLOADER";
    const int exec = radioBootloaderCommand(handle, kExecBootloader, reply, &len);
    if (exec < 0)
        return 1;
    if (exec != 0)
        qDebug().noquote() << "APP UPGRADE FAILED TO RECV EXEC_BOOTLOADER";
    progress.set(100);
    clock.sleepMs(kAfterExecBootloaderMs);

    DoskSide_e radioSide = DOSK_SIDE_UNKNOWN;
    dosk_clear_cmd();
    if (dosk_get_side(&radioSide) != 0) {
        dosk_clear_cmd();
        if (dosk_get_side(&radioSide) != 0) {
            qDebug().noquote() << "dosk_get_side fail";
            return 1;
        }
    }

    if (radioBootloaderCommand(handle, kBootloaderVersion, reply, &len) != 0) {
        qDebug().noquote() << "APP UPGRADE FAILED TO RECV BOOTLOADER VERSION";
        return 1;
    }
    const bool full = len >= 3;
    const int major = full ? reply[0] : 0;
    const int minor = full ? reply[2] : 0;
    const bool refresh = major < kCurrentBootloaderMajor
                         || (major == kCurrentBootloaderMajor && minor < kCurrentBootloaderMinor);

    // The refresh image, after its first (empty) line; checked before the erase.
    const QByteArray refreshImage = refresh ? RadioRefreshImages::image(radioSide) : QByteArray();
    const qint64 refreshStart = refreshImage.indexOf('\n') + 1;
    if (refresh && (refreshStart <= 0 || !RadioHex::checkImage(refreshImage.constData(), refreshImage.size(), refreshStart))) {
        // Back into its application, which nothing has erased.
        dosk_radio_system_restart(handle, false);
        emit sendDebugOutput(kStatusPrefix + QStringLiteral("no bootloader refresh image in this build\n"));
        return 1;
    }

    if (radioEraseFlash(handle) != 0)
        return 1;
    progress.set(200);

    if (refresh) {
        const qint64 total = refreshImage.size();
        if (sendRadioHexImage(handle, refreshImage.constData(), total, refreshStart,
                              [&](qint64 next) { progress.set(200 + next * 100 / total); })
            != 0)
            return 1;
        if (radioBootloaderCommand(handle, kImageEnd, reply, &len) != 0)
            return 1;
        progress.set(350);
        DoskSide_e again = DOSK_SIDE_UNKNOWN;
        if (dosk_radio_system_restart(handle, false) != 0 || dosk_get_side(&again) != 0)
            return 1;
        if (radioEraseFlash(handle) != 0)
            return 1;
        progress.set(400);
    }

    const qint64 total = qMax<qint64>(size, 1);
    if (sendRadioHexImage(handle, text, size, 0, [&](qint64 next) { progress.set(400 + next * 550 / total); }) != 0)
        return 1;
    if (radioBootloaderCommand(handle, kImageEnd, reply, &len) != 0
        || radioBootloaderCommand(handle, kUploadEnd, reply, &len) != 0)
        return 1;
    if (dosk_radio_system_restart(handle, true) != 0)
        return 1;
    emit upgradeProgess(qint64(size), qint64(size), UPGRADE_RADIO_APP);
    return 0;
}

int DoskCommsThread::dosk_send_app_line(const char *line, int length)
{
    RadioHex::Record record;
    if (!RadioHex::parseRecord(line, length, &record))
        return -1;
    switch (record.type) {
    case RadioHex::kData: {
        const int n = record.count;
        quint8 frame[kDataFrameBytes];
        frame[2] = kDataFrame;
        frame[3] = quint8(n + 8);
        frame[4] = quint8((n + 3) / 4);
        frame[5] = 0;
        frame[6] = 0;
        frame[7] = 0;
        frame[8] = quint8(record.address & 0xFF);
        frame[9] = quint8(record.address >> 8);
        frame[10] = quint8(radioHexUpperAddress & 0xFF);
        frame[11] = quint8(radioHexUpperAddress >> 8);
        memcpy(frame + kDataFrameHeaderBytes, record.data, size_t(n));
        const int rc = dosk_send_cmd(currentUsbHandle(), frame, kRadioFrameWriteS);
        return rc < 0 ? rc : 0;
    }
    case RadioHex::kExtendedLinear:
        radioHexUpperAddress = quint16(record.data[0] << 8 | record.data[1]);
        return RadioHex::kExtendedLinear;
    default:
        return record.type;
    }
}
