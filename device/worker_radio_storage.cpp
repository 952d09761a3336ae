// The radio storage upgrade ("Storage"): the storage script run on the radio,
// through the controller's pass-through or directly in radio USB mode, with
// progress per line.
#include "device/doskcommsthread.h"

#include "device/clock.h"
#include "device/radioscript.h"

namespace {

constexpr quint8 kPassThroughOn = 0x31;
constexpr quint8 kPassThroughOff = 0x32;
constexpr int kBeforePassThroughMs = 1000;
// The radio settles before its storage is written.
constexpr int kBeforeScriptMs = 9000;

const QString kStatusPrefix = QStringLiteral("Storage Upgrade Status - ");

} // namespace

int DoskCommsThread::dude_radio_storage_write_ini_string(QString &script)
{
    const qint64 length = script.size();
    emit upgradeProgess(0, length, UPGRADE_RADIO_STORAGE);
    Clock::instance().sleepMs(kBeforePassThroughMs);
    const UsbHandle handle = currentUsbHandle();
    const int on = dude_send_cmd(handle, kPassThroughOn, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    if (on != 0)
        return on;
    const int status = dosk_radio_storage_write_ini_string(script);
    const int off = dude_send_cmd(handle, kPassThroughOff, nullptr, 0, nullptr, nullptr, kPassThroughSwitchMs);
    if (off != 0)
        return off;
    if (status != 0)
        return status;
    emit upgradeProgess(length, length, UPGRADE_RADIO_STORAGE);
    return 0;
}

int DoskCommsThread::dosk_radio_storage_write_ini_string(QString &script)
{
    const qint64 length = script.size();
    emit upgradeProgess(0, length, UPGRADE_RADIO_STORAGE);
    Clock::instance().sleepMs(kBeforeScriptMs);
    dosk_clear_cmd();

    const QVector<RadioScriptLine> lines = parseRadioScript(script, false);
    const qint64 n = lines.size();
    RadioSavedCells saved;
    // Every line runs; any action that failed on its retry fails the run.
    int status = 0;
    for (qint64 i = 0; i < n; ++i) {
        if (runRadioScriptLine(lines.at(int(i)), saved, kStatusPrefix, false) != 0)
            status = 1;
        if (!upgradePending(~quint64(0)))
            return 1;
        emit upgradeProgess(i * length / n, length, UPGRADE_RADIO_STORAGE);
    }
    emit upgradeProgess(length, length, UPGRADE_RADIO_STORAGE);
    return status;
}
