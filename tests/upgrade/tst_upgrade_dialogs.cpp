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

        // Escape asks for the cancel like the button, and does not hide the
        // dialog behind the window's back while the unit restarts.
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(cancel.count(), 3);
        QVERIFY(dialog.isVisible());
    }

    // Every line of the directions fits the label at the dialog's fixed size.
    void directionsTextFits()
    {
        OriginaDoskResetlUpdateDialog dialog;
        dialog.show();
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("warningLabel"));
        QVERIFY(label->wordWrap());
        QVERIFY(label->text().contains(QLatin1String("will proceed automatically.")));
        const int needed = label->heightForWidth(label->contentsRect().width());
        QVERIFY2(needed <= label->contentsRect().height(),
                 qPrintable(QStringLiteral("needs %1, has %2").arg(needed).arg(label->contentsRect().height())));
        // And the label stays clear of the picture below it.
        auto *picture = dialog.findChild<QLabel *>(QStringLiteral("sdi2ktxLabel"));
        QVERIFY(label->geometry().bottom() < picture->geometry().top());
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
