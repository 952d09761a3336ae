// The main form checked against the design: every widget's class, parent,
// geometry, style and font, the tab and page order, the combo boxes, the
// tables, a sample of texts per page, the resources it shows, and that the
// handlers the design names connect by name.

#include "formspec.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace formspec;

namespace {

// A window with every handler slot the design names, recording which ran.
class HandlerProbe : public QDialog
{
    Q_OBJECT
public:
    // Slot names in the order they ran. handlersConnectByName clears the list before each signal
    // it raises and compares it with a one-element list afterwards, so a slot that is connected
    // twice shows up as two entries and fails.
    QStringList hits;

private:
    // The literal each slot passes must equal that slot's own name. The check rebuilds the
    // expected name from the object and signal names, so a slot renamed without its literal fails
    // even though Qt connected it properly.
    void hit(const QString &slot) { hits << slot; }

private slots:
    // These slots can stay private because Qt finds them through the meta-object by the pattern
    // on_<object name>_<signal name>, not through C++ access. This one belongs to the window
    // itself: connectSlotsByName considers the object it is given as well as its children, and the
    // window carries the name "updatesdialog" by the time the connection is made.
    void on_updatesdialog_finished(int) { hit(QStringLiteral("on_updatesdialog_finished")); }
    // The parameter list is part of the match. Connection by name needs a signal whose arguments
    // fit the slot, so the int has to stay even though its value is ignored.
    void on_doskOptionsTabs_currentChanged(int) { hit(QStringLiteral("on_doskOptionsTabs_currentChanged")); }
    void on_origDoskComboBox_activated(int) { hit(QStringLiteral("on_origDoskComboBox_activated")); }
    void on_doskManageUpdateBtn_clicked() { hit(QStringLiteral("on_doskManageUpdateBtn_clicked")); }
    void on_upgradeBtn_clicked() { hit(QStringLiteral("on_upgradeBtn_clicked")); }
    void on_updateFromFileBtn_clicked() { hit(QStringLiteral("on_updateFromFileBtn_clicked")); }
    void on_checkUpdatesBtn_clicked() { hit(QStringLiteral("on_checkUpdatesBtn_clicked")); }
    void on_simplifyUpgradeOptionsBtn_clicked() { hit(QStringLiteral("on_simplifyUpgradeOptionsBtn_clicked")); }
    void on_recoveryUpgradeBtn_clicked() { hit(QStringLiteral("on_recoveryUpgradeBtn_clicked")); }
    void on_s1_updateFromFileBtn_clicked() { hit(QStringLiteral("on_s1_updateFromFileBtn_clicked")); }
    void on_s1_checkUpdatesBtn_clicked() { hit(QStringLiteral("on_s1_checkUpdatesBtn_clicked")); }
    void on_s1_advancedUpgradeOptionsBtn_clicked() { hit(QStringLiteral("on_s1_advancedUpgradeOptionsBtn_clicked")); }
    void on_s1_nextBtn_clicked() { hit(QStringLiteral("on_s1_nextBtn_clicked")); }
    void on_s2_backBtn_clicked() { hit(QStringLiteral("on_s2_backBtn_clicked")); }
    void on_s2_upgradeBtn_clicked() { hit(QStringLiteral("on_s2_upgradeBtn_clicked")); }
    void on_s2_advancedUpgradeOptionsBtn_clicked() { hit(QStringLiteral("on_s2_advancedUpgradeOptionsBtn_clicked")); }
    void on_recoveryUpgradeBtn_2_clicked() { hit(QStringLiteral("on_recoveryUpgradeBtn_2_clicked")); }
    void on_sendMessageBtn_clicked() { hit(QStringLiteral("on_sendMessageBtn_clicked")); }
    void on_aboutDiagnosticsBtn_clicked() { hit(QStringLiteral("on_aboutDiagnosticsBtn_clicked")); }
    void on_appTraceFileBrowseBtn_clicked() { hit(QStringLiteral("on_appTraceFileBrowseBtn_clicked")); }
    void on_traceLevelComboBox_currentIndexChanged(int) { hit(QStringLiteral("on_traceLevelComboBox_currentIndexChanged")); }
    void on_traceLogFileBrowseBtn_clicked() { hit(QStringLiteral("on_traceLogFileBrowseBtn_clicked")); }
    void on_traceLogStartBtn_clicked() { hit(QStringLiteral("on_traceLogStartBtn_clicked")); }
    void on_macTraceFileBrowseBtn_clicked() { hit(QStringLiteral("on_macTraceFileBrowseBtn_clicked")); }
    void on_startWiredPairingButton_clicked() { hit(QStringLiteral("on_startWiredPairingButton_clicked")); }
    void on_cancelWiredPairingButton_clicked() { hit(QStringLiteral("on_cancelWiredPairingButton_clicked")); }
    void on_wiredPairingModeButton_2_clicked() { hit(QStringLiteral("on_wiredPairingModeButton_2_clicked")); }
    void on_unpairAllButton_clicked() { hit(QStringLiteral("on_unpairAllButton_clicked")); }
    void on_pairingSelectTxBtn_clicked() { hit(QStringLiteral("on_pairingSelectTxBtn_clicked")); }
    void on_pairingScanForTxBtn_clicked() { hit(QStringLiteral("on_pairingScanForTxBtn_clicked")); }
    void on_pairingStartRegistrationBtn_clicked() { hit(QStringLiteral("on_pairingStartRegistrationBtn_clicked")); }
    void on_pairingSelectTx2KBtn_clicked() { hit(QStringLiteral("on_pairingSelectTx2KBtn_clicked")); }
    void on_pairingScanForTx2KBtn_clicked() { hit(QStringLiteral("on_pairingScanForTx2KBtn_clicked")); }
    // The linkActivated slots take the link target as a string, the third argument shape next to
    // no argument and an int. handlersConnectByName has one branch for each of these shapes.
    void on_usbConnectAndPowerLabel_gen2_linkActivated(const QString &) { hit(QStringLiteral("on_usbConnectAndPowerLabel_gen2_linkActivated")); }
    void on_usbConnectAndPowerLabel_gen3_linkActivated(const QString &) { hit(QStringLiteral("on_usbConnectAndPowerLabel_gen3_linkActivated")); }
    void on_usbConnectAndPowerLabel_gen4_linkActivated(const QString &) { hit(QStringLiteral("on_usbConnectAndPowerLabel_gen4_linkActivated")); }
    void on_wiredPairingModeButton_clicked() { hit(QStringLiteral("on_wiredPairingModeButton_clicked")); }
    void on_unpairAllButton_ThirdGen_clicked() { hit(QStringLiteral("on_unpairAllButton_ThirdGen_clicked")); }
    void on_cancelWirelessPairingButton_clicked() { hit(QStringLiteral("on_cancelWirelessPairingButton_clicked")); }
    void on_pairModeButton_clicked() { hit(QStringLiteral("on_pairModeButton_clicked")); }
    void on_selectFreqChannelsButton_clicked() { hit(QStringLiteral("on_selectFreqChannelsButton_clicked")); }
    void on_selectRegionButton_clicked() { hit(QStringLiteral("on_selectRegionButton_clicked")); }
    void on_selectFanModeButton_clicked() { hit(QStringLiteral("on_selectFanModeButton_clicked")); }
    void on_setAudioPhaseButton_clicked() { hit(QStringLiteral("on_setAudioPhaseButton_clicked")); }
    void on_setTxNameButton_clicked() { hit(QStringLiteral("on_setTxNameButton_clicked")); }
    void on_setHighQualityModeButton_clicked() { hit(QStringLiteral("on_setHighQualityModeButton_clicked")); }
    void on_setBroadcastModeButton_clicked() { hit(QStringLiteral("on_setBroadcastModeButton_clicked")); }
    void on_loadLutBrowseBtn_clicked() { hit(QStringLiteral("on_loadLutBrowseBtn_clicked")); }
    void on_openPlayerBtn_clicked() { hit(QStringLiteral("on_openPlayerBtn_clicked")); }
    void on_editPresetsUpBtn_clicked() { hit(QStringLiteral("on_editPresetsUpBtn_clicked")); }
    void on_editPresetsDownBtn_clicked() { hit(QStringLiteral("on_editPresetsDownBtn_clicked")); }
    void on_editPresetsAddBtn_clicked() { hit(QStringLiteral("on_editPresetsAddBtn_clicked")); }
    void on_editPresetsModifyBtn_clicked() { hit(QStringLiteral("on_editPresetsModifyBtn_clicked")); }
    void on_editPresetsDeleteBtn_clicked() { hit(QStringLiteral("on_editPresetsDeleteBtn_clicked")); }
    void on_editPresetsLoadBtn_clicked() { hit(QStringLiteral("on_editPresetsLoadBtn_clicked")); }
    void on_editPresetsApplyBtn_clicked() { hit(QStringLiteral("on_editPresetsApplyBtn_clicked")); }
    void on_editPresetsSyncBtn_clicked() { hit(QStringLiteral("on_editPresetsSyncBtn_clicked")); }
    void on_editPresetsResetBtn_clicked() { hit(QStringLiteral("on_editPresetsResetBtn_clicked")); }
    void on_loadLutUploadBtn_clicked() { hit(QStringLiteral("on_loadLutUploadBtn_clicked")); }
    void on_loadLutSplitBtn_clicked() { hit(QStringLiteral("on_loadLutSplitBtn_clicked")); }
    void on_loadLutOnBtn_clicked() { hit(QStringLiteral("on_loadLutOnBtn_clicked")); }
    void on_loadLutOffBtn_clicked() { hit(QStringLiteral("on_loadLutOffBtn_clicked")); }
    void on_irCmdDownBtn_clicked() { hit(QStringLiteral("on_irCmdDownBtn_clicked")); }
    void on_irCmdSelectBtn_clicked() { hit(QStringLiteral("on_irCmdSelectBtn_clicked")); }
    void on_irCmdLeftBtn_clicked() { hit(QStringLiteral("on_irCmdLeftBtn_clicked")); }
    void on_irCmdRightBtn_clicked() { hit(QStringLiteral("on_irCmdRightBtn_clicked")); }
    void on_irCmdUpBtn_clicked() { hit(QStringLiteral("on_irCmdUpBtn_clicked")); }
    void on_irCmdInput1Btn_clicked() { hit(QStringLiteral("on_irCmdInput1Btn_clicked")); }
    void on_irCmdInput2Btn_clicked() { hit(QStringLiteral("on_irCmdInput2Btn_clicked")); }
    void on_irCmdInput3Btn_clicked() { hit(QStringLiteral("on_irCmdInput3Btn_clicked")); }
    void on_irCmdInput4Btn_clicked() { hit(QStringLiteral("on_irCmdInput4Btn_clicked")); }
    void on_irCmdInput5Btn_clicked() { hit(QStringLiteral("on_irCmdInput5Btn_clicked")); }
    void on_irCmdInput6Btn_clicked() { hit(QStringLiteral("on_irCmdInput6Btn_clicked")); }
    void on_irCmdInput7Btn_clicked() { hit(QStringLiteral("on_irCmdInput7Btn_clicked")); }
    void on_irCmdInput8Btn_clicked() { hit(QStringLiteral("on_irCmdInput8Btn_clicked")); }
    void on_irCmdOpenBtn_clicked() { hit(QStringLiteral("on_irCmdOpenBtn_clicked")); }
    void on_irCmdEscBtn_clicked() { hit(QStringLiteral("on_irCmdEscBtn_clicked")); }
    void on_irCmdAddBtn_clicked() { hit(QStringLiteral("on_irCmdAddBtn_clicked")); }
    void on_irCmdDeleteBtn_clicked() { hit(QStringLiteral("on_irCmdDeleteBtn_clicked")); }
    void on_irCmdStatusBtn_clicked() { hit(QStringLiteral("on_irCmdStatusBtn_clicked")); }
    void on_irCmdSetupBtn_clicked() { hit(QStringLiteral("on_irCmdSetupBtn_clicked")); }
    void on_SendFreqPresetBtn_clicked() { hit(QStringLiteral("on_SendFreqPresetBtn_clicked")); }
    void on_AddFreqPresetBtn_clicked() { hit(QStringLiteral("on_AddFreqPresetBtn_clicked")); }
    void on_RemoveFreqPresetBtn_clicked() { hit(QStringLiteral("on_RemoveFreqPresetBtn_clicked")); }
    void on_ReadFreqPresetBtn_clicked() { hit(QStringLiteral("on_ReadFreqPresetBtn_clicked")); }
    void on_FormatFreqPresetBtn_clicked() { hit(QStringLiteral("on_FormatFreqPresetBtn_clicked")); }
    // Declared by the window without a widget of that name.
    void on_wirelessPairingModeButton_clicked() { hit(QStringLiteral("on_wirelessPairingModeButton_clicked")); }
};

// Records every translation request; optionally marks the texts so a test
// sees which ones went through the translation call.
class RecordingTranslator : public QTranslator
{
public:
    // With mark set, every recorded text comes back changed. Without it the translator only
    // listens and the form keeps its source texts.
    explicit RecordingTranslator(bool mark) : m_mark(mark) {}

    // Qt asks the installed translators in turn and takes the first non-null answer, falling back
    // to the source text when all return null. A null QString therefore means "not translated
    // here" and leaves the text as written. The method is const in the base class, which is why
    // the recording members are mutable.
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // The toolkit's own widgets translate under their class names.
        if (!armed || context[0] == 'Q')
            return QString();
        // Collecting the contexts in a set keeps one entry however many texts are requested, so a
        // test can compare the whole set with the single context it expects.
        contexts.insert(QString::fromLatin1(context));
        // The counter rises before the callback runs, so a translation requested from inside the
        // callback could not start it a second time. The test on onFirstCall is needed because
        // calling an empty std::function throws.
        if (calls++ == 0 && onFirstCall)
            onFirstCall();
        // The mark is a prefix on the source text: "Dosk Manager" becomes "~Dosk Manager". A text
        // set on a widget without a translation call would lack the "~".
        return m_mark ? QStringLiteral("~") + QString::fromUtf8(sourceText) : QString();
    }
    // A QTranslator that has loaded no file counts as empty, and installTranslator reports failure
    // for an empty one. Without this override the QVERIFY around the installation would fail.
    bool isEmpty() const override { return false; }

    // Written from the const translate(), hence mutable, as is the call counter below.
    mutable QSet<QString> contexts;
    mutable int calls = 0;
    // Off by default so that requests made while the translator is being installed or removed are
    // ignored. The test switches it on just around setupUi, which limits the record to what the
    // form itself asks for.
    bool armed = false;
    // Runs at the first recorded request, before any marked text has been returned. That gives a
    // test a view of the form at the moment its texts start to be set.
    std::function<void()> onFirstCall;

private:
    bool m_mark;
};

// Kept at file scope because a Qt message handler is a plain function pointer and has no way to
// carry the test object along.
QStringList g_connectWarnings;
// The handler that was active before the capture began. It receives the messages the capture
// doesn't keep, and it is put back once the form is set up.
QtMessageHandler g_previousHandler = nullptr;

// Takes only warnings that mention connectSlotsByName and keeps them out of the normal output,
// since the test judges them itself. Everything else goes on to the earlier handler, so unrelated
// warnings still reach the test log. If there was no earlier handler, such messages are dropped.
void captureConnectWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("connectSlotsByName"))) {
        g_connectWarnings << message;
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The object a widget is placed in, looking through the tab widget's own
// inner stack.
QString placedIn(const QWidget *w)
{
    // A QTabWidget keeps its pages in an internal stack named "qt_tabwidget_stackedwidget", so the
    // direct parent of pairingTab is that stack. Skipping names that start with "qt_" leads on to
    // doskOptionsTabs, the parent the design names. A widget without a parent gives an empty
    // string.
    QWidget *p = w->parentWidget();
    while (p && p->objectName().startsWith(QLatin1String("qt_")))
        p = p->parentWidget();
    return p ? p->objectName() : QString();
}

QStringList itemTexts(const QComboBox *c)
{
    // A plain list of the entries lets QCOMPARE check number, order and wording in one step.
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QStringList headerTexts(const QTableWidget *t, Qt::Orientation o)
{
    QStringList out;
    const int n = o == Qt::Horizontal ? t->columnCount() : t->rowCount();
    for (int i = 0; i < n; ++i) {
        // QTableWidget returns null for a header position that has no item, so the pointer must be
        // tested before its text is read.
        QTableWidgetItem *item = o == Qt::Horizontal ? t->horizontalHeaderItem(i) : t->verticalHeaderItem(i);
        out << (item ? item->text() : QStringLiteral("<none>"));
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// one with the same name before it. Most tests read one shared dialog built in initTestCase, so a
// test must leave that dialog as it found it. The tests that install a translator or need handler
// slots build a window of their own.
class TstForm : public QObject
{
    Q_OBJECT

    std::unique_ptr<QDialog> m_dialog;
    // Pointers to the form's widgets, null until setupUi fills them. The widgets are children of
    // the dialog and are deleted with it, so this record owns nothing.
    Ui_updatesdialog m_ui{};

    // findChild searches descendants only and never returns the object it starts from, so the
    // dialog needs its own comparison by name. siblingOrder relies on this when the parent it
    // looks up is the window. The result is null when the name is missing or the widget has
    // another type, so callers check it before use.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        T *w = m_dialog->findChild<T *>(name);
        if (!w && m_dialog->objectName() == name)
            w = qobject_cast<T *>(m_dialog.get());
        return w;
    }

private slots:
    // Qt Test calls this once, before the first test function, so every later test can count on
    // m_dialog and m_ui being filled.
    void initTestCase()
    {
        m_dialog.reset(new QDialog);
        m_ui.setupUi(m_dialog.get());
    }

    void windowFrame()
    {
        QCOMPARE(m_dialog->objectName(), QStringLiteral("updatesdialog"));
        QCOMPARE(m_dialog->size(), QSize(650, 609));
        // Equal minimum and maximum sizes are what fix the window: resize() clamps to these
        // limits, so 900 x 900 is cut down to 650 x 609 and 100 x 100 is raised to it in the steps
        // below.
        QCOMPARE(m_dialog->minimumSize(), QSize(650, 609));
        QCOMPARE(m_dialog->maximumSize(), QSize(650, 609));
        QCOMPARE(m_dialog->styleSheet(), styles().value("S12"));
        QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Dosk Manager"));
        // A window the user cannot resize either way.
        m_dialog->resize(900, 900);
        QCOMPARE(m_dialog->size(), QSize(650, 609));
        m_dialog->resize(100, 100);
        QCOMPARE(m_dialog->size(), QSize(650, 609));
    }

    void widget_data()
    {
        // Only the index travels through the row, as an int needs no registration as a meta-type.
        // One row per widget means a failure names the widget concerned and the remaining widgets
        // are still checked.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(widgets().size()); ++i)
            QTest::newRow(widgets()[size_t(i)].name) << i;
    }

    void widget()
    {
        QFETCH(int, index);
        const Widget &spec = widgets()[size_t(index)];
        // The search returns every match, so a name used twice is caught here. findChild would
        // quietly settle for one of the two, and handlers are connected by these names as well.
        const QList<QWidget *> same = m_dialog->findChildren<QWidget *>(spec.name);
        QCOMPARE(same.size(), 1);
        QWidget *w = same.first();
        // The record's pointer is this very widget.
        auto *record = reinterpret_cast<char *>(&m_ui);
        // spec.offset is a byte offset into the record, so it is added to a char pointer and the
        // pointer stored there is read. With 8-byte pointers, offset 8 reads the second member.
        // This works because the record holds only widget pointers, which recordInCreationOrder
        // checks.
        QCOMPARE(*reinterpret_cast<QWidget **>(record + spec.offset), w);
        // This is the exact class name, so a subclass of the designed class fails too, which a
        // qobject_cast would let through.
        QCOMPARE(QString(w->metaObject()->className()), QString(spec.cls));
        QCOMPARE(placedIn(w), QString(spec.parent));
        // A null rectangle, width and height both 0, marks an entry whose geometry is not
        // compared. Leaving the geometry out of the table therefore skips the check; it does not
        // assert an empty rectangle.
        if (!spec.geometry.isNull())
            QCOMPARE(w->geometry(), spec.geometry);
        // No style key means the style sheet is not compared, so it does not claim that the widget
        // has none.
        if (spec.style)
            QCOMPARE(w->styleSheet(), styles().value(spec.style));
        // The font field is a single character: 'b' for bold, 'i' for italic, another non-zero
        // value for Arial with neither, and zero for no font check. The WA_SetFont attribute is
        // set only when the widget was given a font itself; without that test, Arial inherited
        // from the parent would pass as well.
        if (spec.font) {
            QVERIFY(w->testAttribute(Qt::WA_SetFont));
            QCOMPARE(w->font().family(), QStringLiteral("Arial"));
            QCOMPARE(w->font().bold(), spec.font == 'b');
            QCOMPARE(w->font().italic(), spec.font == 'i');
        }
    }

    // The record holds one pointer per widget, in creation order, and nothing else.
    void recordInCreationOrder()
    {
        const auto &all = widgets();
        // The fixed count makes adding or removing a widget a deliberate change: the number here,
        // the design table and the record all have to move together.
        QCOMPARE(int(all.size()), 238);
        // With 8-byte pointers the record must be 238 * 8 = 1904 bytes. The rising offsets checked
        // next give 238 different places, so together the two checks leave no room for a member
        // that the table doesn't list.
        QCOMPARE(sizeof(Ui_updatesdialog), all.size() * sizeof(void *));
        // Starts at 1 because each entry is compared with the one before it. The strict comparison
        // also rejects two entries that share one offset.
        for (size_t i = 1; i < all.size(); ++i)
            QVERIFY2(all[i - 1].offset < all[i].offset, all[i].name);

        // From here the check runs the other way: so far the table was matched to the record, now
        // each named widget in the dialog must be found in the table.
        QSet<QString> known;
        for (const Widget &w : all)
            known.insert(w.name);
        // Widgets the toolkit builds inside its own composites are not the form's.
        QSet<QString> containers = known;
        containers << "updatesdialog" << "qt_tabwidget_stackedwidget";
        // Each widget found is a descendant of the dialog, so its parentWidget() is not null.
        for (QWidget *w : m_dialog->findChildren<QWidget *>()) {
            const QString name = w->objectName();
            // Three kinds of widget are passed over: unnamed ones, ones with Qt's own "qt_" prefix
            // such as a scroll area's viewport, and ones whose parent is not part of the form. The
            // two names added to containers let through the widgets placed directly in the window
            // and the pages inside the tab widget's inner stack.
            if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))
                || !containers.contains(w->parentWidget()->objectName()))
                continue;
            QVERIFY2(known.contains(name), qPrintable("unexpected widget " + name));
        }
    }

    // Siblings are created in table order, so later ones lie above.
    void siblingOrder()
    {
        QHash<QString, QStringList> expected;
        // QHash has no fixed order, so the parents are also kept in a list, in the order the table
        // first mentions them. Failures then come up in the same order on every run.
        QStringList parents;
        for (const Widget &w : widgets()) {
            // This has to come before the append below, because operator[] creates the key and the
            // parent would then always look known.
            if (!expected.contains(w.parent))
                parents << w.parent;
            expected[w.parent] << w.name;
        }
        for (const QString &parent : parents) {
            QWidget *p = find(parent);
            QVERIFY2(p, qPrintable(parent));
            QStringList actual;
            // The pages of a tab widget are not its direct children but lie in its inner stack, so
            // they are read by index. That is also the order in which the tabs appear. Stacked
            // widgets are read by index for the same reason: the page number is what the code and
            // the user work with.
            if (auto *tabs = qobject_cast<QTabWidget *>(p)) {
                for (int i = 0; i < tabs->count(); ++i)
                    actual << tabs->widget(i)->objectName();
            } else if (auto *stack = qobject_cast<QStackedWidget *>(p)) {
                for (int i = 0; i < stack->count(); ++i)
                    actual << stack->widget(i)->objectName();
            } else {
                // QWidget keeps its child list in stacking order, the last child on top, so
                // comparing this list also checks which sibling covers which. Helper objects and
                // children missing from the table are filtered out here; recordInCreationOrder is
                // the test that reports unexpected ones.
                for (QObject *o : p->children())
                    if (o->isWidgetType() && expected[parent].contains(o->objectName()))
                        actual << o->objectName();
            }
            QCOMPARE(actual, expected[parent]);
        }
    }

    void tabs_data()
    {
        // The rows cover indexes 0 to 8, and tabs() compares the count with 9. A new tab needs a
        // row here and a new count there.
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("caption");
        QTest::newRow("0") << 0 << "pairingTab" << "Pairing";
        QTest::newRow("1") << 1 << "settingsTab" << "Settings";
        QTest::newRow("2") << 2 << "colorProcessingTab" << "Color Processing";
        QTest::newRow("3") << 3 << "upgradeTab" << "Upgrade";
        QTest::newRow("4") << 4 << "screenKeysTab" << "Screen Controls";
        QTest::newRow("5") << 5 << "tab" << "Frequency Presets";
        QTest::newRow("6") << 6 << "statusDebugTab" << "Status";
        QTest::newRow("7") << 7 << "aboutTab" << "About";
        QTest::newRow("8") << 8 << "logsTab" << "Logs";
    }

    void tabs()
    {
        QFETCH(int, index);
        QFETCH(QString, page);
        QFETCH(QString, caption);
        QTabWidget *t = m_ui.doskOptionsTabs;
        // The count is checked first in each row, since widget() returns null for an index past
        // the end and the next line dereferences it.
        QCOMPARE(t->count(), 9);
        QCOMPARE(t->widget(index)->objectName(), page);
        QCOMPARE(t->tabText(index), caption);
    }

    void tabWidgetLook()
    {
        QTabWidget *t = m_ui.doskOptionsTabs;
        // All three are also what a newly made QTabWidget has, so the test fails only if the form
        // switches one of them on.
        QVERIFY(!t->documentMode());
        QVERIFY(!t->tabsClosable());
        QVERIFY(!t->isMovable());
    }

    void stackedPages()
    {
        const QStringList pairing = {
            "pairingStackPageRx", "pairingStackedPageTx", "pairingStackedPageUseRx", "pairingStackedPageNextGen",
            "pairingStackedPageOld2KRx", "pairingStackedPageAwaitingInfo", "pairingStackedPagePleaseConnect",
            "pairingStackedPageNoPairing", "pairingStackedGenericPageNewGen", "wiredPairingPage",
            "pairingStackedPageNewGen", "pairingStackedGenericPageDosk4K", "page"};
        // The count is checked before the loop so that each index up to 12 exists. It also catches
        // an extra page at the end, which the loop, running over the expected names only, would
        // not reach.
        QCOMPARE(m_ui.pairingStackedWidget->count(), 13);
        for (int i = 0; i < pairing.size(); ++i)
            QCOMPARE(m_ui.pairingStackedWidget->widget(i)->objectName(), pairing[i]);
        const QStringList upgrade = {"advancedUpdatePage", "wizardUpgradePage1", "wizardUpgradePage2"};
        QCOMPARE(m_ui.upgradeStackedWidget->count(), 3);
        for (int i = 0; i < upgrade.size(); ++i)
            QCOMPARE(m_ui.upgradeStackedWidget->widget(i)->objectName(), upgrade[i]);
    }

    void initialState()
    {
        // These are the values setupUi leaves behind. The test reads the shared dialog, so a test
        // that runs earlier must not switch a page or change a selection.
        QCOMPARE(m_ui.doskOptionsTabs->currentIndex(), 0);
        // By the lists in stackedPages, index 6 is pairingStackedPagePleaseConnect, and index 1 of
        // the upgrade stack is wizardUpgradePage1. Inserting a page before one of them shifts the
        // number expected here.
        QCOMPARE(m_ui.pairingStackedWidget->currentIndex(), 6);
        QCOMPARE(m_ui.upgradeStackedWidget->currentIndex(), 1);
        QCOMPARE(m_ui.traceLevelComboBox->currentIndex(), 0);
        // Index 14 is the last of the 15 entries. The text is compared as well, so a reordered
        // list cannot keep the number while selecting another entry.
        QCOMPARE(m_ui.origDoskComboBox->currentIndex(), 14);
        QCOMPARE(m_ui.origDoskComboBox->currentText(), QStringLiteral("Other"));
        QCOMPARE(m_ui.s1_modelComboBox->currentIndex(), 0);
        QCOMPARE(m_ui.s2_modelComboBox->currentIndex(), 0);

        // Marked default in the order upgradeBtn, recoveryUpgradeBtn,
        // s2_upgradeBtn, recoveryUpgradeBtn_2: a dialog keeps one default
        // button, the last marked.
        QVERIFY(m_ui.recoveryUpgradeBtn_2->isDefault());
        // The first three were marked default and then lost the mark to a later button, which ties
        // this list to the order of the calls in setupUi. Reordering them there changes which
        // button Enter presses.
        for (QPushButton *b : {m_ui.upgradeBtn, m_ui.recoveryUpgradeBtn, m_ui.s2_upgradeBtn,
                               m_ui.wiredPairingModeButton, m_ui.unpairAllButton_ThirdGen,
                               m_ui.wiredPairingModeButton_2, m_ui.unpairAllButton, m_ui.aboutDiagnosticsBtn})
            QVERIFY2(!b->isDefault(), qPrintable(b->objectName()));
        // An autoDefault button becomes the default button while it has the focus. A QPushButton
        // inside a QDialog has this property unless it is turned off, so the list guards against
        // the form turning it off.
        for (QPushButton *b : {m_ui.upgradeBtn, m_ui.updateFromFileBtn, m_ui.checkUpdatesBtn, m_ui.recoveryUpgradeBtn,
                               m_ui.s1_updateFromFileBtn, m_ui.s1_checkUpdatesBtn, m_ui.s1_nextBtn, m_ui.s2_backBtn,
                               m_ui.s2_upgradeBtn, m_ui.recoveryUpgradeBtn_2, m_ui.aboutDiagnosticsBtn,
                               m_ui.wiredPairingModeButton_2, m_ui.unpairAllButton})
            QVERIFY2(b->autoDefault(), qPrintable(b->objectName()));
        for (QPushButton *b : {m_ui.aboutDiagnosticsBtn, m_ui.wiredPairingModeButton_2, m_ui.unpairAllButton})
            QVERIFY(!b->isFlat());

        // Read-only stops typing but not setText(), so code can still fill these fields.
        for (QLineEdit *e : {m_ui.addFreqPreset_Name_Line, m_ui.addFreqPreset_Freq_Line, m_ui.appTraceFilenameLineEdit,
                             m_ui.traceLogFilenameLineEdit, m_ui.macTraceFilenameLineEdit,
                             m_ui.loadLutFilenameLineEdit})
            QVERIFY2(e->isReadOnly(), qPrintable(e->objectName()));
        QVERIFY(!m_ui.traceLogPrintCheckBox->isChecked());
        QVERIFY(m_ui.appTraceLogEnableCheckBox->isChecked());
        QVERIFY(m_ui.macTraceLogEnableCheckBox->isChecked());
    }

    void combos_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        // A value of -1 means the limit is not compared. combos() tests it only when it is above
        // zero.
        QTest::addColumn<int>("maxVisible");
        QTest::newRow("origDoskComboBox")
            << "origDoskComboBox"
            << QStringList{"Dosk SDI TX", "Dosk SDI RX", "Dosk HDMI TX", "Dosk HDMI RX", "Dosk PRO HDMI TX",
                           "Dosk PRO HDMI RX", "Dosk PRO SDI TX - (Rev E & under)",
                           "Dosk PRO SDI TX - (Rev F & above)", "Dosk PRO SDI RX - (Rev B & under)",
                           "Dosk PRO SDI RX - (Rev C & above)",
                           "Dosk 2000 SDI TX - (S/N: 768xxxxx | Rev A & under)",
                           "Dosk 2000 SDI TX - (S/N: 768xxxxx | Rev B & above)",
                           "Dosk 2000 SDI TX - (S/N: 981xxxxx | Any Rev)", "Dosk 2000 SDI RX", "Other"}
            << 15;
        // The two wizard pages offer the same models in the same order, so a change to one list
        // belongs in the other as well.
        QTest::newRow("s1_modelComboBox") << "s1_modelComboBox" << QStringList{"Dosk 4K/6", "Dosk"} << -1;
        QTest::newRow("s2_modelComboBox") << "s2_modelComboBox" << QStringList{"Dosk 4K/6", "Dosk"} << -1;
        QTest::newRow("traceLevelComboBox")
            << "traceLevelComboBox" << QStringList{"Info", "Warning", "Error", "Critical", "Native"} << 15;
    }

    void combos()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        QFETCH(int, maxVisible);
        auto *c = find<QComboBox>(name);
        // find() gives null if the widget is missing or is not a combo box, and itemTexts()
        // dereferences its argument without a test.
        QVERIFY(c);
        QCOMPARE(itemTexts(c), items);
        if (maxVisible > 0)
            QCOMPARE(c->maxVisibleItems(), maxVisible);
    }

    // The set-up creates the combo entries and the other widgets first; the
    // translation pass then only names them, with the window's class as
    // context.
    void textsGoThroughTranslation()
    {
        // Marking is on so that the results can be told apart: a text with "~" went through the
        // translator, one without it was set directly.
        RecordingTranslator marker(true);
        QHash<QString, int> countsAtFirstText;
        // A separate dialog is used because its texts end up marked, which would break the text
        // tests on the shared one.
        QDialog dialog;
        Ui_updatesdialog ui;
        // The callback holds references to locals, which is fine because it runs during setupUi,
        // while they all still exist. It finds the combo boxes by name and uses the result at
        // once, so it depends on setupUi having created and named them before the first text.
        marker.onFirstCall = [&] {
            for (const char *name : {"origDoskComboBox", "s1_modelComboBox", "s2_modelComboBox", "traceLevelComboBox"})
                countsAtFirstText[name] = dialog.findChild<QComboBox *>(name)->count();
            // The number is compared below with the count after setupUi. Equal numbers show that
            // no widget was created once the texts had started.
            countsAtFirstText["widgets"] = dialog.findChildren<QWidget *>().size();
        };
        // Installation notifies the application of a language change. The marker is not armed yet,
        // so requests caused by that leave no trace in the record.
        QVERIFY(QCoreApplication::installTranslator(&marker));
        marker.armed = true;
        ui.setupUi(&dialog);
        // Disarmed before removal, so that requests made later don't add contexts. The marked
        // texts stay in place: a plain QDialog does not call retranslateUi when the language
        // changes.
        marker.armed = false;
        QCoreApplication::removeTranslator(&marker);

        // The set must hold exactly this one name. A text requested under another context would be
        // missed by a translation file made for the window's class.
        QCOMPARE(marker.contexts, QSet<QString>{QStringLiteral("updatesdialog")});
        // All items are already there when the first text is requested, so the translation pass
        // needs only to rename existing entries. That lets retranslateUi run repeatedly without
        // adding entries.
        QCOMPARE(countsAtFirstText.value("origDoskComboBox"), 15);
        QCOMPARE(countsAtFirstText.value("s1_modelComboBox"), 2);
        QCOMPARE(countsAtFirstText.value("s2_modelComboBox"), 2);
        QCOMPARE(countsAtFirstText.value("traceLevelComboBox"), 5);
        QCOMPARE(countsAtFirstText.value("widgets"), dialog.findChildren<QWidget *>().size());

        // One sample for each way of setting a text: window title, tab, combo entry, table header,
        // group box title and tree header. Each goes through a different setter, so one could skip
        // translation while the others did not.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("~Dosk Manager"));
        QCOMPARE(ui.doskOptionsTabs->tabText(8), QStringLiteral("~Logs"));
        QCOMPARE(ui.origDoskComboBox->itemText(14), QStringLiteral("~Other"));
        QCOMPARE(ui.tableWidget->horizontalHeaderItem(0)->text(), QStringLiteral("~Components"));
        QCOMPARE(ui.doskInfoGroupBox->title(), QStringLiteral("~Dosk Device Info"));
        QCOMPARE(ui.fwpackageTreeWidget->headerItem()->text(0), QStringLiteral("~Loaded Firmware File Contents:"));
        // The selection follows the translation pass.
        QCOMPARE(ui.origDoskComboBox->currentIndex(), 14);

        // Run again without a translation, the texts come back.
        ui.retranslateUi(&dialog);
        // No translator is installed any more, so each request falls back to its source text and
        // the "~" disappears. This shows that retranslateUi replaces existing texts and can be
        // called again on a finished form.
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dosk Manager"));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("exact");
        // The helpers differ only in the last column: exact compares the whole text, part looks
        // for a fragment. Parts suit long rich texts, and a label may have several, as
        // rxPairingInstructionsLabel has one for its scan instruction and one for "Step 5:".
        auto exact = [](const char *n, const QString &t) { QTest::newRow(n) << n << t << true; };
        auto part = [](const char *n, const QString &t) { QTest::newRow(n) << n << t << false; };

        // Identity box and the area outside the tabs.
        exact("doskInfoGroupBox", "Dosk Device Info");
        exact("deviceTypeTitleLabel", "Model:");
        exact("deviceTypeLabel", "...not connected...");
        exact("serialNumTitleLabel", "Serial Number:");
        exact("serialNumLabel", "...not connected...");
        exact("connectionStatusTitleLabel", "USB Connection Status:");
        exact("connectionStatusLabel", "...not connected...");
        exact("warningStatusLabel", "WARNING: ...");
        exact("doskManageUpdateBtn", "Update Available");
        exact("internalUseStatusLabel", "FOR INTERNAL USE ONLY");
        exact("controllerTypeStatusTitleLabel", "Controller Type:");
        exact("firmwareTypeStatusTitleLabel", "Firmware Type:");
        exact("controllerTypeStatusTitleLabelValue", "...");
        exact("firmwareTypeStatusTitleLabelValue", "...");
        // A QLabel shows either a text or a picture. These two hold pictures, so their text must
        // be empty; pictureLabels checks that the pictures are present.
        exact("doskLogoLabel", "");
        exact("sadriLogoLabel", "");

        // Pairing pages.
        exact("pairingRxGroupBox", "Pairing Instructions:");
        exact("pairingTxGroupBox_6", "Pairing Instructions:");
        exact("groupBox", "Pairing Instructions:");
        // QLabel::text() returns the source with its markup, not what is seen on screen. The
        // fragments therefore contain tags such as "</span>" and have to match the HTML character
        // for character.
        part("pairingWarningLabel", "NOTE:</span> Before starting the pairing process, please confirm that both the "
                                    "transmitter and the receiver have the same Region Settings and Frequency "
                                    "Selections. Please contact support for setting Region.");
        part("pairingWarningLabel_4", "the same Region Settings and Frequency Selections.</p>");
        part("pairingWarningLabel_8", "the same Region Settings and Frequencies Enabled. Please contact support for "
                                      "setting Region.");
        part("pairingWarningLabel_7", "color:rgb(250,100,0);\">NOTE:</span> Make sure Region is set before pairing.");
        part("rxPairingInstructionsLabel", "Click the 'Scan for TX' button in order to disconnect from the previous "
                                           "Transmitter and to begin scanning for a new one.");
        part("rxPairingInstructionsLabel", "Step 5:");
        exact("pairingSelectTxBtn", "OK");
        exact("pairingScanForTxBtn", "Scan for TX");
        exact("pairingStartRegistrationBtn", "Start Pair Mode");
        part("txPairingInstructionsLabel_3", "First Step:");
        part("awaitingModelInfoLabel", "...Awaiting retrieval of Dosk model info...");
        part("usbConnectAndPowerTitleLabel", "* Dosk-4K 750 / 1500 / Max :");
        part("usbConnectAndPowerLabel", "Please connect Dosk TX via USB.");
        part("usbConnectAndPowerLabel_gen2", "<a href=\"gen2pairinginstructions\">");
        part("usbConnectAndPowerLabel_gen3", "<a href=\"gen3pairinginstructions\">");
        part("usbConnectAndPowerLabel_gen4", "<a href=\"gen3pairinginstructions\">");
        part("usbConnectAndPowerLabel_gen4", "Click here to view pairing instructions.");
        part("usbConnectAndPowerLabel_3", "...No Pairing is available for the currently selected Dosk Device...");
        part("rxPairingInstructionsLabel_5", "There are two device pairing method available:");
        part("rxPairingInstructionsLabel_5", "using the Stagewell App.");
        exact("wiredPairingModeButton", "Wired Pairing");
        exact("unpairAllButton_ThirdGen", "Unpair All");
        exact("startWiredPairingButton", "Pair Devices");
        exact("cancelWiredPairingButton", "<< Back");
        exact("scanningConnectedDevicesLabel", "Scanning for Connected Devices....");
        exact("pairingConnectedDevicesLabel", "Pairing Connected Devices....");
        exact("pairingConnectedDevicesLabel_2", "Wired Pairing Mode");
        exact("cancelWirelessPairingButton", "<< Back");
        exact("pairModeButton", "Pair Mode");
        part("rxPairingInstructionsLabel_6", "Please Activate Pairing on TX");
        part("rxPairingInstructionsLabel_7", "There are two device pairing methods available for Dosk-4K devices:");
        part("rxPairingInstructionsLabel_7", "To use this method, sellect 'Pairing' in both the Tx and Rx front "
                                             "panel displays");
        exact("wiredPairingModeButton_2", "Wired Pairing");
        exact("unpairAllButton", "Unpair All");
        part("usbConnectAndPowerTitleLabel_2", "* Transmitter:");
        part("usbConnectAndPowerLabel_2", "Please connect Receiver via USB.");

        // Settings.
        exact("settingsGroupBox", "Selection Options");
        exact("selectFreqChannelsButton", "Select Frequencies...");
        exact("selectRegionButton", "Select Region...");
        exact("selectFanModeButton", "Select Fan Operation Mode...");
        exact("setAudioPhaseButton", "Select Audio Mode...");
        exact("setTxNameButton", "Select TX Name...");
        exact("setHighQualityModeButton", "Select Quality...");
        exact("setBroadcastModeButton", "Select Broadcast Mode...");

        // Color Processing.
        exact("loadLutGroupBox", "Live LUT");
        exact("loadLutUploadCheckBox", "Auto load when file is updated");
        exact("label", "3D LUT File");
        exact("editPresetsApplyBtn", "Send to Dosk");
        exact("editPresetsResetBtn", "Reset\n LUTs");
        exact("controlLutGroupBox", "Controls");
        part("colorProcessingLabel", "Color processing is available on 2nd and 3rd generation Dosk Rx devices.");

        // Upgrade pages.
        exact("loadAndUpgradeLabel", "- Load Firmware File and Upgrade -");
        exact("updateFromFileBtn", "Load from PC...");
        exact("checkUpdatesBtn", "Load from Web");
        exact("fwInfoGroupBox", "Loaded Firmware File Info");
        exact("fwVerLabel", "...not loaded...");
        exact("deviceCompatibleLabel", "( does not support current device )");
        exact("radioVerDelayLabel", "( NOTE: Retrieving the Current Versions<br/> for Radio 1 and 2 can take up to "
                                    "a minute )");
        exact("simplifyUpgradeOptionsBtn", "Simplify Options...");
        exact("upgradeBtn", "Start Upgrade!");
        exact("recoveryUpgradeBtn", "Recovery Upgrade");
        exact("s1_loadLabel", "Upgrade Step 1 : Load Firmware Upgrade File");
        exact("s1_fwInfoGroupBox", "Loaded Firmware Upgrade File Info");
        exact("s1_releaseNotesLabel", "- Release Notes:");
        exact("s1_advancedUpgradeOptionsBtn", "Advanced Options...");
        // The spaces are part of the caption. The comparison does not trim, so the padding here
        // and in s2_backBtn must match exactly.
        exact("s1_nextBtn", "    Next  >>");
        exact("s1_nextBtnLabel", "( Click Next button for Upgrade Step 2 - Firmware Upgrade Options )");
        exact("s2_backBtn", "<<  Back    ");
        exact("s2_upgradeLabel", "Upgrade Step 2 : Firmware Upgrade Options");
        exact("s2_backBtnLabel", "( Click Back button to load a different Firmware Upgrade File )");
        exact("s2_doskDeviceFwInfoGroupBox", "Dosk Firmware Info");
        exact("s2_doskDeviceFwInfoLabel", "Dosk Device is not connected...<br>Please connect Dosk!");
        exact("s2_upgradeBtn", "Start Upgrade!");
        exact("recoveryUpgradeBtn_2", "Recovery Upgrade");

        // Screen Controls.
        exact("irCmdUpBtn", "Up");
        exact("irCmdSelectBtn", "OK");
        exact("irCmdInput1Btn", "Input\n1");
        exact("irCmdInput8Btn", "Input\n8");
        exact("irCmdOpenBtn", "Source");
        exact("irCmdEscBtn", "Exit");
        exact("irCmdSetupBtn", "Menu");
        exact("irCmdStatusBtn", "Status");
        exact("navCtrlsGroupBox", "");
        part("warningLabel", "Plug video output of Dosk into a monitor and use these buttons for navigating the "
                             "menu options<br/>as displayed on the monitor.");

        // Frequency Presets.
        exact("LoadedFreqPreset_Title", "Current Loaded Frequency Presets");
        exact("AddFreqPreset_Title", "Add Frequency Preset Info");
        exact("AddFreqPreset_NameLabel", "Name");
        exact("AddFreqPreset_FreqLabel", "MHz");
        exact("SendFreqPresetBtn", "Write Presets");
        exact("FormatFreqPresetBtn", "Format Presets");

        // Status, About, Logs.
        exact("debugOutputGroupBox", "Status");
        exact("sendMessageBtn", "Send Message...");
        exact("aboutGroupBox", "Dosk Manager Info");
        exact("aboutCopyrightTitleLabel", "Copyright:");
        exact("aboutVersionTitleLabel_Branch_2", "Build:");
        exact("aboutVersionTitleLabel_Branch_3", "Commit:");
        exact("aboutVersionLabel_CommitHash", "< Set this in the code >");
        exact("aboutDiagnosticsBtn", "Diagnostics");
        exact("licenseGroupBox", "License Agreement");
        exact("logGroupBox", "Radio Trace Log");
        exact("logSetupGroupBox", "Radio Log Setup");
        exact("traceLogPrintCheckBox", "Print in Trace Log");
        exact("label_3", "App Trace Level");
        exact("label_4", "Log File");
        exact("traceLogFileBrowseBtn", "Save Log");
        exact("traceLogStartBtn", "Start Tracing");
        exact("appTraceLogEnableCheckBox", "Capture App Logs");
        exact("macTraceLogEnableCheckBox", "Capture Mac Logs");
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, exact);
        QWidget *w = find(name);
        QVERIFY(w);
        QString actual;
        // The text property depends on the class: text() for labels and for buttons, which
        // includes check boxes through QAbstractButton, and title() for group boxes. A row that
        // names another kind of widget ends in QFAIL, so it cannot pass by comparing an empty
        // string.
        if (auto *l = qobject_cast<QLabel *>(w))
            actual = l->text();
        else if (auto *b = qobject_cast<QAbstractButton *>(w))
            actual = b->text();
        else if (auto *g = qobject_cast<QGroupBox *>(w))
            actual = g->title();
        else
            QFAIL("no text property");
        // A fragment check prints the complete text when it fails, because the fragment alone
        // would not show what the label holds instead.
        if (exact)
            QCOMPARE(actual, text);
        else
            QVERIFY2(actual.contains(text), qPrintable(actual));
    }

    void richTextLinks()
    {
        for (QLabel *l : {m_ui.usbConnectAndPowerLabel_gen2, m_ui.usbConnectAndPowerLabel_gen3,
                          m_ui.usbConnectAndPowerLabel_gen4}) {
            // A label left on automatic format uses this same guess to decide whether to render
            // markup. If it returned false, the user would see the raw tags and have no link to
            // click.
            QVERIFY(Qt::mightBeRichText(l->text()));
            // Loading the HTML into a document strips the markup, leaving what the user reads.
            // trimmed() removes white space around the sentence.
            QTextDocument doc;
            doc.setHtml(l->text());
            QCOMPARE(doc.toPlainText().trimmed(), QStringLiteral("Click here to view pairing instructions."));
        }
        // With the format set explicitly, the line break tag in this text is rendered without
        // relying on Qt's guess.
        QCOMPARE(m_ui.s2_doskDeviceFwInfoLabel->textFormat(), Qt::RichText);
    }

    void textBrowsers()
    {
        QVERIFY(!m_ui.s1_releaseNotesTextBrowser->acceptRichText());
        // With openLinks off, a click does not load the target, but the browser still emits
        // anchorClicked, so code can decide what to do.
        QVERIFY(!m_ui.s1_releaseNotesTextBrowser->openLinks());
        QCOMPARE(m_ui.s1_releaseNotesTextBrowser->lineWrapMode(), QTextEdit::WidgetWidth);
        QVERIFY(!m_ui.debugOutputTextBrowser->acceptRichText());
        QVERIFY(!m_ui.debugOutputTextBrowser->openLinks());
        // Lines here keep their full length and scroll sideways, unlike the release notes above,
        // which wrap at the width of the widget.
        QCOMPARE(m_ui.debugOutputTextBrowser->lineWrapMode(), QTextEdit::NoWrap);
        // Text from outside (package notes, Status lines, unit traces) never navigates the browser.
        QVERIFY(!m_ui.logTextBrowser->openLinks());
        // Both browsers start without text yet already carry their font in the HTML. The check
        // looks for the spelling that toHtml() itself produces, including quotes and spacing, so
        // it compares Qt's output and not the string passed in by the form.
        for (QTextBrowser *b : {m_ui.s1_releaseNotesTextBrowser, m_ui.debugOutputTextBrowser}) {
            QVERIFY(b->toPlainText().isEmpty());
            QVERIFY(b->toHtml().contains(QLatin1String("font-family:'Arial'; font-size:11px")));
        }
    }

    void alignments_data()
    {
        QTest::addColumn<QString>("name");
        // Alignments travel as plain ints, as the comparison is made on masked bits.
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("wraps");
        const int left = Qt::AlignLeft | Qt::AlignVCenter;
        const int right = Qt::AlignRight | Qt::AlignVCenter;
        // Qt::AlignCenter combines the horizontal and the vertical centre flags, so it can be
        // compared directly with the two-flag values above.
        const int centre = Qt::AlignCenter;
        QTest::newRow("deviceTypeTitleLabel") << "deviceTypeTitleLabel" << right << false;
        QTest::newRow("controllerTypeStatusTitleLabelValue") << "controllerTypeStatusTitleLabelValue" << left << false;
        QTest::newRow("warningStatusLabel") << "warningStatusLabel" << int(Qt::AlignLeft | Qt::AlignVCenter) << true;
        QTest::newRow("internalUseStatusLabel") << "internalUseStatusLabel" << centre << true;
        QTest::newRow("loadAndUpgradeLabel") << "loadAndUpgradeLabel" << centre << false;
        QTest::newRow("s1_deviceCompatibleLabel") << "s1_deviceCompatibleLabel" << right << false;
        QTest::newRow("s1_releaseNotesLabel") << "s1_releaseNotesLabel" << int(Qt::AlignLeft | Qt::AlignBottom) << false;
        QTest::newRow("s1_nextBtnLabel") << "s1_nextBtnLabel" << right << false;
        QTest::newRow("s2_doskDeviceFwInfoLabel") << "s2_doskDeviceFwInfoLabel" << centre << true;
        QTest::newRow("awaitingModelInfoLabel") << "awaitingModelInfoLabel" << centre << true;
        QTest::newRow("rxPairingInstructionsLabel_7") << "rxPairingInstructionsLabel_7"
                                                      << int(Qt::AlignLeft | Qt::AlignTop) << true;
        QTest::newRow("pairingWarningLabel") << "pairingWarningLabel" << left << true;
        QTest::newRow("usbConnectAndPowerLabel_2") << "usbConnectAndPowerLabel_2" << left << true;
        QTest::newRow("usbConnectAndPowerTitleLabel_2") << "usbConnectAndPowerTitleLabel_2" << right << true;
        QTest::newRow("usbConnectAndPowerLabel_3") << "usbConnectAndPowerLabel_3" << centre << true;
        QTest::newRow("scanningConnectedDevicesLabel") << "scanningConnectedDevicesLabel" << centre << false;
        QTest::newRow("colorProcessingLabel") << "colorProcessingLabel" << left << true;
        QTest::newRow("warningLabel") << "warningLabel" << centre << true;
        QTest::newRow("aboutVersionTitleLabel") << "aboutVersionTitleLabel" << right << false;
    }

    void alignments()
    {
        QFETCH(QString, name);
        QFETCH(int, alignment);
        QFETCH(bool, wraps);
        auto *l = find<QLabel>(name);
        QVERIFY(l);
        // Clears AlignAbsolute, which only controls mirroring in right-to-left layouts. In
        // hexadecimal, left 01, absolute 10 and vertical centre 80 give 91; masked, this becomes
        // 81, the same as the expected left value. Other horizontal and vertical flags are kept,
        // so a wrong side still fails.
        const int mask = Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
        QCOMPARE(int(l->alignment()) & (mask | Qt::AlignVertical_Mask), alignment);
        QCOMPARE(l->wordWrap(), wraps);
    }

    void centredTitles()
    {
        // The horizontal flag is tested alone, so a group box passes whatever vertical flags it
        // has. The list includes navCtrlsGroupBox, whose title is empty, so its alignment is fixed
        // even though nothing shows it.
        for (QGroupBox *g : {m_ui.fwInfoGroupBox, m_ui.s1_fwInfoGroupBox, m_ui.s2_doskDeviceFwInfoGroupBox,
                             m_ui.navCtrlsGroupBox, m_ui.inputCtrlsGroupBox, m_ui.menuCtrlsGroupBox,
                             m_ui.topCtrlsGroupBox})
            QVERIFY2(g->alignment() & Qt::AlignHCenter, qPrintable(g->objectName()));
    }

    void tables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("columns");
        // Row headers are compared although the vertical header is hidden, because the items still
        // exist and give each row its name. This table has eight rows, the connected-devices table
        // six: the same names without "RIR" and "BLE".
        QTest::newRow("tableWidget") << "tableWidget" << QStringList{"XM", "FP", "FX", "AP", "MA", "RIR", "ST", "BLE"}
                                     << QStringList{"Components", "Current Version", "New Version", "Upgrade?",
                                                    "Progress"};
        QTest::newRow("connectedDevicesTableWidget")
            << "connectedDevicesTableWidget" << QStringList{"XM", "FP", "FX", "AP", "MA", "ST"}
            << QStringList{"Model", "Serial", "Region", "Pair?", "Progress"};
    }

    // The firmware table and the connected-devices table share one look.
    void tables()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, columns);
        auto *t = find<QTableWidget>(name);
        QVERIFY(t);
        // Comparing the lists also fixes the number of rows and columns, as headerTexts adds one
        // entry for each position, with or without an item.
        QCOMPARE(headerTexts(t, Qt::Vertical), rows);
        QCOMPARE(headerTexts(t, Qt::Horizontal), columns);
        QCOMPARE(t->frameShape(), QFrame::StyledPanel);
        QCOMPARE(t->frameShadow(), QFrame::Plain);
        QCOMPARE(t->lineWidth(), 1);
        QCOMPARE(t->midLineWidth(), 0);
        QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(t->editTriggers(), QAbstractItemView::NoEditTriggers);
        // With this off, Tab moves on to the next widget in the focus chain instead of stepping
        // from cell to cell.
        QVERIFY(!t->tabKeyNavigation());
        QVERIFY(!t->showDropIndicator());
        QVERIFY(!t->dragDropOverwriteMode());
        QVERIFY(t->alternatingRowColors());
        // No pen means no visible lines between the cells, so the alternating row colours are what
        // separates the rows.
        QCOMPARE(t->gridStyle(), Qt::NoPen);
        QVERIFY(t->isCornerButtonEnabled());
        QVERIFY(!t->autoFillBackground());
        QHeaderView *h = t->horizontalHeader();
        QVERIFY(!h->cascadingSectionResizes());
        QVERIFY(!h->highlightSections());
        QVERIFY(h->stretchLastSection());
        QHeaderView *v = t->verticalHeader();
        // isHidden() is used because the dialog is never shown in this test. isVisible() would be
        // false for every widget in it, whereas isHidden() is true only for those hidden in their
        // own right.
        QVERIFY(v->isHidden());
        QVERIFY(!v->cascadingSectionResizes());
        QVERIFY(!v->highlightSections());
        QVERIFY(!v->stretchLastSection());
    }

    void otherTables()
    {
        QTableWidget *lut = m_ui.editPresetsTableWidget;
        // The table starts without rows but with its column headers, so the header items have to
        // come from the form itself.
        QCOMPARE(lut->rowCount(), 0);
        QCOMPARE(headerTexts(lut, Qt::Horizontal), (QStringList{"Name", "Type", "Size"}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(lut->horizontalHeaderItem(i)->font().pointSize(), 10);
        QCOMPARE(lut->minimumSize(), QSize(400, 205));
        QCOMPARE(lut->focusPolicy(), Qt::WheelFocus);
        QCOMPARE(lut->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(lut->editTriggers(), QAbstractItemView::NoEditTriggers);
        QVERIFY(!lut->tabKeyNavigation());
        QVERIFY(!lut->showDropIndicator());
        // This and the cascading resize below are the opposite of what tables() expects, so this
        // table must not simply be moved into that shared test.
        QVERIFY(lut->dragDropOverwriteMode());
        // Together with the row behaviour on the next line this gives one selected row at most,
        // and a click on any cell selects the entire row.
        QCOMPARE(lut->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(lut->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(lut->horizontalHeader()->cascadingSectionResizes());
        QCOMPARE(lut->horizontalHeader()->minimumSectionSize(), 70);
        QCOMPARE(lut->horizontalHeader()->defaultSectionSize(), 150);
        QVERIFY(!lut->horizontalHeader()->isSortIndicatorShown());
        QVERIFY(lut->horizontalHeader()->stretchLastSection());
        QVERIFY(lut->verticalHeader()->isHidden());

        QTableWidget *presets = m_ui.freqPresetTableWidget;
        QCOMPARE(presets->rowCount(), 0);
        QCOMPARE(headerTexts(presets, Qt::Horizontal), (QStringList{"Name", "Freq (MHz)"}));

        QTreeWidget *tree = m_ui.fwpackageTreeWidget;
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Loaded Firmware File Contents:"));
        // The font belongs to column 0 of the header item, the only column the tree has.
        QVERIFY(tree->headerItem()->font(0).bold());
        QCOMPARE(tree->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(tree->frameShadow(), QFrame::Plain);
        QCOMPARE(m_ui.s1_modelComboBox->iconSize(), QSize(16, 31));
    }

    void focusChain()
    {
        // The names in the order Tab should reach them, starting with the tab widget. Only
        // relative order is tested: other widgets may lie between two of these without failing the
        // test.
        QStringList expected = {"doskOptionsTabs", "selectRegionButton", "selectFreqChannelsButton",
                                "checkUpdatesBtn", "updateFromFileBtn", "tableWidget", "fwpackageTreeWidget",
                                "upgradeBtn", "irCmdOpenBtn", "irCmdEscBtn", "irCmdAddBtn", "irCmdDeleteBtn",
                                "irCmdSetupBtn", "irCmdStatusBtn", "irCmdUpBtn", "irCmdLeftBtn", "irCmdSelectBtn",
                                "irCmdRightBtn", "irCmdDownBtn"};
        // Adds irCmdInput1Btn to irCmdInput8Btn. With the 19 names above and the three below, the
        // list has 30 entries.
        for (int i = 1; i <= 8; ++i)
            expected << QStringLiteral("irCmdInput%1Btn").arg(i);
        expected << "debugOutputTextBrowser" << "sendMessageBtn" << "licenseTextBrowser";

        QStringList seen;
        QWidget *w = m_ui.doskOptionsTabs;
        // The focus chain is a ring through all widgets of the window, so the walk has no natural
        // end. It stops once 30 names are collected; if one is missing, the guard ends it after
        // 2000 steps and the shorter list fails the comparison.
        for (int guard = 0; guard < 2000 && seen.size() < expected.size(); ++guard) {
            // Widgets outside the list, such as Qt's internal helpers, are passed over. The second
            // condition ignores names met again when the walk goes round the ring more than once.
            if (expected.contains(w->objectName()) && !seen.contains(w->objectName()))
                seen << w->objectName();
            w = w->nextInFocusChain();
        }
        QCOMPARE(seen, expected);
    }

    // Every picture the form and the dialogs name, and the edition's texts.
    void resources_data()
    {
        QTest::addColumn<QString>("path");
        // The path doubles as the row name, so a failure tells directly which picture is missing.
        for (const char *p : {":/icons/Images/InfoImages/sdi_rx_pairing.png",
                              ":/icons/Images/InfoImages/hdmi_rx_pairing.png",
                              ":/icons/Images/InfoImages/sdi_2k_tx_pairing.png",
                              ":/icons/Images/InfoImages/sdi_hdmi_3rdgen_tx_pairing.png",
                              ":/icons/Images/InfoImages/sdi_2k_tx_update.png",
                              ":/icons/Images/InfoImages/sdi_rx_update.png",
                              ":/icons/Images/InfoImages/sdi_tx_update.png",
                              ":/icons/Images/InfoImages/sn_stickers.png", ":/icons/Images/tavrin_logo.png",
                              ":/icons/Images/sadri_logo.png", ":/icons/Images/tavrin_icon.png"})
            QTest::newRow(p) << p;
    }

    void resources()
    {
        QFETCH(QString, path);
        // QPixmap gives a null picture both for a path that does not exist and for data it cannot
        // decode, so one check covers the two cases.
        QVERIFY(!QPixmap(path).isNull());
    }

    void pictureLabels()
    {
        // Here the pictures are checked on the labels themselves: a resource may load correctly
        // and still never be assigned. The ReturnByValue argument selects the overload that
        // returns a pixmap, which is null when the label has none.
        for (QLabel *l : {m_ui.txPairSdiImageLabel, m_ui.txPairHdmiImageLabel, m_ui.txPairHdmiImageLabel_2,
                          m_ui.txPairHdmiImageLabel_5, m_ui.doskLogoLabel, m_ui.sadriLogoLabel}) {
            QVERIFY2(!l->pixmap(Qt::ReturnByValue).isNull(), qPrintable(l->objectName()));
        }
    }

    void editionTexts()
    {
        QFile version(QStringLiteral(":/myresources/VERSION_TAVRIN"));
        QVERIFY(version.open(QIODevice::ReadOnly));
        const QByteArray v = version.readAll();
        // Checked separately so that a missing line end gives its own failure before the pattern
        // is tried.
        QVERIFY(v.endsWith('\n'));
        // Three groups of digits separated by dots, then the line feed: "2.10.3" with a line feed
        // passes, "2.10" does not. A carriage return before the line feed fails too, as the
        // pattern leaves no place for it.
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\n$")).match(QString::fromLatin1(v)).hasMatch());
        QFile licence(QStringLiteral(":/myresources/LICENSE.TXT"));
        QVERIFY(licence.open(QIODevice::ReadOnly));
        QVERIFY(licence.readAll().contains("Tavrin Manager"));
    }

    // The form binds every handler the design names, and changing its
    // initial indexes runs none of them.
    void handlersConnectByName()
    {
        g_connectWarnings.clear();
        // Installed before setupUi because Qt prints its warnings about unmatched slots while
        // connecting by name, inside that call.
        g_previousHandler = qInstallMessageHandler(captureConnectWarnings);
        HandlerProbe probe;
        Ui_updatesdialog ui;
        ui.setupUi(&probe);
        // Restored before the first check. A failing QVERIFY returns from the function at once and
        // would otherwise leave the capture active for the tests that follow.
        qInstallMessageHandler(g_previousHandler);

        // Adding the first tab or the first combo entry already emits a change signal, so an empty
        // list shows that the slots are connected only after the form has been filled and its
        // indexes set.
        QVERIFY2(probe.hits.isEmpty(), qPrintable(probe.hits.join(", ")));
        const QStringList allowed = allowedUnconnectedSlots();
        QStringList unexpected;
        // Each warning must contain the name of an allowed slot. Any other means that a handler
        // lost its widget or its signal, and all such warnings are collected so that one run
        // reports them together.
        for (const QString &w : g_connectWarnings) {
            bool ok = false;
            for (const QString &slot : allowed)
                ok = ok || w.contains(slot);
            if (!ok)
                unexpected << w;
        }
        QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join("\n")));
        // The loop above finds warnings too many, this comparison finds warnings too few. If an
        // allowed slot gains a matching widget, its warning disappears and the count falls short,
        // so the allowed list cannot go stale unnoticed.
        QCOMPARE(g_connectWarnings.size(), allowed.size());

        for (const Handler &h : handlers()) {
            // The window can be a sender too, as with on_updatesdialog_finished, and findChild
            // does not return the object it is called on. setupUi has named the probe by now, so
            // the comparison by name works.
            QObject *o = h.object == probe.objectName() ? static_cast<QObject *>(&probe)
                                                         : probe.findChild<QObject *>(h.object);
            QVERIFY2(o, h.object);
            // The lookup needs the full signature with its parameter types, for example
            // "currentChanged(int)", and gives -1 if the class has no such signal.
            const int index = o->metaObject()->indexOfSignal(h.signal);
            QVERIFY2(index >= 0, qPrintable(QString("%1 has no %2").arg(h.object, h.signal)));
            const QMetaMethod signal = o->metaObject()->method(index);
            // Cleared in each round so that the comparison sees only the slots run by this one
            // signal.
            probe.hits.clear();
            bool invoked = false;
            // The signal is raised directly, without clicking or changing a widget, so no state
            // changes and no second signal follows. A direct connection runs the slot before
            // invoke() returns, which means hits is complete by then. Only no argument, int and
            // string are covered; a handler with another parameter type needs a branch of its own.
            if (signal.parameterCount() == 0)
                invoked = signal.invoke(o, Qt::DirectConnection);
            else if (signal.parameterType(0) == QMetaType::Int)
                invoked = signal.invoke(o, Qt::DirectConnection, Q_ARG(int, 1));
            else
                invoked = signal.invoke(o, Qt::DirectConnection, Q_ARG(QString, QStringLiteral("link")));
            QVERIFY(invoked);
            // signal.name() leaves out the parameters, so doskOptionsTabs with currentChanged(int)
            // gives "on_doskOptionsTabs_currentChanged", the text the slot records.
            const QString slot = QStringLiteral("on_%1_%2").arg(h.object, QString(signal.name()));
            QCOMPARE(probe.hits, QStringList{slot});
        }
    }
};

// Creates the application object before running the tests, which widgets and pixmaps need. The
// .moc file has to be included at the end because the classes with Q_OBJECT are defined in this
// source file and not in a header.
QTEST_MAIN(TstForm)
#include "tst_form.moc"
