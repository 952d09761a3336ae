// Construction of the main window: the application's look, the child
// dialogs, the firmware table, the worker on its thread with every
// connection, and the shutdown.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "analytics/analyticsacceptdialog.h"
#include "analytics/googleanalytics.h"
#include "app/brand.h"
#include "catalogue/cdosk.h"
#include "device/doskcommsthread.h"
#include "ui/apiconfiguration.h"
#include "ui/earlypageparenting.h"
#include "ui/apihighqualitymodedialog.h"
#include "ui/audiophasecontroldialog.h"
#include "ui/configfreqchannelsdialog.h"
#include "ui/configuration.h"
#include "ui/fancontroldialog.h"
#include "ui/gen2pairinstructionsdialog.h"
#include "ui/gen3pairinstructionsdialog.h"
#include "ui/highqualitymodedialog.h"
#include "ui/originadoskresetlupdatedialog.h"
#include "ui/osdnamedialog.h"
#include "ui/originaldoskmodelselectdialog.h"
#include "ui/presetseditdialog.h"
#include "ui/reconnectusbcabledialog.h"
#include "ui/selectdoskmodeldialog.h"
#include "ui/uplinkmodedialog.h"
#include "ui/uiresources.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPalette>
#include <QProgressBar>
#include <QStyleFactory>
#include <QThread>
#include <QTimer>

#include <iterator>

// These build texts go to the About page through fillAboutPage, which shows "NA" for a null or
// empty one.
const char *const updatesdialog::kBuildBranch = "tavrin-manager-release";
const char *const updatesdialog::kBuildNumber = "10";
const char *const updatesdialog::kBuildCommit = "NA";
const char *const updatesdialog::kBuildNotice = "Copyright \xc2\xa9 2026 Vantrel. All rights reserved.";

namespace {

// A static inside the function is built on first use, so the factory can be set from other
// start-up code whatever the order of static initialisation.
std::function<DoskCommsThread *()> &workerFactory()
{
    static std::function<DoskCommsThread *()> factory;
    return factory;
}

} // namespace

// Has to be called before the window is constructed, as the constructor asks the factory once. The
// worker it returns belongs to the window, which deletes it, and must have no parent, because Qt
// refuses to move an object with a parent to another thread.
void updatesdialog::setWorkerFactory(std::function<DoskCommsThread *()> factory)
{
    workerFactory() = std::move(factory);
}

namespace {

// Widths in pixels of columns 0 to 3; the progress column, 4, is not sized here.
constexpr int kFirmwareColumnWidths[4] = {115, 115, 115, 80};
constexpr int kTableHeaderHeight = 25;
constexpr int kFirmwareRowHeight = 24;
constexpr int kFirmwareVerticalHeaderWidth = 80;
constexpr int kProgressDialogMinWidth = 420;
constexpr int kCellMargin = 4;
// Spacing between the two spread upgrade-page buttons.
constexpr int kSpreadButtonGap = 8;
// Text of disabled controls: grey on the dark window, well apart from the
// enabled texts (white and the light cyan of buttons).
const QColor kDisabledTextColour(127, 127, 127);

const EarlyPageParenting::Page kFormPages[] = {
#include "updatesdialog_pages.inc"
};

// Indexed by the FW_ROW_ values, so the order must follow them. A missing name would still compile
// and leave a null pointer at the end.
const char *const kFirmwareRowNames[updatesdialog::FW_ROW_COUNT] = {
    "Controller:", "Video Processor:", "USB Driver:", "Radio 1:", "Radio 2:", "Radio:", "Storage:", "BLE:",
};

// A file that cannot be opened gives a null string, which callers see as empty text.
QString readResourceText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Two buttons spread over the space from the hidden combo's left edge to the
// right edge of the second button.
void spreadButtons(QWidget *combo, QWidget *checkButton, QWidget *fileButton)
{
    // Both edges are read before either button moves, since the first comes from the combo and the
    // second from a button about to be resized. With left 10 and right 218 the width is 100 and
    // the second button starts at 118: the first covers 10 to 109 and 110 to 117 is the gap.
    const int left = combo->geometry().left();
    const int right = fileButton->geometry().right();
    const int width = (right - left - kSpreadButtonGap) / 2;
    const int secondX = left + (right - left + kSpreadButtonGap) / 2;
    checkButton->setGeometry(left, checkButton->y(), width, checkButton->height());
    fileButton->setGeometry(secondX, fileButton->y(), width, fileButton->height());
}

} // namespace

// Builds in order of need: look, form, child dialogs, tables, then the worker, which is connected
// before it is started. The remote command server comes last, when the window is complete.
updatesdialog::updatesdialog(QWidget *parent)
    : QDialog(parent),
      progressDialog(QString(), QStringLiteral("Cancel"), 0, 100, this),
      wiredPairingProgressDialog(QString(), QStringLiteral("Cancel"), 0, 100, this)
{
    // Comes ahead of the form and of fillAboutPage, which reads its texts from resource paths.
    initUiResources();
    lastDoskModelInfo.controllerType = 0;
    lastDoskModelInfo.firmwareType = 0;

    // The application's look first: set once the form exists, the style,
    // palette and style sheet would each re-polish every one of its widgets.
    applyApplicationLook();
    ui = new Ui::updatesdialog;
    {
        // The braces limit this helper's life to setupUi: it is created just before the form's
        // widgets and destroyed as soon as they exist.
        EarlyPageParenting pages(this, kFormPages, int(std::size(kFormPages)));
        ui->setupUi(this);
    }
    ui->doskLogoLabel->hide();

    // The child dialogs, built once and reused, the window their parent so
    // none outlives it.
    freqChannelsDialog = new ConfigFreqChannelsDialog(this);
    oldApiRegionConfig = new Configuration(this);
    apiRegionConfig = new apiconfiguration(this);
    osdNameConfig = new osdnamedialog(this);
    // Left null, unlike the dialogs around it, so it must be created or tested before use.
    vornaRegionConfig = nullptr;
    fanDialog = new FanControlDialog(this);
    audioPhaseDialog = new AudioPhaseControlDialog(this);
    qualityDialog = new highqualitymodedialog(this);
    apiQualityDialog = new apihighqualitymodedialog(this);
    uplinkDialog = new uplinkmodedialog(this);
    selectModelDialog = new SelectDoskModelDialog(this);
    originalModelDialog = new OriginalDoskModelSelectDialog(this);
    directionsDialog = new OriginaDoskResetlUpdateDialog(this);
    // Connected once, as the dialog is reused; connecting at each showing would call the slot
    // several times for one cancel.
    connect(directionsDialog, &OriginaDoskResetlUpdateDialog::cancelUpgrade, this, &updatesdialog::cancelUpgrade);
    reconnectDialog = new reconnectUSBcableDialog(this);
    gen2PairDialog = new gen2PairInstructionsDialog(this);
    gen3PairDialog = new gen3PairInstructionsDialog(this);
    presetsDialog = new PresetsEditDialog(this);
    analyticsDialog = new analyticsacceptDialog(this);
    // Has the window as parent yet is deleted by hand in the destructor. A deleted QObject leaves
    // its parent's list, so it is not deleted twice.
    analytics = new googleAnalytics(this);

    hideWhatNeedsAUnit();
    fillAboutPage();
    layoutUpgradePageButtons();

    ui->aboutCopyrightLabel->setText(QString::fromUtf8(kBuildNotice));
    ui->aboutGroupBox->setTitle(QStringLiteral("Tavrin Info"));
    setWindowTitle(brandAppTitle);
    ui->pairingStackedWidget->setCurrentIndex(12);
    ui->doskOptionsTabs->setTabVisible(TAB_COLOR_PROCESSING, false);

    // Fills the firmwareRows pointers, so it must run before the worker is started and its signals
    // can lead to the table.
    buildFirmwareTable();
    setUpOtherTables();

    connect(&downloadManager, &DownloadManager::signalDownloadFinished, this, &updatesdialog::downloadFinished);
    connect(&downloadManager, &DownloadManager::signalDownloadProgress, this, &updatesdialog::downloadProgess);

    setUpProgressDialog(progressDialog, &progressBar);
    setUpProgressDialog(wiredPairingProgressDialog, &wiredPairingProgressBar);

    progressTimer = new QTimer(this);
    connect(progressTimer, &QTimer::timeout, this, &updatesdialog::onTimerTimeout);

    // Has no parent because the destructor must control when it goes: after the thread has
    // finished and before the worker is deleted.
    workerThread = new QThread;
    worker = workerFactory() ? workerFactory()() : new DoskCommsThread;
    // A second pointer to the same worker, which the destructor clears along with the first.
    m_pDoskCommsThread = worker;
    worker->moveToThread(workerThread);
    // The worker gets pointers to members of this window, not copies of its own. They are set
    // before the thread starts, so threadTask finds them in place, and stay valid because the
    // destructor waits for the thread.
    worker->flashFilesystemPtr = &flashFs;
    worker->connectedDevicesPtr = &connectedDevices;
    // Must come before startThread: the request to start the thread is itself a signal,
    // threadStartRequested, and would be lost without its connection.
    connectWorker();
    worker->startThread();

    updateGuiCurrentVersions();
    updateGuiDoskPkgVersions();
    showSelectModelOption(false);
    // The region button hidden next goes with this flag; the technician keyword in the console
    // sets the one and shows the other.
    technicianMode = false;
    ui->selectRegionButton->hide();
    ui->controllerTypeStatusTitleLabel->hide();
    ui->controllerTypeStatusTitleLabelValue->hide();
    ui->firmwareTypeStatusTitleLabel->hide();
    ui->firmwareTypeStatusTitleLabelValue->hide();
    ui->selectFreqChannelsButton->hide();
    ui->setTxNameButton->hide();
    ui->setAudioPhaseButton->hide();
    ui->setHighQualityModeButton->hide();
    ui->setBroadcastModeButton->hide();
    ui->selectFanModeButton->hide();
    // Called after the hides above, so that it works from the final set of buttons.
    setSettingsGroupBoxSizeByNumberOfVisibleButtons();

    checkUpdatesFunction(kStartupCatalogueEntry);

    // No camera window in this edition.
    ui->openPlayerBtn->hide();

    analyticsDialog->startUp(analytics);
    swallowNextResult = false;
    // Started last, so that a remote command finds a complete window; the destructor stops the
    // server first for the same reason.
    startRemoteCommandServer();
}

// Takes things down in the reverse of their start: no new remote commands, then the worker's loop,
// its thread, and the objects they use.
updatesdialog::~updatesdialog()
{
    stopRemoteCommandServer();
    worker->stopThread();
    // Blocks the GUI thread until the worker thread's event loop has ended. Deleting a QThread
    // that still runs aborts the program, so this wait must stay ahead of the delete.
    workerThread->wait();
    delete workerThread;
    workerThread = nullptr;
    // Cleared just when it still points to this worker, so that a pointer set to another one is
    // left alone.
    if (m_pDoskCommsThread == worker)
        m_pDoskCommsThread = nullptr;
    // Deleted after its thread has finished, when nothing can be running inside it any longer.
    delete worker;
    worker = nullptr;
    delete analytics;
    analytics = nullptr;
    // Frees the structure of pointers alone. The widgets are children of the window and go with it
    // afterwards, so ui must not be used from here on.
    delete ui;
    ui = nullptr;
}

// Changes the whole application, not just this window: style, palette and style sheet are set on
// QApplication.
void updatesdialog::applyApplicationLook()
{
    // Fusion draws its controls from the palette, whereas native styles may ignore many of its
    // colours. QApplication takes ownership of the style object.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor &colour) {
        palette.setBrush(role, QBrush(colour, Qt::SolidPattern));
    };
    set(QPalette::Window, QColor(53, 53, 53));
    set(QPalette::WindowText, Qt::white);
    set(QPalette::Base, QColor(25, 25, 25));
    set(QPalette::AlternateBase, QColor(53, 53, 53));
    set(QPalette::ToolTipBase, Qt::white);
    set(QPalette::ToolTipText, Qt::white);
    set(QPalette::Text, Qt::white);
    set(QPalette::Button, QColor(53, 53, 53));
    set(QPalette::ButtonText, QColor(204, 229, 229));
    set(QPalette::BrightText, Qt::red);
    set(QPalette::Link, QColor(42, 130, 218));
    set(QPalette::Highlight, QColor(102, 255, 255));
    set(QPalette::HighlightedText, Qt::black);
    // The roles above are set for every group; without a dimmer text a
    // disabled button or field would look exactly like an enabled one.
    for (QPalette::ColorRole role : {QPalette::ButtonText, QPalette::Text, QPalette::WindowText})
        palette.setBrush(QPalette::Disabled, role, QBrush(kDisabledTextColour, Qt::SolidPattern));
    // The disabled colours have to be written last, because set() covers the disabled group as
    // well and would overwrite them.
    QApplication::setPalette(palette);
    // The palette has white for both tooltip text and tooltip background, so the blue background
    // given here is what makes the text readable.
    qApp->setStyleSheet(
        QStringLiteral("QToolTip { color: #ffffff; background-color: #2a82da; border: 1px solid white; }"));
    // Drops the question mark button that Qt puts in the title bar of dialogs on Windows.
    QCoreApplication::setAttribute(Qt::AA_DisableWindowContextHelpButton);
}

// Puts the form into its state for no unit connected. It runs before the tab widget's
// currentChanged is connected, so hiding tabs here does not call mainTabSelected.
void updatesdialog::hideWhatNeedsAUnit()
{
    ui->warningStatusLabel->setText(QString());
    ui->doskManageUpdateBtn->hide();
    ui->sadriLogoLabel->hide();
    ui->s1_modelComboBox->hide();
    ui->s2_modelComboBox->hide();

    ui->doskOptionsTabs->setTabVisible(TAB_FREQUENCY_PRESETS, false);

    ui->addFreqPreset_Name_Line->setReadOnly(false);
    ui->addFreqPreset_Freq_Line->setReadOnly(false);
    setFreqPresetsEditable(false);
    ui->freqPresetTableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);

    ui->internalUseStatusLabel->hide();
    // This tab and the logs tab below are the two that the console keywords show and hide again.
    ui->doskOptionsTabs->setTabVisible(TAB_SCREEN_CONTROLS, false);
    ui->doskOptionsTabs->setTabVisible(TAB_LOGS, false);

    ui->unpairAllButton->hide();
    ui->recoveryUpgradeBtn->hide();
    ui->recoveryUpgradeBtn_2->hide();
    // Each recovery button stands on its page's upgrade button when shown.
    ui->recoveryUpgradeBtn->setGeometry(ui->upgradeBtn->geometry());
    // Both buttons share one rectangle, so the stacking order decides which is seen and clicked.
    // Raised, the recovery button covers the upgrade button while shown and leaves it reachable
    // while hidden.
    ui->recoveryUpgradeBtn->raise();
    ui->recoveryUpgradeBtn_2->setGeometry(ui->s2_upgradeBtn->geometry());
    ui->recoveryUpgradeBtn_2->raise();

    ui->unpairAllButton_ThirdGen->hide();
    ui->rxPairingInstructionsLabel_unpairAll->hide();
}

QString updatesdialog::displayVersion(const QString &text)
{
    const QStringList parts = text.simplified().split(QLatin1Char('.'));
    return parts.mid(0, 3).join(QLatin1Char('.'));
}

void updatesdialog::fillAboutPage()
{
    const QString version = readResourceText(QStringLiteral(":/myresources/") + QString(brandVersionResource));
    ui->aboutVersionLabel->setText(version.isEmpty() ? QString() : displayVersion(version));
    // The pointer is tested before the character it points to, so a null text is handled like an
    // empty one.
    const auto orNa = [](const char *value) {
        return value && *value ? QString::fromLatin1(value) : QStringLiteral("NA");
    };
    ui->aboutVersionLabel_Branch->setText(orNa(kBuildBranch));
    ui->aboutVersionLabel_BuildNumber->setText(orNa(kBuildNumber));
    ui->aboutVersionLabel_CommitHash->setText(orNa(kBuildCommit));
    // Set as plain text, so that angle brackets in the licence are shown and not read as markup.
    ui->licenseTextBrowser->setPlainText(readResourceText(QStringLiteral(":/myresources/LICENSE.TXT")));
}

// Needs the positions given by setupUi. The combos are hidden by now, but a hidden widget keeps
// its geometry and still marks the left edge. The s2 combo goes with the buttons that have no
// prefix.
void updatesdialog::layoutUpgradePageButtons()
{
    ui->radioVerDelayLabel->hide();
    spreadButtons(ui->s2_modelComboBox, ui->checkUpdatesBtn, ui->updateFromFileBtn);
    spreadButtons(ui->s1_modelComboBox, ui->s1_checkUpdatesBtn, ui->s1_updateFromFileBtn);
}

// The check box sits in a container because a cell widget fills its cell, and the layout inside is
// what centres it. The table owns the container; the pointer handed back is for access and must
// not be deleted.
void updatesdialog::initTableCheckBox(int row, int column, QCheckBox **box)
{
    auto *container = new QWidget;
    auto *check = new QCheckBox(container);
    // Starts disabled, as there is nothing to install yet; loading a file for the row enables it.
    check->setEnabled(false);
    check->setChecked(false);
    // The whole palette derived from the button colour.
    check->setPalette(QPalette(QColor(80, 80, 80)));
    auto *layout = new QHBoxLayout(container);
    layout->addWidget(check);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(kCellMargin, kCellMargin, kCellMargin, kCellMargin);
    ui->tableWidget->setCellWidget(row, column, container);
    *box = check;
}

// Same container arrangement as for the check boxes, with the table as owner. The range of 0 to
// 100 lets slots set a percentage directly.
void updatesdialog::initTableProgressBar(int row, int column, QProgressBar **bar)
{
    auto *container = new QWidget;
    auto *progress = new QProgressBar(container);
    progress->setRange(0, 100);
    progress->setValue(0);
    // A copy of the bar's own palette with one role changed; Highlight is the colour Fusion bases
    // the filled part on.
    QPalette palette = progress->palette();
    palette.setColor(QPalette::Highlight, QColor(102, 255, 255));
    progress->setPalette(palette);
    auto *layout = new QHBoxLayout(container);
    layout->addWidget(progress);
    layout->setAlignment(Qt::AlignCenter);
    layout->setContentsMargins(kCellMargin, kCellMargin, kCellMargin, kCellMargin);
    ui->tableWidget->setCellWidget(row, column, container);
    *bar = progress;
}

// The cell can be neither selected nor edited but stays enabled, so its text is not drawn in the
// disabled colour. The table owns the item, and the pointer is valid for as long as it stays
// there.
void updatesdialog::initTableText(int row, int column, QTableWidgetItem **item)
{
    auto *cell = new QTableWidgetItem;
    cell->setFlags(cell->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEditable));
    ui->tableWidget->setItem(row, column, cell);
    *item = cell;
}

// Fills the table and the firmwareRows pointers through which other methods reach its cells. The
// form must already provide FW_ROW_COUNT rows and five columns, as none are added here.
void updatesdialog::buildFirmwareTable()
{
    QTableWidget *table = ui->tableWidget;
    table->verticalHeader()->setFixedWidth(kFirmwareVerticalHeaderWidth);
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, kFirmwareColumnWidths[c]);
    table->horizontalHeader()->setFixedHeight(kTableHeaderHeight);
    QFont headerFont = table->horizontalHeader()->font();
    headerFont.setBold(true);
    table->horizontalHeader()->setFont(headerFont);
    // Fixed mode keeps the user from dragging the columns, and on the next line the rows, to
    // another size.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    for (int row = 0; row < FW_ROW_COUNT; ++row) {
        FirmwareRow &r = firmwareRows[row];
        table->setRowHeight(row, kFirmwareRowHeight);
        initTableText(row, 0, &r.nameItem);
        QFont font = r.nameItem->font();
        font.setBold(true);
        font.setItalic(true);
        r.nameItem->setFont(font);
        // Black with an alpha of 15 out of 255, about 6 percent, which darkens the name column
        // slightly.
        r.nameItem->setBackground(QColor(0, 0, 0, 15));
        r.nameItem->setText(QString::fromLatin1(kFirmwareRowNames[row]));
        initTableText(row, 1, &r.currentItem);
        initTableText(row, 2, &r.newItem);
        // The BLE row has text cells but no check box or progress bar, so code that walks the rows
        // must test those two pointers first.
        if (row != FW_ROW_BLE) {
            initTableCheckBox(row, 3, &r.checkBox);
            initTableProgressBar(row, 4, &r.progressBar);
        }
        // Rows start hidden and are shown one by one where they are needed, as loadConsoleFile
        // does for the USB driver.
        table->hideRow(row);
    }
    table->setFocusPolicy(Qt::NoFocus);
    table->setTabKeyNavigation(false);
    table->setSelectionMode(QAbstractItemView::NoSelection);

    // setTabOrder links one pair at a time, so previous carries the end of the chain: check
    // button, file button, the check boxes from top to bottom, then the upgrade button.
    QWidget *previous = ui->checkUpdatesBtn;
    setTabOrder(previous, ui->updateFromFileBtn);
    previous = ui->updateFromFileBtn;
    // Stops before the BLE row because it has no check box. This relies on BLE being the last row;
    // a row added after it would be left out of the chain.
    for (int row = 0; row < FW_ROW_BLE; ++row) {
        setTabOrder(previous, firmwareRows[row].checkBox);
        previous = firmwareRows[row].checkBox;
    }
    setTabOrder(previous, ui->upgradeBtn);
}

void updatesdialog::setUpOtherTables()
{
    // Gives a table's header its look and its widths, which apply from section 0 on: {200, 70,
    // 180} sizes sections 0, 1 and 2. The form must have that many columns.
    const auto boldItalicHeader = [](QTableWidget *table, std::initializer_list<int> widths) {
        QHeaderView *header = table->horizontalHeader();
        header->setFixedHeight(kTableHeaderHeight);
        QFont font = header->font();
        font.setBold(true);
        font.setItalic(true);
        header->setFont(font);
        int c = 0;
        for (int w : widths)
            header->resizeSection(c++, w);
        table->setTabKeyNavigation(false);
    };
    boldItalicHeader(ui->editPresetsTableWidget, {200, 70, 180});

    resetPresetsDisplay();
    ui->loadLutGroupBox->hide();
    ui->editPresetsGroupBox->hide();
    ui->controlLutGroupBox->hide();
    ui->colorProcessingLabel->show();

    lutFileWatcher = new QFileSystemWatcher(this);
    connect(lutFileWatcher, &QFileSystemWatcher::fileChanged, this, &updatesdialog::LUTFileChanged);

    boldItalicHeader(ui->connectedDevicesTableWidget, {160, 100, 120, 60, 100});
    ui->connectedDevicesTableWidget->setFocusPolicy(Qt::NoFocus);
    ui->connectedDevicesTableWidget->setSelectionMode(QAbstractItemView::NoSelection);
}

// Prepares a dialog that is kept and reused. The bar is handed back so that slots can reach it,
// while the dialog owns it once setBar is called.
void updatesdialog::setUpProgressDialog(QProgressDialog &dialog, QProgressBar **bar)
{
    dialog.setMinimumWidth(kProgressDialogMinWidth);
    // With closing and resetting off, reaching 100 leaves the dialog open, and the code that runs
    // the task decides when it goes.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setWindowModality(Qt::WindowModal);
    *bar = new QProgressBar(&dialog);
    dialog.setBar(*bar);
    // Replaces Qt's default wait of four seconds before a progress dialog appears.
    dialog.setMinimumDuration(0);
    // Also stops the dialog's own delayed showing: it stays hidden until a
    // slot shows it.
    dialog.reset();
    dialog.hide();
}

// The worker lives in its own thread, so its signals to the window are queued and the slots run in
// the GUI thread, where widgets may be touched. Needs worker, workerThread and analytics to exist
// already.
void updatesdialog::connectWorker()
{
    // Function-pointer connections: where a slot takes a wider argument
    // than the signal carries (upgradeFinished's component id), the
    // argument converts instead of the connection failing at run time.
    connect(worker, &DoskCommsThread::threadStartRequested, workerThread, [this] { workerThread->start(); });
    // The worker has been moved to this thread, so threadTask runs there and not in the GUI
    // thread.
    connect(workerThread, &QThread::started, worker, &DoskCommsThread::threadTask);
    // Must be direct. The QThread object lives in the GUI thread, which the destructor blocks in
    // wait(); a queued quit would not be delivered and the program would hang on closing.
    connect(worker, &DoskCommsThread::threadStopped, workerThread, &QThread::quit, Qt::DirectConnection);
    connect(worker, &DoskCommsThread::connectionChange, this, &updatesdialog::connectionChanged);
    connect(worker, &DoskCommsThread::upgradeProgess, this, &updatesdialog::upgradeProgess);
    connect(worker, &DoskCommsThread::upgradeFinished, this, &updatesdialog::upgradeFinished);
    connect(worker, &DoskCommsThread::deviceInfoChanged, this, &updatesdialog::deviceInfoChanged);
    connect(worker, &DoskCommsThread::setFinished, this, &updatesdialog::setFinished);
    connect(worker, &DoskCommsThread::upgradeFailed, this, &updatesdialog::upgradeFailed);
    connect(worker, &DoskCommsThread::promptRecoverBrickedBootloaderDevice, this,
            &updatesdialog::promptRecoverBrickedBootloaderDevice);
    connect(worker, &DoskCommsThread::hide_recoveryUpgradeBtn, this, &updatesdialog::hide_recoveryUpgradeBtn);
    connect(worker, &DoskCommsThread::hide_recoveryUpgradeBtn_2, this, &updatesdialog::hide_recoveryUpgradeBtn_2);
    connect(worker, &DoskCommsThread::updateFirmwareUpgradeForLPCBootloader, this,
            &updatesdialog::updateFirmwareUpgradeForLPCBootloader);
    connect(worker, &DoskCommsThread::upgradeProgressByTimer, this, &updatesdialog::upgradeProgressByTimer);
    connect(worker, &DoskCommsThread::updateRadioNoteLabelonAdvFwUpgrade, this,
            &updatesdialog::updateRadioNoteLabelonAdvFwUpgrade);
    // The worker and, on the next line, the analytics share one log slot with the console, so
    // their lines appear in the same output.
    connect(worker, &DoskCommsThread::sendDebugOutput, this, &updatesdialog::outputDebugString);
    connect(analytics, &googleAnalytics::sendDebugOutput, this, &updatesdialog::outputDebugString);
    connect(worker, &DoskCommsThread::sendAppLogOutput, this, &updatesdialog::outputAppLogString);
    connect(worker, &DoskCommsThread::sendMacLogOutput, this, &updatesdialog::outputMacLogString);
    connect(worker, &DoskCommsThread::wiredPairingStatus, this, &updatesdialog::wiredPairingStatus);
    // Emitted when the user presses Cancel and also when the dialog is closed from its title bar,
    // so both end the pairing.
    connect(&wiredPairingProgressDialog, &QProgressDialog::canceled, this, &updatesdialog::cancelWiredPairing);
    connect(ui->doskOptionsTabs, &QTabWidget::currentChanged, this, &updatesdialog::mainTabSelected);
    connect(worker, &DoskCommsThread::sendCmdResponse, this, &updatesdialog::onReplyWrite);
}
