// What the window offers every page: the Status page and the two radio trace
// sinks, tab visibility, the remembered file-dialog folder and the window's
// own small handlers.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/camera.h"

#include <QDebug>
#include <QDesktopServices>
#include <QProgressBar>
#include <QSettings>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>

namespace {

// These names and the application title together locate the saved folder. Changing one of them
// makes folders saved earlier unreachable.
const char *const kFolderOrganisation = "Vantrel";
const char *const kFolderGroup = "Settings";
const char *const kFolderKey = "PackageFileLocation";

} // namespace

void saveDirectory(QString &folder)
{
    QSettings settings(QString::fromLatin1(kFolderOrganisation), brandAppTitle);
    settings.beginGroup(QString::fromLatin1(kFolderGroup));
    settings.setValue(QString::fromLatin1(kFolderKey), folder);
    settings.endGroup();
}

// Leaves folder untouched when nothing has been saved, so the caller can set a default first.
// Without the contains() test a missing key would overwrite that default with an empty string.
void retrieveDirectory(QString &folder)
{
    QSettings settings(QString::fromLatin1(kFolderOrganisation), brandAppTitle);
    settings.beginGroup(QString::fromLatin1(kFolderGroup));
    if (settings.contains(QString::fromLatin1(kFolderKey)))
        folder = settings.value(QString::fromLatin1(kFolderKey)).toString();
    settings.endGroup();
}

// Joins the message to the page and drops the oldest text once the result exceeds maxChars. With a
// limit of 7, "aa\nbb\n" plus "cc\n" makes 9 characters; removing 2 leaves "\nbb\ncc\n", and
// cutting through the first line feed leaves "bb\ncc\n".
QString updatesdialog::appendCapped(const QString &page, const QString &message, int maxChars)
{
    QString text = page + message;
    if (text.size() > maxChars) {
        text.remove(0, text.size() - maxChars);
        const int lineFeed = text.indexOf(QLatin1Char('\n'));
        // Text without a line feed keeps its last maxChars characters, partial line included.
        if (lineFeed >= 0)
            text.remove(0, lineFeed + 1);
    }
    return text;
}

// Adds to the Status page. No line feed is added here, so the message must bring its own.
void updatesdialog::outputDebugString(const QString &message)
{
    QTextBrowser *page = ui->debugOutputTextBrowser;
    page->setPlainText(appendCapped(page->toPlainText(), message, kStatusPageMaxChars));
    // setPlainText() puts the cursor back at the start. textCursor() returns a copy, so the moved
    // cursor has to be set again for the view to follow the newest text.
    QTextCursor cursor = page->textCursor();
    cursor.movePosition(QTextCursor::End);
    page->setTextCursor(cursor);
}

namespace {

// Common end of both trace sinks. The line goes to the debug output, to the log file if one is
// open, and to the Logs page if printing is ticked. Unlike outputDebugString, this adds the line
// feed itself.
void traceLine(const QString &line, QFile &file, QTextStream &stream, QCheckBox *print, QTextBrowser *logs,
               bool moveCursor)
{
    qDebug().noquote() << line;
    // Qt::endl also flushes, so each line reaches the file at once and is not lost in the buffer
    // if the program stops.
    if (!file.fileName().isEmpty() && file.exists() && file.isOpen() && stream.device())
        stream << line << Qt::endl;
    if (print->isChecked()) {
        logs->setPlainText(updatesdialog::appendCapped(logs->toPlainText(), line + QLatin1Char('\n'),
                                                       updatesdialog::kLogsPageMaxChars));
        if (moveCursor) {
            QTextCursor cursor = logs->textCursor();
            cursor.movePosition(QTextCursor::End);
            logs->setTextCursor(cursor);
        }
    }
}

} // namespace

// With the box unticked the line is dropped before it reaches even the debug output. Both sinks
// write to the same file and page, so their lines mix in order of arrival.
void updatesdialog::outputAppLogString(const QString &line)
{
    if (!ui->appTraceLogEnableCheckBox->isChecked())
        return;
    traceLine(line, traceLogFile, traceLogStream, ui->traceLogPrintCheckBox, ui->logTextBrowser, false);
}

// Differs from the application sink in its enabling box and in scrolling the Logs page to the
// newest line.
void updatesdialog::outputMacLogString(const QString &line)
{
    if (!ui->macTraceLogEnableCheckBox->isChecked())
        return;
    traceLine(line, traceLogFile, traceLogStream, ui->traceLogPrintCheckBox, ui->logTextBrowser, true);
}

// A tab number outside 0 to TAB_LOGS is ignored here, and getTabVisibility reports such a tab as
// hidden.
void updatesdialog::setTabVisibility(tabNumbering tab, bool visible)
{
    if (int(tab) >= 0 && int(tab) <= TAB_LOGS)
        ui->doskOptionsTabs->setTabVisible(tab, visible);
}

bool updatesdialog::getTabVisibility(tabNumbering tab)
{
    if (int(tab) < 0 || int(tab) > TAB_LOGS)
        return false;
    return ui->doskOptionsTabs->isTabVisible(tab);
}

void updatesdialog::on_doskOptionsTabs_currentChanged(int index)
{
    analytics->replayingCache = false;
    // Clearing has to come before the fields are filled. They are filled even when analytics is
    // off; only the sending depends on that.
    analytics->clearEventInfo();
    analytics->eventInfo.category = "Top Level Info";
    analytics->eventInfo.action = "Active Tab";
    analytics->eventInfo.label = ui->doskOptionsTabs->tabText(index).toUtf8();
    if (analyticsDialog->enabled)
        analytics->make_request(analytics->eventInfo);
}

void updatesdialog::mainTabSelected()
{
    if (ui->doskOptionsTabs->currentIndex() == TAB_SETTINGS)
        setSettingsGroupBoxSizeByNumberOfVisibleButtons();
}

void updatesdialog::on_doskManageUpdateBtn_clicked()
{
    QDesktopServices::openUrl(QUrl(m_dosk.downloadPageUrl));
}

void updatesdialog::on_aboutDiagnosticsBtn_clicked()
{
    analyticsDialog->show();
}

// Accepting and rejecting are treated alike: the result code is ignored and a running download is
// cancelled.
void updatesdialog::on_updatesdialog_finished(int)
{
    downloadManager.downloadCancel();
}

void updatesdialog::on_closeBtn_clicked()
{
    progressDialog.hide();
    downloadManager.downloadCancel();
    close();
}

void updatesdialog::on_openPlayerBtn_clicked()
{
    // This edition creates no camera window, so this does nothing here.
    if (!cameraWindow || !cameraWindow->isHidden())
        return;
    // Set before show(), because changing the flags of a visible widget hides it. A player that is
    // already open was left alone above.
    cameraWindow->setWindowFlags(Qt::Window);
    cameraWindow->startPlayer();
    cameraWindow->show();
}

void updatesdialog::showBusyDialog(const QString &title, const QString &label)
{
    progressDialog.setWindowFlags(Qt::WindowFlags(kBusyDialogFlags));
    progressDialog.setWindowTitle(title);
    progressDialog.setLabelText(label);
    progressDialog.setCancelButton(nullptr);
    progressBar->setValue(0);
    // A maximum equal to the minimum of 0 turns the bar into a moving busy indicator without a
    // percentage.
    progressBar->setMaximum(0);
    progressBar->setTextVisible(false);
    // reset() can hide the dialog, so show() has to follow it.
    progressDialog.reset();
    progressDialog.show();
}
