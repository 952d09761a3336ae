// The upgrade directions, reconnect and pairing-instruction dialogs: their
// titles, what their buttons do and which picture the directions show.

#include "ui/gen2pairinstructionsdialog.h"
#include "ui/gen3pairinstructionsdialog.h"
#include "ui/originadoskresetlupdatedialog.h"
#include "ui/reconnectusbcabledialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TstUpgradeDialogs : public QObject
{
    Q_OBJECT

private slots:
    void directionsButtonAsksForTheCancel()
    {
        QWidget parent;
        OriginaDoskResetlUpdateDialog dialog(&parent);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Firmware Upgrade Directions"));
        QCOMPARE(dialog.size(), QSize(631, 481));
        QSignalSpy cancel(&dialog, &OriginaDoskResetlUpdateDialog::cancelUpgrade);
        dialog.setModel(2541);
        dialog.show();
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("sdi2ktxLabel"))->isVisible());
        QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("sdi300rxLabel"))->isVisible());
        QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("sdi300txLabel"))->isVisible());

        auto *button = dialog.findChild<QPushButton *>(QStringLiteral("closeButton"));
        QCOMPARE(button->text(), QStringLiteral("Cancel Upgrade"));
        button->click();
        QCOMPARE(cancel.count(), 1);
        // The window hides it once it has taken the request.
        QVERIFY(dialog.isVisible());

        dialog.close();
        QCOMPARE(cancel.count(), 2);
        QVERIFY(!dialog.isVisible());
    }

    void reconnectDialog()
    {
        reconnectUSBcableDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("User Action Required"));
        QVERIFY(dialog.findChildren<QPushButton *>().isEmpty());
        QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("InstructionsLabel"))
                    ->text()
                    .contains(QLatin1String("*Reconnect the USB cable attached to the device.")));
    }

    void pairingInstructionsCloseOnOk()
    {
        QWidget parent;
        gen2PairInstructionsDialog gen2(&parent);
        gen3PairInstructionsDialog gen3(&parent);
        QCOMPARE(gen2.windowTitle(), QStringLiteral("Pairing Instructions"));
        QCOMPARE(gen3.windowTitle(), QStringLiteral("Dialog"));
        gen2.show();
        gen3.show();
        gen2.findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        QVERIFY(!gen2.isVisible());
        QVERIFY(gen3.isVisible());
        gen3.findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        QVERIFY(!gen3.isVisible());
    }
};

QTEST_MAIN(TstUpgradeDialogs)
#include "tst_upgrade_dialogs.moc"
