// Naming a unit whose controller cannot be read: the model selection dialog
// alone (its selection indexes, visibility and note rules, help popup and
// download link), the two-model dialog alone, and the window's paths with the
// real worker and a simulated unit in its radio module's USB form or its DFU
// bootloader.

#include "windowfixture.h"

#include "support/httpserver.h"
#include "support/modaldialog.h"

#include "ui/camera.h"
#include "ui/originaldoskmodelselectdialog.h"
#include "ui/selectdoskmodeldialog.h"
#include "ui/serialrevhelpdialog.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>

using namespace windowtest;

namespace {

// User choices in order: a combo's object name and the entry chosen.
using Choices = QList<QPair<QByteArray, int>>;

QComboBox *combo(QWidget *dialog, const char *name)
{
    return dialog->findChild<QComboBox *>(QString::fromLatin1(name));
}

bool shown(QWidget *dialog, const char *name)
{
    QWidget *w = dialog->findChild<QWidget *>(QString::fromLatin1(name));
    return w && !w->isHidden();
}

// A choice made by the user: the combo changes and says it was activated.
void choose(QWidget *dialog, const char *name, int entry)
{
    QComboBox *c = combo(dialog, name);
    QVERIFY(c);
    c->setCurrentIndex(entry);
    emit c->activated(entry);
}

QStringList entries(QComboBox *c)
{
    QStringList texts;
    for (int i = 0; i < c->count(); ++i)
        texts.append(c->itemText(i));
    return texts;
}

const char *const kRevisionCombos[] = {"origDoskProSDITxRevComboBox", "origDoskProSDIRxRevComboBox",
                                       "origDoskPro2KTxRevComboBox"};

const QString kAwaitingDeviceWord = QStringLiteral("...Awaiting retrieval of Device model info...");
const QString kAwaitingDeviceName = QStringLiteral("...Awaiting retrieval of Vantrel device model info...");

} // namespace

class TstWindowModels : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    std::shared_ptr<SimulatedUnit> unit;

    QString awaitingText() const { return f->widget<QLabel>("awaitingModelInfoLabel")->text(); }
    QComboBox *windowCombo() const { return f->widget<QComboBox>("origDoskComboBox"); }
    SelectDoskModelDialog *dialog() const { return f->window->modelSelectionDialog(); }

    // A controller that the window has read, so that a later form is a change.
    void plugController()
    {
        unit = standardUnit();
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->commsWorker()->getDoskModelInfo().model, 2541, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f->widget<QLabel>("connectionStatusLabel")->text(),
                                  QStringLiteral("<font color=#99FF99>Connected</font>"), 10000);
    }

    // The unit comes back in form; the dialog that this makes the window run
    // gets act. Returns once act ran.
    void replugAndAnswer(SimulatedUnit::Form form, std::function<void(SelectDoskModelDialog *)> act)
    {
        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>(act);
        unit->replug(form);
        QTRY_VERIFY_WITH_TIMEOUT(watch->handled(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog()->isVisible(), 10000);
    }

    static void verifyUnknownIdentity(const DoskModelInfo &info, quint8 revision)
    {
        QCOMPARE(info.model, -1);
        QCOMPARE(info.serialNumber, quint32(4294867296u));
        QCOMPARE(info.hardwareRevision, revision);
        QCOMPARE(info.controllerType, 0xFF);
        QCOMPARE(info.firmwareType, 0xFF);
    }

private slots:
    void initTestCase() { prepareProcess(); }

    void init() { f.reset(new WindowFixture); }

    void cleanup()
    {
        f.reset();
        unit.reset();
        setDoskSetting(CDosk::kWebSiteHostKey, QVariant());
    }

    // ---- the selection dialog alone

    void selectionIndexRoundTrip_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("expected");
        for (int i = 0; i <= 14; ++i)
            QTest::newRow(qPrintable(QStringLiteral("index %1").arg(i))) << i << i;
        QTest::newRow("-1 is other") << -1 << 14;
        QTest::newRow("15 is other") << 15 << 14;
        QTest::newRow("1000 is other") << 1000 << 14;
    }
    void selectionIndexRoundTrip()
    {
        QFETCH(int, index);
        QFETCH(int, expected);
        SelectDoskModelDialog d;
        // From every starting state, not only a fresh one.
        for (int from : {14, 3, 10, 13, 6}) {
            d.setSelectedDoskModel(from);
            d.setSelectedDoskModel(index);
            QCOMPARE(d.getSelectedDoskModel(), expected);
        }
    }

    // A fresh dialog shows only the model choice; OK on it names no unit.
    void freshDialogOkGivesOther()
    {
        SelectDoskModelDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Device Selection"));
        QCOMPARE(d.size(), QSize(441, 331));
        QCOMPARE(combo(&d, "origDoskComboBox")->currentIndex(), -1);
        for (const char *name : {"AreaGroupBox", "modelTypeLabel", "origDoskComboBox", "applyButton", "closeButton"})
            QVERIFY2(shown(&d, name), name);
        for (const char *name : {"origDoskRxTxComboBox", "snAndRevLabel", "helpButton", "warningUpgradableLabel",
                                 "warningNotUpgradeableLabel", kRevisionCombos[0], kRevisionCombos[1],
                                 kRevisionCombos[2]})
            QVERIFY2(!shown(&d, name), name);
        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *up) { QVERIFY(pressDialogButton(up, QStringLiteral("OK"))); });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QVERIFY(watch->handled());
        QCOMPARE(d.getSelectedDoskModel(), 14);
    }

    // Each row: choices made by the user in order, then the side entries,
    // the side chosen, the one revision combo shown (or none) and the index.
    void visibilityRule_data()
    {
        QTest::addColumn<Choices>("choices");
        QTest::addColumn<QStringList>("sides");
        QTest::addColumn<QString>("side");
        QTest::addColumn<QByteArray>("revision");
        QTest::addColumn<int>("index");
        using C = Choices;
        const QByteArray model = "origDoskComboBox";
        const QByteArray rxTx = "origDoskRxTxComboBox";
        const QStringList four{"SDI TX", "SDI RX", "HDMI TX", "HDMI RX"};
        const QStringList two{"SDI TX", "SDI RX"};
        QTest::newRow("2000 turns HDMI RX into SDI RX") << C{{model, 0}, {rxTx, 3}, {model, 2}} << two << "SDI RX"
                                                       << QByteArray() << 13;
        QTest::newRow("2000 turns HDMI TX into SDI TX") << C{{model, 0}, {rxTx, 2}, {model, 2}} << two << "SDI TX"
                                                       << QByteArray(kRevisionCombos[2]) << 12;
        QTest::newRow("Dosk puts HDMI back, keeps SDI RX")
            << C{{model, 0}, {rxTx, 3}, {model, 2}, {model, 0}} << four << "SDI RX" << QByteArray() << 1;
        QTest::newRow("PRO SDI TX shows the TX revision") << C{{model, 1}, {rxTx, 0}} << four << "SDI TX"
                                                          << QByteArray(kRevisionCombos[0]) << 7;
        QTest::newRow("PRO SDI RX shows the RX revision") << C{{model, 1}, {rxTx, 1}} << four << "SDI RX"
                                                          << QByteArray(kRevisionCombos[1]) << 9;
        QTest::newRow("PRO HDMI TX shows none") << C{{model, 1}, {rxTx, 2}} << four << "HDMI TX" << QByteArray()
                                                << 4;
        QTest::newRow("Dosk SDI TX shows none") << C{{model, 0}, {rxTx, 0}} << four << "SDI TX" << QByteArray() << 0;
        QTest::newRow("PRO HDMI RX, then 2000") << C{{model, 1}, {rxTx, 3}, {model, 2}} << two << "SDI RX"
                                                << QByteArray() << 13;
    }
    void visibilityRule()
    {
        QFETCH(Choices, choices);
        QFETCH(QStringList, sides);
        QFETCH(QString, side);
        QFETCH(QByteArray, revision);
        QFETCH(int, index);
        SelectDoskModelDialog d;
        for (const auto &c : choices)
            choose(&d, c.first.constData(), c.second);
        QComboBox *rxTx = combo(&d, "origDoskRxTxComboBox");
        QCOMPARE(entries(rxTx), sides);
        QCOMPARE(rxTx->currentText(), side);
        QVERIFY(shown(&d, "origDoskRxTxComboBox"));
        for (const char *name : kRevisionCombos)
            QCOMPARE(shown(&d, name), revision == name);
        QCOMPARE(shown(&d, "snAndRevLabel"), !revision.isEmpty());
        QCOMPARE(shown(&d, "helpButton"), !revision.isEmpty());
        QVERIFY(shown(&d, "warningUpgradableLabel"));
        QVERIFY(!shown(&d, "warningNotUpgradeableLabel"));
        QCOMPARE(d.getSelectedDoskModel(), index);
    }

    // "Rev. E & under" is a unit only the older utility upgrades; a later
    // model or side choice shows the upgradable note again, although the
    // revision combo still holds entry 0.
    void noteRule_data()
    {
        QTest::addColumn<QByteArray>("laterCombo");
        QTest::addColumn<int>("laterEntry");
        QTest::newRow("model chosen again") << QByteArray("origDoskComboBox") << 1;
        QTest::newRow("other model") << QByteArray("origDoskComboBox") << 0;
        QTest::newRow("side chosen") << QByteArray("origDoskRxTxComboBox") << 0;
        QTest::newRow("revision F & above") << QByteArray(kRevisionCombos[0]) << 1;
    }
    void noteRule()
    {
        QFETCH(QByteArray, laterCombo);
        QFETCH(int, laterEntry);
        SelectDoskModelDialog d;
        choose(&d, "origDoskComboBox", 1);
        choose(&d, "origDoskRxTxComboBox", 0);
        choose(&d, kRevisionCombos[0], 0);
        QVERIFY(shown(&d, "warningNotUpgradeableLabel"));
        QVERIFY(!shown(&d, "warningUpgradableLabel"));
        QCOMPARE(d.getSelectedDoskModel(), 6);

        choose(&d, laterCombo.constData(), laterEntry);
        QVERIFY(!shown(&d, "warningNotUpgradeableLabel"));
        QVERIFY(shown(&d, "warningUpgradableLabel"));
    }

    // Every revision combo's entry 0 is the not-upgradeable unit.
    void noteRuleOfEachRevisionCombo()
    {
        SelectDoskModelDialog d;
        const int indexes[] = {6, 8, 10};
        for (int i = 0; i < 3; ++i) {
            d.setSelectedDoskModel(indexes[i] + 1);
            choose(&d, kRevisionCombos[i], 0);
            QVERIFY2(shown(&d, "warningNotUpgradeableLabel"), kRevisionCombos[i]);
            QCOMPARE(d.getSelectedDoskModel(), indexes[i]);
            choose(&d, kRevisionCombos[i], 1);
            QVERIFY2(shown(&d, "warningUpgradableLabel"), kRevisionCombos[i]);
        }
    }

    void helpPopupLeavesTheDialogOpen()
    {
        QWidget parent;
        SelectDoskModelDialog d(&parent);
        d.setSelectedDoskModel(7);
        auto *help = d.findChild<serialRevHelpDialog *>();
        QVERIFY(help);
        QCOMPARE(help->windowTitle(), QStringLiteral("How to Find Dosk S/N and Rev"));
        auto *picture = help->findChild<QLabel *>(QStringLiteral("findSNImageLabel"));
        QVERIFY(!picture->pixmap(Qt::ReturnByValue).isNull());
        bool helpUp = false;
        bool helpDownDialogUp = false;
        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>([&](SelectDoskModelDialog *up) {
            up->findChild<QPushButton *>(QStringLiteral("helpButton"))->click();
            helpUp = help->isVisible() && !help->isModal() && up->isVisible();
            help->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
            helpDownDialogUp = !help->isVisible() && up->isVisible();
            QVERIFY(pressDialogButton(up, QStringLiteral("Cancel")));
        });
        QCOMPARE(d.exec(), int(QDialog::Rejected));
        QVERIFY(watch->handled());
        QVERIFY(helpUp);
        QVERIFY(helpDownDialogUp);
    }

    void linkOpensTheDownloadPage()
    {
        UrlCatcher catcher;
        setDoskSetting(CDosk::kWebSiteHostKey, QStringLiteral("127.0.0.1:8124"));
        SelectDoskModelDialog d;
        d.setSelectedDoskModel(6);
        auto *note = d.findChild<QLabel *>(QStringLiteral("warningNotUpgradeableLabel"));
        QVERIFY(note->text().contains(QLatin1String("Dosk-Utility")));
        emit note->linkActivated(QStringLiteral("anything"));
        QCOMPARE(catcher.opened, QList<QUrl>({QUrl(QStringLiteral("http://127.0.0.1:8124/pages/downloads#dosk"))}));
    }

    // ---- the two-model dialog, built and cleared by the window but never shown by it

    void originalModelDialog()
    {
        f->build();
        OriginalDoskModelSelectDialog *d = f->window->originalModelSelectionDialog();
        QCOMPARE(d->getSelectedDoskModel(), -1);
        QCOMPARE(d->size(), QSize(315, 218));
        const DoskModelInfo before = f->window->commsWorker()->getDoskModelInfo();

        // Rejected (closed): nothing else happens.
        auto reject = ModalDialogWatch::next<OriginalDoskModelSelectDialog>([](OriginalDoskModelSelectDialog *up) {
            combo(up, "origDoskComboBox")->setCurrentIndex(1);
            up->close();
        });
        DoskModelInfo given;
        given.hardwareRevision = 5;
        f->window->showOriginalDoskModelSelectDialog(given);
        QVERIFY(reject->handled());
        QCOMPARE(f->window->commsWorker()->getDoskModelInfo().model, before.model);
        QVERIFY(!awaitingText().contains(kAwaitingDeviceName));

        // Accepted: the identity takes the given record's revision.
        auto accept = ModalDialogWatch::next<OriginalDoskModelSelectDialog>([](OriginalDoskModelSelectDialog *up) {
            combo(up, "origDoskComboBox")->setCurrentIndex(1);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        f->window->showOriginalDoskModelSelectDialog(given);
        QVERIFY(accept->handled());
        verifyUnknownIdentity(f->window->commsWorker()->getDoskModelInfo(), 5);
        QVERIFY(!f->window->commsWorker()->isDoskIdentityOverrideOn());
        QCOMPARE(d->getSelectedDoskModel(), 1);
        QVERIFY(awaitingText().contains(kAwaitingDeviceName));

        // A connection change clears its choice.
        f->window->connectionChanged(false, USB_COMMS_NONE);
        QCOMPARE(d->getSelectedDoskModel(), -1);
    }

    // The window builds both model dialogs hidden, and no camera window:
    // its hidden Open Player button then opens nothing.
    void modelDialogsBuiltNoCameraWindow()
    {
        f->build();
        QVERIFY(dialog() && dialog()->isHidden() && dialog()->parent() == f->window.get());
        QVERIFY(f->window->originalModelSelectionDialog()->isHidden());
        QVERIFY(f->window->findChildren<Camera *>().isEmpty());
        const int topLevels = QApplication::topLevelWidgets().size();
        f->widget<QPushButton>("openPlayerBtn")->click();
        QVERIFY(f->window->findChildren<Camera *>().isEmpty());
        QCOMPARE(QApplication::topLevelWidgets().size(), topLevels);
    }

    // ---- the window with the real worker and a simulated unit

    // Found through its radio module: the dialog runs; the choice goes to the
    // window's combo (without its own slot running) and the worker's identity
    // becomes no known model, with the override off.
    void radioFormAcceptsAChoice()
    {
        f->build();
        plugController();
        QSignalSpy comboActivated(windowCombo(), QOverload<int>::of(&QComboBox::activated));
        QString awaitingDuringRun;
        replugAndAnswer(SimulatedUnit::Form::RadioUsb, [&](SelectDoskModelDialog *up) {
            awaitingDuringRun = awaitingText();
            up->setSelectedDoskModel(9);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        QVERIFY(awaitingDuringRun.contains(kAwaitingDeviceWord));
        QCOMPARE(windowCombo()->currentIndex(), 9);
        QCOMPARE(comboActivated.count(), 0);
        DoskCommsThread *worker = f->window->commsWorker();
        verifyUnknownIdentity(worker->getDoskModelInfo(), 0);
        QVERIFY(!worker->isDoskIdentityOverrideOn());
        // The model part of the display was refreshed afterwards.
        QVERIFY(awaitingText().contains(kAwaitingDeviceName));
        QVERIFY(f->widget<QWidget>("origDoskComboBox")->isVisibleTo(f->window.get()));
        QVERIFY(f->prompter.unexpected.isEmpty());
    }

    void radioFormCancelKeepsTheIdentity()
    {
        f->build();
        plugController();
        DoskModelInfo during;
        replugAndAnswer(SimulatedUnit::Form::RadioUsb, [&](SelectDoskModelDialog *up) {
            during = f->window->commsWorker()->getDoskModelInfo();
            up->setSelectedDoskModel(3);
            QVERIFY(pressDialogButton(up, QStringLiteral("Cancel")));
        });
        QCOMPARE(windowCombo()->currentIndex(), 14);
        const DoskModelInfo after = f->window->commsWorker()->getDoskModelInfo();
        QCOMPARE(after.model, during.model);
        QCOMPARE(after.serialNumber, during.serialNumber);
        QCOMPARE(after.hardwareRevision, during.hardwareRevision);
        QVERIFY(awaitingText().contains(kAwaitingDeviceName));
        // The dialog keeps what it was left with for its next run.
        QCOMPARE(dialog()->getSelectedDoskModel(), 3);
    }

    // In its DFU bootloader the unit is named the same way, unless an upgrade
    // waits for it there.
    void dfuFormRunsTheDialogOnlyWithoutPendingUpgrade()
    {
        f->build();
        plugController();
        replugAndAnswer(SimulatedUnit::Form::DfuBootloader, [](SelectDoskModelDialog *up) {
            up->setSelectedDoskModel(12);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        QCOMPARE(windowCombo()->currentIndex(), 12);
        verifyUnknownIdentity(f->window->commsWorker()->getDoskModelInfo(), 0);

        // An upgrade the worker keeps while the unit stays in its bootloader.
        DoskCommsThread *worker = f->window->commsWorker();
        const QByteArray image(64, '\x5a');
        worker->upgradeFpga(&image);
        QVERIFY(worker->getUpgradeActionsPending() != 0);
        QSignalSpy finished(dialog(), &QDialog::finished);
        auto unwanted = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *up) { pressDialogButton(up, QStringLiteral("Cancel")); });
        f->window->connectionChanged(true, USB_COMMS_DFU);
        QCOMPARE(finished.count(), 0);
        QVERIFY(!unwanted->handled());

        worker->cancelUpgrade();
        QCOMPARE(worker->getUpgradeActionsPending(), 0u);
        f->window->connectionChanged(true, USB_COMMS_DFU);
        QCOMPARE(finished.count(), 1);
        QVERIFY(unwanted->handled());
        QCOMPARE(windowCombo()->currentIndex(), 12);
    }

    // A second connection report while the dialog is up runs no second exec.
    void secondReportDuringTheDialog()
    {
        f->build();
        plugController();
        QSignalSpy finished(dialog(), &QDialog::finished);
        std::shared_ptr<ModalDialogWatch> second;
        replugAndAnswer(SimulatedUnit::Form::RadioUsb, [&](SelectDoskModelDialog *up) {
            // Were a second exec run, this answers it, and it would count.
            second = ModalDialogWatch::next<SelectDoskModelDialog>(
                [](SelectDoskModelDialog *again) { pressDialogButton(again, QStringLiteral("Cancel")); });
            f->window->connectionChanged(true, USB_COMMS_RADIO);
            up->setSelectedDoskModel(1);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Accepted));
        QCOMPARE(windowCombo()->currentIndex(), 1);
        second.reset();
    }

    // Unplugging the unit closes the dialog as rejected; the display is still refreshed.
    void unplugClosesTheDialog()
    {
        f->build();
        plugController();
        QSignalSpy finished(dialog(), &QDialog::finished);
        replugAndAnswer(SimulatedUnit::Form::RadioUsb, [&](SelectDoskModelDialog *up) {
            up->setSelectedDoskModel(5);
            unit->unplug();
        });
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toInt(), int(QDialog::Rejected));
        QCOMPARE(windowCombo()->currentIndex(), 14);
        QTRY_COMPARE_WITH_TIMEOUT(f->widget<QLabel>("connectionStatusLabel")->text(),
                                  QStringLiteral("<font color='red'>...not connected...</font>"), 10000);
        QVERIFY(awaitingText().contains(kAwaitingDeviceName));
        QVERIFY(f->window->commsWorker()->getDoskModelInfo().model != -1);
    }

    // The window's combo sets the dialog; the dialog's next run, accepted as
    // it stands, gives the combo that entry back.
    void windowComboSetsTheDialog()
    {
        f->build();
        plugController();
        replugAndAnswer(SimulatedUnit::Form::RadioUsb, [](SelectDoskModelDialog *up) {
            up->setSelectedDoskModel(12);
            QVERIFY(pressDialogButton(up, QStringLiteral("OK")));
        });
        QCOMPARE(windowCombo()->currentIndex(), 12);

        // The user picks "Dosk HDMI TX" in the window.
        windowCombo()->setCurrentIndex(2);
        emit windowCombo()->activated(2);
        QCOMPARE(combo(dialog(), "origDoskComboBox")->currentText(), QStringLiteral("Dosk"));
        QComboBox *rxTx = combo(dialog(), "origDoskRxTxComboBox");
        QCOMPARE(rxTx->currentText(), QStringLiteral("HDMI TX"));
        QCOMPARE(rxTx->count(), 4);
        verifyUnknownIdentity(f->window->commsWorker()->getDoskModelInfo(), 0);
        QVERIFY(!f->window->commsWorker()->isDoskIdentityOverrideOn());

        windowCombo()->setCurrentIndex(14);
        auto watch = ModalDialogWatch::next<SelectDoskModelDialog>(
            [](SelectDoskModelDialog *up) { QVERIFY(pressDialogButton(up, QStringLiteral("OK"))); });
        f->window->showSelectModelDialog();
        QVERIFY(watch->handled());
        QCOMPARE(windowCombo()->currentIndex(), 2);
    }
};

QTEST_MAIN(TstWindowModels)
#include "tst_window_models.moc"
