// The maintenance console of the Status page: a one-line entry for service
// staff, handled by the window's own keywords or sent to the unit.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTableWidget>

namespace {

// One component image the console loads from a bare file.
struct ConsoleFile {
    // Matched against an entry already put in lower case, so a keyword with a capital letter in it
    // would not be recognised.
    const char *keyword;
    // Qt file dialog syntax: the patterns stand in parentheses and ";;" separates one filter from
    // the next.
    const char *filter;
    // A pointer to member, applied to m_dosk with .* in loadConsoleFile, which lets one loader
    // serve the whole table.
    ComponentVersions CDosk::*component;
    const char *versionText; // also the entry's name, except for the radio
    // Index into firmwareRows: the row whose new version cell is filled and whose check box, if it
    // has one, is enabled.
    int row;
    const char *successText;
};

// A further bare-file keyword needs just another entry here. runConsoleKeyword searches the table
// in order and hands the index of the match to loadConsoleFile.
const ConsoleFile kConsoleFiles[] = {
    {"loadfilexmega", "LPC / MK22 (*.blt *.bin);;MK22 Files (*.blt);; LPC (*.bin);;All Files (*.*)", &CDosk::xmega,
     "XMEGA", updatesdialog::FW_ROW_CONTROLLER, "XMega File has loaded successfully!"},
    {"loadfilefpga", "FPGA Files (*.rpd);;All Files (*.*)", &CDosk::fpga, "FPGA",
     updatesdialog::FW_ROW_VIDEO_PROCESSOR, "FPGA File has loaded successfully!"},
    {"loadfilefx3", "FX3 Files (*.img);;All Files (*.*)", &CDosk::fx3, "FX3", updatesdialog::FW_ROW_USB_DRIVER,
     "FX3 File has loaded successfully!"},
    {"loadfileapp", "APP Files (*.hex);;All Files (*.*)", &CDosk::radioApp, "APP", updatesdialog::FW_ROW_RADIO_1,
     "APP File has loaded successfully!"},
    {"loadfilemac", "MAC Files (*.alf);;All Files (*.*)", &CDosk::radioMac, "MAC", updatesdialog::FW_ROW_RADIO_2,
     "MAC File has loaded successfully!"},
    {"loadfileradio", "RIR Files (*.rir);;All Files (*.*)", &CDosk::radioDual, "RIR", updatesdialog::FW_ROW_RADIO,
     "RIR File has loaded successfully!"},
    {"loadfilestorage", "Storage Files (*.ini);;All Files (*.*)", &CDosk::radioStorage, "STORAGE",
     updatesdialog::FW_ROW_STORAGE, "STORAGE File has loaded successfully!"},
    {"loadfileble", "BLE Files (*.rpd);;All Files (*.*)", &CDosk::ble, "BLE", updatesdialog::FW_ROW_BLE,
     "BLE File has loaded successfully!"},
};
constexpr int kConsoleFileCount = int(sizeof(kConsoleFiles) / sizeof(kConsoleFiles[0]));

// The word that turns technician mode on is a per-user setting (organisation
// "Vantrel", application "DoskManager", group "Settings"), so a site can
// change it; its default is the word service staff know. It is compared as
// the entry is, trimmed and in lower case, and never written to a log.
const char *const kTechnicianKeywordKey = "TechnicianKeyword";
// Must stay in lower case and not empty: technicianKeyword() returns it as it stands, without the
// trimming and lower-casing given to the stored word.
const char *const kTechnicianKeywordDefault = "dorplivastomwixnbark";

// Looks the setting up on each call instead of keeping a copy, so a changed word needs no handling
// elsewhere in the console.
QString technicianKeyword()
{
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    // A missing key gives an invalid QVariant, whose string is empty, so it takes the same path to
    // the default as a blank setting.
    const QString word = settings.value(QString::fromLatin1(kTechnicianKeywordKey)).toString().trimmed().toLower();
    // An empty word would match an empty entry; it stands for the default.
    return word.isEmpty() ? QString::fromLatin1(kTechnicianKeywordDefault) : word;
}

QString refusalLine(const QString &entry)
{
    return QStringLiteral("Send Message - \"%1\": Unrecognized request!\n").arg(entry);
}

QString toggleLine(const char *keyword, bool on)
{
    // The two-argument form of arg() fills both markers in one pass, so a percent sign in the
    // first text is not taken for the second marker.
    return QStringLiteral("Send Message - \"%1\": Now turned %2!\n")
        .arg(QLatin1String(keyword), on ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace

// Tries the entry in three steps: the fixed keywords, then the "key=value" requests, and last the
// unit itself. Whatever the first two steps recognise returns early and is not sent on.
void updatesdialog::on_sendMessageBtn_clicked()
{
    // The prompt works on a copy, so cancelling leaves lastMessage as it was.
    QString entry = lastMessage;
    if (!Prompter::instance().textInput(this, tr("Enter Message"), tr("Message:"), &entry))
        return;
    // Stored trimmed but in the typed case, because the unit gets this text; the lower-case form
    // serves for matching alone. It has to be set before runConsoleKeyword, whose refusal line
    // quotes lastMessage.
    lastMessage = entry.trimmed();
    if (runConsoleKeyword(lastMessage.toLower()))
        return;

    // Exactly one equals sign makes two parts. "a=b=c" makes three, skips this block and goes to
    // the unit whole.
    const QStringList parts = lastMessage.split(QLatin1Char('='));
    if (parts.size() == 2) {
        const QString key = parts[0].trimmed().toLower();
        // Recognised just to be refused here, which keeps the request from reaching the unit.
        if (key == QLatin1String("setmodelserial")) {
            outputDebugString(refusalLine(lastMessage));
            return;
        }
        if (key == QLatin1String("tuskawendrobplimy")) {
            runModelOverride(parts[1]);
            return;
        }
    }

    showBusyDialog(tr("%1 Send Message").arg(brandDeviceWord), tr("Sending message..."));
    worker->setSendStringCommand(lastMessage);
    // Keywords have returned by now, so the technician word does not reach the analytics event. A
    // keyword check moved below this point would change that.
    analytics->sendEvent(analyticsDialog, QByteArrayLiteral("Status"), QByteArrayLiteral("Send Message"),
                         lastMessage.toUtf8());
}

// Expects the entry trimmed and in lower case. Returns true when the entry has been dealt with,
// which includes a refusal, and false when the caller should go on with it.
bool updatesdialog::runConsoleKeyword(const QString &lower)
{
    for (int i = 0; i < kConsoleFileCount; ++i) {
        if (lower == QLatin1String(kConsoleFiles[i].keyword)) {
            loadConsoleFile(i);
            return true;
        }
    }

    struct HiddenTab {
        const char *keyword;
        tabNumbering tab;
        const char *what; // the subject of the Status line and the box
        const char *verb;
    };
    static const HiddenTab kHiddenTabs[] = {
        {"plumbatorvixen", TAB_SCREEN_CONTROLS, "Screen controls", "are"},
        {"wendabriksu", TAB_LOGS, "Logs capturing", "is"},
    };
    for (const HiddenTab &t : kHiddenTabs) {
        if (lower != QLatin1String(t.keyword))
            continue;
        // The new state is the opposite of the tab's present one, so the same keyword both shows
        // and hides it.
        const bool visible = !getTabVisibility(t.tab);
        setTabVisibility(t.tab, visible);
        const QString state = visible ? QStringLiteral("now available") : QStringLiteral("no longer available");
        // For the first tab being shown this gives "Screen controls are now available"; the log
        // line ends it with a full stop and the box with an exclamation mark.
        const QString sentence =
            QStringLiteral("%1 %2 %3").arg(QLatin1String(t.what), QLatin1String(t.verb), state);
        outputDebugString(QStringLiteral("Send Message - \"%1\": %2.\n").arg(QLatin1String(t.keyword), sentence));
        Prompter::instance().information(this, tr("Manager Configuration"), sentence + QLatin1Char('!'));
        return true;
    }

    if (lower == QLatin1String("softwareversion")) {
        // An absent resource gives the empty text.
        QFile resource(QStringLiteral(":/myresources/") + QString(brandVersionResource));
        const QString version = resource.open(QIODevice::ReadOnly) ? QString::fromUtf8(resource.readAll()) : QString();
        outputDebugString(QStringLiteral("Send Message - \"softwareversion\": %1\n").arg(version));
        return true;
    }
    if (lower == QLatin1String("morvintaplexiquodrabensful")) {
        allChannelsCheckable = !allChannelsCheckable;
        outputDebugString(toggleLine("morvintaplexiquodrabensful", allChannelsCheckable));
        return true;
    }
    if (lower == QLatin1String("wobbintrasqueflor")) {
        channelSelectionEnabled = !channelSelectionEnabled;
        outputDebugString(toggleLine("wobbintrasqueflor", channelSelectionEnabled));
        return true;
    }
    // Returns true after refusing, since false would let the caller send the word to the unit.
    if (lower == QLatin1String("setbledfu")) {
        outputDebugString(refusalLine(lastMessage));
        return true;
    }
    // Tested after the fixed keywords, so a site's own word that equals one of them would run that
    // keyword instead. No line here logs the entry, as the rule at the setting demands.
    if (lower == technicianKeyword()) {
        // The mode is switched on for a TX unit alone. On another side the flag keeps its value,
        // and the button below follows it, so it stays hidden if the mode was off.
        if (worker->getDoskSide() == DOSK_SIDE_TX)
            technicianMode = true;
        ui->selectRegionButton->setText(tr("Select Region..."));
        ui->selectRegionButton->setVisible(technicianMode);
        deviceInfoChanged(0x200);
        return true;
    }
    return false;
}

// Puts a chosen file into m_dosk as if it had come in a package, then makes its table row and the
// upgrade button ready. The index must lie within kConsoleFiles, as it is not checked here.
void updatesdialog::loadConsoleFile(int component)
{
    const ConsoleFile &c = kConsoleFiles[component];
    QString folder;
    retrieveDirectory(folder);
    const QString path =
        Prompter::instance().openFileName(this, tr("Open File"), folder, QString::fromLatin1(c.filter));
    // An empty path means the dialog was cancelled; nothing has been changed yet.
    if (path.isEmpty())
        return;
    QFileInfo info(path);
    // The folder is saved before the file is checked, so it is remembered even when the load then
    // fails.
    QString chosenFolder = info.absoluteDir().absolutePath();
    saveDirectory(chosenFolder);
    if (!info.exists()) {
        Prompter::instance().warning(this, tr("File Load Status"), tr("Error - File does not exist!"));
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An empty image would pass for loaded and upgrade nothing.
        Prompter::instance().warning(this, tr("File Load Status"), tr("Error - File could not be read!"));
        return;
    }
    const QByteArray contents = file.readAll();
    file.close();

    ComponentVersions &versions = m_dosk.*(c.component);
    versions.packageVersion = QString::fromLatin1(c.versionText);
    // The entry name ties the version record to its data in packageFiles. For "loadfilefpga" both
    // version and name are "FPGA"; for the dual radio the version is "RIR" and the name is the
    // full path.
    versions.packageFilename = c.component == &CDosk::radioDual ? path : versions.packageVersion;

    // Loading the same component again overwrites its earlier data, so the list does not collect
    // two images under one name. An entry whose data is empty is passed over and a new one is
    // appended.
    bool replaced = false;
    for (fileAndInfo &f : m_dosk.packageFiles) {
        if (f.filename == versions.packageFilename && !f.data.isEmpty()) {
            f.data = contents;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_dosk.packageFiles.append({0, versions.packageFilename, contents});

    const FirmwareRow &row = firmwareRows[c.row];
    // The BLE row is built without a check box, hence the test.
    if (row.checkBox)
        row.checkBox->setEnabled(true);
    if (row.newItem)
        row.newItem->setText(versions.packageVersion);
    // The table's rows start hidden; this one is brought into view when its image is loaded.
    if (c.row == FW_ROW_USB_DRIVER)
        ui->tableWidget->showRow(FW_ROW_USB_DRIVER);
    ui->upgradeBtn->setEnabled(true);
    packageLoaded = true;
    Prompter::instance().information(this, tr("Load Status"), QString::fromLatin1(c.successText));
}

// Takes "model,revision" or "off". With "12,3" the unit is treated as model 12, hardware revision
// 3, with serial number 1200000.
void updatesdialog::runModelOverride(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() == 2) {
        bool modelOk = false, revisionOk = false;
        const uint model = parts[0].toUInt(&modelOk);
        const uint revision = parts[1].toUInt(&revisionOk);
        // Text that is not an unsigned number, as in "x,3", ends the request here with the present
        // override untouched.
        if (!modelOk || !revisionOk)
            return;
        // The unit's own controller and firmware types stay, so the protocol
        // the worker chooses is still the real controller's.
        DoskModelInfo info = worker->getDoskModelInfo();
        info.model = DOSK_MODEL(model);
        info.serialNumber = quint32(model) * 100000u;
        // Keeps the low byte: 258 becomes 2. The log line below prints this stored value, not the
        // typed one.
        info.hardwareRevision = quint8(revision & 0xFF);
        worker->setDoskIdentityOverride(&info, true);
        deviceInfoChanged(0x2);
        outputDebugString(QStringLiteral("Send Message - \"tuskawendrobplimy\": Model info override enabled with "
                                         "Model=%1 and HW-Rev=%2!\n")
                              .arg(model)
                              .arg(info.hardwareRevision));
        return;
    }
    if (parts.size() == 1 && parts[0].trimmed().toLower() == QLatin1String("off")) {
        worker->setDoskIdentityOverride(nullptr, false);
        outputDebugString(
            QStringLiteral("Send Message - \"tuskawendrobplimy\": Model info override has been turned off!\n"));
        return;
    }
    // Reached by other shapes, such as "1,2,3" or a single word that is not "off". The whole entry
    // is quoted, not just the value.
    outputDebugString(refusalLine(lastMessage));
}
