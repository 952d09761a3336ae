// The radio storage script's actions, shared by the radio application
// upgrade and the storage upgrade: each line's action with its one retry and
// its Status lines.
#include "device/doskcommsthread.h"

#include "device/clock.h"

namespace {

// Runs one parsed script line and reduces its outcome to 0 or 1, leaving the caller to decide
// whether to go on. The caller owns the map of saved cells and must pass the same one for the
// whole script, since Read fills it and WriteBack replays it later. Reads, writes and the restore
// get a second attempt; the restart gets one.
constexpr int kAfterRestartWaitMs = 2000;
constexpr quint64 kCellRoom = DoskCommsThread::kRadioReplyRoom;

} // namespace

int DoskCommsThread::runRadioScriptLine(const RadioScriptLine &line, RadioSavedCells &saved,
                                        const QString &statusPrefix, bool drainAfterRestart)
{
    auto failed = [&](const QString &what) {
        emit sendDebugOutput(statusPrefix + QStringLiteral("\"%1\": failed\n").arg(what));
    };
    // A write, retried once; 0, or 1 when the retry failed too.
    auto write = [&](quint16 key, QByteArray bytes) {
        const QString what = QStringLiteral("dosk_storage_set(%1)").arg(key);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (dosk_storage_set(key, reinterpret_cast<quint8 *>(bytes.data()), quint64(bytes.size())) == 0)
                return 0;
            failed(what);
        }
        return 1;
    };

    switch (line.action) {
    case RadioScriptLine::Ignored:
    // The application upgrade is not done here; the line merely counts as successful.
    case RadioScriptLine::UpgradeApp:
        return 0;
    case RadioScriptLine::Restore:
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (dosk_storage_restore() == 0)
                return 0;
            failed(QStringLiteral("dosk_storage_restore"));
        }
        return 1;
    case RadioScriptLine::Restart: {
        const int rc = dosk_radio_system_restart(currentUsbHandle(), false);
        if (rc != 0)
            failed(QStringLiteral("dosk_radio_system_restart"));
        // The wait follows a failed restart too, and the clear comes after it. Neither changes the
        // result, which is that of the restart.
        Clock::instance().sleepMs(kAfterRestartWaitMs);
        if (drainAfterRestart)
            dosk_clear_cmd();
        return rc == 0 ? 0 : 1;
    }
    case RadioScriptLine::Read: {
        int status = 0;
        for (quint16 key : line.keys) {
            const QString what = QStringLiteral("dosk_storage_get(%1)").arg(key);
            bool done = false;
            bool answered = false;
            // An empty answer uses up an attempt but is no failure: an error followed by 0 bytes
            // logs one failed line, saves nothing and leaves status at 0. Only a key with two
            // errors sets it to 1, and the remaining keys are still read.
            for (int attempt = 0; attempt < 2 && !done; ++attempt) {
                quint8 cell[kCellRoom];
                quint64 n = kCellRoom;
                if (dosk_storage_get(key, cell, &n) != 0) {
                    failed(what);
                    continue;
                }
                answered = true;
                if (n > 0) {
                    saved.insert(key, QByteArray(reinterpret_cast<const char *>(cell), int(n)));
                    done = true;
                }
            }
            if (!done && !answered)
                status = 1;
        }
        return status;
    }
    case RadioScriptLine::WriteBack: {
        int status = 0;
        for (quint16 key : line.keys) {
            const auto cell = saved.constFind(key);
            // A key that no earlier Read saved is skipped without an error, and a failed write
            // does not stop the keys after it.
            if (cell != saved.constEnd() && write(key, cell.value()) != 0)
                status = 1;
        }
        return status;
    }
    case RadioScriptLine::Write:
        return line.bytes.isEmpty() ? 0 : write(line.key, line.bytes);
    }
    return 0;
}
