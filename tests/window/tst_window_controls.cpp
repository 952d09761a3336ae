// Screen controls on the real window: each of the nineteen buttons writes its
// Status line; with no unit each gives the "no comms" warning and nothing is
// sent, and no busy dialog appears.

#include "windowfixture.h"

#include <QPushButton>

using namespace windowtest;

class TstWindowControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;

private slots:
    void initTestCase()
    {
        prepareProcess();
        f.reset(new WindowFixture);
        f->build();
    }
    void cleanupTestCase() { f.reset(); }

    void noUnit_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::addColumn<QString>("name");
        const char *const rows[][2] = {
            {"irCmdSetupBtn", "Menu"},     {"irCmdStatusBtn", "Status"},  {"irCmdUpBtn", "Up"},
            {"irCmdLeftBtn", "Left"},      {"irCmdSelectBtn", "OK"},      {"irCmdRightBtn", "Right"},
            {"irCmdDownBtn", "Down"},      {"irCmdOpenBtn", "Source"},    {"irCmdEscBtn", "Exit"},
            {"irCmdAddBtn", "Add"},        {"irCmdDeleteBtn", "Delete"},  {"irCmdInput1Btn", "Input 1"},
            {"irCmdInput2Btn", "Input 2"}, {"irCmdInput3Btn", "Input 3"}, {"irCmdInput4Btn", "Input 4"},
            {"irCmdInput5Btn", "Input 5"}, {"irCmdInput6Btn", "Input 6"}, {"irCmdInput7Btn", "Input 7"},
            {"irCmdInput8Btn", "Input 8"},
        };
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QByteArray(row[0]) << QString::fromLatin1(row[1]);
    }
    void noUnit()
    {
        QFETCH(QByteArray, buttonName);
        QFETCH(QString, name);
        f->prompter.clear();
        f->widget<QTextBrowser>("debugOutputTextBrowser")->clear();
        f->widget<QPushButton>(buttonName.constData())->click();
        QCOMPARE(f->statusPage(),
                 QStringLiteral("Screen Controls - \"%1\" button clicked.\n").arg(name)
                     + QStringLiteral("Screen Controls - Action request failed: no comms with Vantrel device.\n"));
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Device Controls"));
        QCOMPARE(f->prompter.shown.first().text, QStringLiteral("Error - Cannot communicate with Vantrel device!"));
        QVERIFY(!f->window->sharedProgressDialog()->isVisible());
        QCOMPARE(f->window->commsWorker()->getUpgradeActionsPending(), 0u);
    }
};

QTEST_MAIN(TstWindowControls)
#include "tst_window_controls.moc"
