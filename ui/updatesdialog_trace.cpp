// The Logs page: the radio's trace-definition files, its trace level, the
// start and stop of tracing and the text file the trace lines go to. The
// lines themselves are written by the window's two log sinks.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "app/brand.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

#include <QFileInfo>

namespace {

const char *const kTraceDefinitionFilter = "XML Files (*.xml);;All Files (*.*)";
const char *const kTraceLogFilter = "TXT files (*.txt);;All Files (*)";

// Asks for a trace-definition file; empty when cancelled. The chosen folder
// is remembered for the next dialog.
QString chooseTraceDefinition(QWidget *parent)
{
    QString folder;
    retrieveDirectory(folder);
    const QString path = Prompter::instance().openFileName(parent, QStringLiteral("Open File"), folder,
                                                           QString::fromLatin1(kTraceDefinitionFilter));
    if (path.isEmpty())
        return path;
    folder = QFileInfo(path).absolutePath();
    saveDirectory(folder);
    return path;
}

} // namespace

bool updatesdialog::traceRequestAllowed()
{
    // Without a unit the request would wait in the worker under a busy
    // dialog that has no cancel button.
    if (worker->isConnected())
        return true;
    Prompter::instance().warning(this, QStringLiteral("%1 Settings").arg(brandDeviceWord),
                                 QStringLiteral("Error - Cannot communicate with %1!").arg(brandDeviceName));
    return false;
}

void updatesdialog::on_appTraceFileBrowseBtn_clicked()
{
    const QString path = chooseTraceDefinition(this);
    if (path.isEmpty())
        return;
    // Stored only; the radio library gets it when tracing next starts or stops.
    worker->setRadioAppTraceFile(path);
    ui->appTraceFilenameLineEdit->setText(path);
}

void updatesdialog::on_macTraceFileBrowseBtn_clicked()
{
    const QString path = chooseTraceDefinition(this);
    if (path.isEmpty())
        return;
    worker->setRadioMacTraceFile(path);
    ui->macTraceFilenameLineEdit->setText(path);
}

void updatesdialog::on_traceLevelComboBox_currentIndexChanged(int index)
{
    if (index < 0 || !traceRequestAllowed())
        return;
    showBusyDialog(QStringLiteral("%1 Settings").arg(brandDeviceWord), QStringLiteral("Applying Trace Level..."));
    worker->setRadioTraceLevel(quint8(index & 0xFF));
    outputDebugString(QStringLiteral("%1 Settings - applying new Trace Level Setting.\n").arg(brandDeviceWord));
}

void updatesdialog::on_traceLogFileBrowseBtn_clicked()
{
    QString folder;
    retrieveDirectory(folder);
    QString path = Prompter::instance().saveFileName(this, QStringLiteral("Save as..."), folder,
                                                     QString::fromLatin1(kTraceLogFilter));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        path += QLatin1String(".txt");
    folder = QFileInfo(path).absolutePath();
    saveDirectory(folder);
    ui->traceLogFilenameLineEdit->setText(path);

    // The earlier file is closed first, so its lines are complete on disk and
    // the later lines go only to the new one.
    traceLogStream.flush();
    traceLogStream.setDevice(nullptr);
    traceLogFile.close();
    traceLogFile.setFileName(path);
    // A file that cannot be opened is not reported: the sinks then write only
    // to the debug log and the view.
    if (traceLogFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        traceLogStream.setDevice(&traceLogFile);
}

void updatesdialog::on_traceLogStartBtn_clicked()
{
    if (!traceRequestAllowed())
        return;
    showBusyDialog(QStringLiteral("%1 Settings").arg(brandDeviceWord), QStringLiteral("Trace Configuration..."));
    tracingOn = !tracingOn;
    ui->traceLogStartBtn->setText(tracingOn ? QStringLiteral("Stop Tracing") : QStringLiteral("Start Tracing"));
    worker->setRadioTraceMode(tracingOn ? 1 : 0);
    outputDebugString(QStringLiteral("%1 Settings - applying Trace Mode Setting.\n").arg(brandDeviceWord));
}
