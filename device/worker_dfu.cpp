// Programming an XMEGA controller in its DFU bootloader with dfu-programmer.
#include "device/doskcommsthread.h"

#include "device/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

namespace {

constexpr int kStepTimeoutMs = 30000;
constexpr int kPauseBeforeStartMs = 1000;
constexpr int kWaitSliceMs = 20;
const char kTarget[] = "atxmega128a4u";
const char kToolName[] = "dfu-programmer";

// Runs the tool to its end. False when it does not start, crashes, runs out
// of time (it is then killed) or exits with a code other than 0.
bool runTool(const QString &tool, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(tool, args, QIODevice::ReadWrite);
    if (!process.waitForStarted(kStepTimeoutMs))
        return false;
    // Waited for in short slices so that the time limit runs on the
    // program's clock.
    Clock &clock = Clock::instance();
    const qint64 deadline = clock.nowMs() + kStepTimeoutMs;
    while (!process.waitForFinished(kWaitSliceMs)) {
        if (process.state() == QProcess::NotRunning)
            break;
        if (clock.nowMs() >= deadline) {
            process.kill();
            process.waitForFinished(kWaitSliceMs);
            return false;
        }
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString DoskCommsThread::dfuToolsFolder()
{
    QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
    settings.beginGroup(QStringLiteral("Settings"));
    const QString folder = settings.value(QStringLiteral("DfuToolsFolder")).toString();
    if (!folder.isEmpty())
        return folder;
#ifdef Q_OS_MACOS
    // The executable lies in <bundle>/Contents/MacOS; the tools in <bundle>/Contents/utils.
    QDir bundle(QCoreApplication::applicationDirPath());
    bundle.cdUp();
    bundle.cdUp();
    return bundle.absolutePath() + QStringLiteral("/Contents/utils");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/utils");
#endif
}

int DoskCommsThread::dfuProgramXmega(const QString &hexFilePath)
{
    const QString folder = dfuToolsFolder();
    qDebug().noquote() << "utils path=" << folder;
    const QString tool = QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(kToolName)));
    qDebug().noquote() << "dfu-programmer absolute file location=" << tool;
    if (!QFileInfo(tool).isFile()) {
        emit sendDebugOutput(QStringLiteral("dfup_dir does not exist\ndfup_abs_filename=") + tool
                             + QStringLiteral("\n"));
        return 1;
    }
    const QString target = QString::fromLatin1(kTarget);

    emit sendDebugOutput(QStringLiteral("Erasing Controller\n"));
    if (!runTool(tool, {target, QStringLiteral("erase")}))
        return 1;

    emit sendDebugOutput(QStringLiteral("Flashing Controller\n"));
    if (!runTool(tool, {target, QStringLiteral("flash"), QStringLiteral("--suppress-bootloader-mem"), hexFilePath})) {
        qDebug().noquote() << "Upgrade Failed!";
        return 1;
    }

    Clock::instance().sleepMs(kPauseBeforeStartMs);
    emit sendDebugOutput(QStringLiteral("Starting Controller\n"));
    // The controller may leave its bootloader before the tool reports back;
    // the start step's outcome does not decide the upgrade.
    runTool(tool, {target, QStringLiteral("start")});
    return 0;
}
