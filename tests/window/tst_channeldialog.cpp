// The frequency channel dialog alone: the unit's list of switched-off
// channels into check marks and back, for both forms.

#include "ui/configfreqchannelsdialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include <array>

namespace {

using List = std::array<unsigned char, ConfigFreqChannelsDialog::kChannelListBytes>;

// Values beyond the given bytes stay zero, so comparing a whole list also checks its unused tail.
// The index is not checked, so a caller must pass at most kChannelListBytes values.
List listOf(std::initializer_list<int> bytes)
{
    List l{};
    int at = 0;
    for (int b : bytes)
        l[size_t(at++)] = quint8(b);
    return l;
}

// Little-endian values of frequency x 10, one per switched-off channel.
List apiListOf(std::initializer_list<int> mhz)
{
    // Each frequency takes two bytes, low byte first. 5180 MHz becomes 51800, which is 0xCA58, so
    // the list starts 0x58, 0xCA, the same bytes newForm20MHzView writes by hand.
    List l{};
    int at = 0;
    for (int f : mhz) {
        l[size_t(at++)] = quint8(f * 10);
        l[size_t(at++)] = quint8((f * 10) >> 8);
    }
    return l;
}

} // namespace

// The helpers reach the widgets by object name, so renaming one in the form breaks them. Each test
// builds its own dialog, and no check marks carry over between tests.
class TestChannelDialog : public QObject
{
    Q_OBJECT

    QTableWidget *table(ConfigFreqChannelsDialog &d) { return d.findChild<QTableWidget *>(QStringLiteral("FreqTable")); }

    // The texts come in row order and include the "(DFS)" suffix where a row has one, so
    // comparisons have to spell it out.
    QStringList rows(ConfigFreqChannelsDialog &d)
    {
        QStringList texts;
        for (int r = 0; r < table(d)->rowCount(); ++r)
            texts << table(d)->item(r, 0)->text();
        return texts;
    }

    // The check box sits inside a container widget that fills the cell. findChild searches
    // descendants, so it is called on that container and not on the table.
    QCheckBox *box(ConfigFreqChannelsDialog &d, int row)
    {
        return table(d)->cellWidget(row, 1)->findChild<QCheckBox *>();
    }

    QList<bool> checks(ConfigFreqChannelsDialog &d)
    {
        QList<bool> c;
        for (int r = 0; r < table(d)->rowCount(); ++r)
            c << box(d, r)->isChecked();
        return c;
    }

    // Matching on the start of the text lets a caller give just the frequency and ignore a "(DFS)"
    // suffix. The result is -1 when no row matches, which box() cannot take as a row.
    int rowOf(ConfigFreqChannelsDialog &d, const QString &prefix)
    {
        const QStringList t = rows(d);
        for (int r = 0; r < t.size(); ++r)
            if (t[r].startsWith(prefix))
                return r;
        return -1;
    }

    bool okEnabled(ConfigFreqChannelsDialog &d)
    {
        return d.findChild<QPushButton *>(QStringLiteral("applyButton"))->isEnabled();
    }

    // isHidden() tells whether the label itself was hidden. isVisible() would be false for each
    // child of a dialog that was never shown, and most of these tests do not show theirs.
    bool warningShown(ConfigFreqChannelsDialog &d)
    {
        return !d.findChild<QLabel *>(QStringLiteral("warningStatusLabel"))->isHidden();
    }

private slots:
    void oldFormTableByRegion_data()
    {
        QTest::addColumn<int>("region");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        // These codes share one nine-row table. The values -1 and 127 go through the same signed
        // 8-bit conversion as the rest and must land on that table too.
        for (int r : {4, 8, 9, 10, 0, 1, 12, -1, 127})
            QTest::newRow(qPrintable(QStringLiteral("region %1: USA table").arg(r)))
                << r << 9 << "5190 MHz" << "5795 MHz";
        QTest::newRow("2 Japan Indoor") << 2 << 9 << "5190 MHz" << "5670 MHz    (DFS)";
        QTest::newRow("3 Europe") << 3 << 9 << "5190 MHz" << "5670 MHz    (DFS)";
        // This is the longest of the old-form tables, which is why oldFormListAndResult uses
        // region 5 to fill sixteen pairs.
        QTest::newRow("5") << 5 << 16 << "5150 MHz" << "5795 MHz";
        QTest::newRow("6") << 6 << 11 << "5190 MHz" << "5795 MHz";
        QTest::newRow("7 Japan Outdoor") << 7 << 5 << "5510 MHz    (DFS)" << "5670 MHz    (DFS)";
        QTest::newRow("11") << 11 << 12 << "5190 MHz" << "5835 MHz";
    }

    void oldFormTableByRegion()
    {
        QFETCH(int, region);
        QFETCH(int, rowCount);
        QFETCH(QString, first);
        QFETCH(QString, last);
        ConfigFreqChannelsDialog d;
        List l{};
        // A list of zeros names no channel, so each row has to come up checked and OK has to be
        // enabled.
        d.setFreqChannelTable(l.data(), qint8(region));
        QCOMPARE(table(d)->rowCount(), rowCount);
        QCOMPARE(rows(d).first(), first);
        QCOMPARE(rows(d).last(), last);
        QVERIFY(!checks(d).contains(false));
        QVERIFY(okEnabled(d));
        // The bandwidth choice belongs to the new form, so filling the table through the old call
        // must leave its group hidden.
        QVERIFY(d.findChild<QGroupBox *>(QStringLiteral("BandGroupBox"))->isHidden());
    }

    void oldFormListAndResult()
    {
        ConfigFreqChannelsDialog d;
        // (56, 60) names 5190 MHz; pairs past the 14th are not read.
        List l = listOf({56, 60});
        // Bytes 28 and 29 are the fifteenth pair. They encode 5755 MHz (4910 + 5 * 169 and 4890 +
        // 5 * 173), which has a row in this table, so that row staying checked below proves the
        // pair was ignored.
        l[28] = 169;
        l[29] = 173;
        d.setFreqChannelTable(l.data(), 4);
        QCOMPARE(checks(d), (QList<bool>{false, true, true, true, true, true, true, true, true}));
        QCOMPARE(rows(d)[2], QStringLiteral("5270 MHz    (DFS)"));

        // Unchecking 5755 MHz as well: one pair per unchecked row, in order.
        box(d, rowOf(d, QStringLiteral("5755")))->setChecked(false);
        List out;
        // The filler differs from zero, so the comparison passes only if the dialog also clears
        // the bytes after the last pair it writes.
        out.fill(0xEE);
        d.getFreqChannelFromTable(out.data());
        QCOMPARE(out, listOf({56, 60, 169, 173}));

        // All sixteen of region 5 unchecked: sixteen pairs, the rest zero.
        d.setFreqChannelTable(List{}.data(), 5);
        // Writing is not held to the fourteen pairs that reading stops at: sixteen unchecked rows
        // fill bytes 0 to 31. The last row, 5795 MHz, must give 177 and 181 in bytes 30 and 31.
        for (int r = 0; r < 16; ++r)
            box(d, r)->setChecked(false);
        d.getFreqChannelFromTable(out.data());
        QCOMPARE(int(out[30]), (5795 - 4910) / 5);
        QCOMPARE(int(out[31]), (5795 - 4890) / 5);
        QCOMPARE(int(out[32]), 0);
    }

    void noRowCheckedDisablesOk()
    {
        ConfigFreqChannelsDialog d;
        List l{};
        const int centres[] = {5190, 5230, 5270, 5310, 5510, 5550, 5670, 5755, 5795};
        int at = 0;
        for (int c : centres) {
            // Both bytes of a pair name the same centre from two different bases. For 5510 MHz
            // they are (5510 - 4910) / 5 = 120 and (5510 - 4890) / 5 = 124. Nine pairs stay below
            // the reading limit of fourteen.
            l[size_t(at++)] = quint8((c - 4910) / 5);
            l[size_t(at++)] = quint8((c - 4890) / 5);
        }
        d.setFreqChannelTable(l.data(), 4);
        QVERIFY(!checks(d).contains(true));
        QVERIFY(!okEnabled(d));
        QVERIFY(warningShown(d));
        // One checked row is enough to bring OK back and hide the warning, and the state must
        // follow the click without a new fill.
        box(d, 3)->setChecked(true);
        QVERIFY(okEnabled(d));
        QVERIFY(!warningShown(d));
    }

    void enableAllToggles()
    {
        ConfigFreqChannelsDialog d;
        List l = listOf({56, 60});
        d.setFreqChannelTable(l.data(), 4);
        auto *select = d.findChild<QPushButton *>(QStringLiteral("selectButton"));
        // The table starts mixed, with 5190 MHz off. The first click checks all rows, and the text
        // then names what the next click will do, so the clicks alternate between all on and all
        // off.
        select->click();
        QVERIFY(!checks(d).contains(false));
        QCOMPARE(select->text(), QStringLiteral("Disable All"));
        select->click();
        QVERIFY(!checks(d).contains(true));
        QVERIFY(!okEnabled(d));
        QCOMPARE(select->text(), QStringLiteral("Enable All"));
        select->click();
        // A fill keeps the button's text.
        d.setFreqChannelTable(l.data(), 4);
        // The list just filled in has 5190 MHz off, so the text no longer mirrors the marks. It
        // still reflects the last click.
        QCOMPARE(select->text(), QStringLiteral("Disable All"));
    }

    void newForm20MHzView()
    {
        ConfigFreqChannelsDialog d;
        List l = listOf({0x58, 0xCA}); // 5180 MHz
        // The arguments are the unit's list, its length in bytes, the region, the view (1 for 20
        // MHz, 0 for 40 MHz) and whether the 20 MHz button is offered. The table is filled by the
        // call after it, which needs these values first.
        d.initApiFreqChannelTable(l.data(), 2, 10, 1, true);
        d.setApiFreqChannelTable();
        QCOMPARE(table(d)->rowCount(), 24);
        QCOMPARE(rows(d).first(), QStringLiteral("5180 MHz"));
        QCOMPARE(rows(d)[4], QStringLiteral("5260 MHz    (DFS)"));
        QVERIFY(!box(d, 0)->isChecked());
        QVERIFY(box(d, 1)->isChecked());
        QVERIFY(d.getRadioButtonChecked());
        box(d, rowOf(d, QStringLiteral("5825")))->setChecked(false);
        List out;
        // Neither the list nor a count of -1 is a usable result, so the checks below depend on the
        // dialog writing both, including the zero tail of the list.
        signed char count = -1;
        d.getApiFreqChannelFromTable(out.data(), &count, 1);
        // The count is in bytes: two channels of two bytes each make 4.
        QCOMPARE(int(count), 4);
        QCOMPARE(out, apiListOf({5180, 5825}));
    }

    void newForm40MHzView()
    {
        ConfigFreqChannelsDialog d;
        List l{};
        d.initApiFreqChannelTable(l.data(), 0, 10, 0, false);
        d.setApiFreqChannelTable();
        QCOMPARE(table(d)->rowCount(), 11);
        QCOMPARE(rows(d).first(), QStringLiteral("5190 MHz"));
        QCOMPARE(rows(d).last(), QStringLiteral("5795 MHz"));
        QCOMPARE(rows(d)[2], QStringLiteral("5270 MHz    (DFS)"));
        // A 40 MHz row stands for the two 20 MHz channels 10 MHz either side of its centre.
        // Unchecking 5190 MHz therefore switches off 5180 and 5200 MHz, two values or 4 bytes.
        box(d, 0)->setChecked(false);
        List out;
        signed char count = 0;
        d.getApiFreqChannelFromTable(out.data(), &count, 0);
        QCOMPARE(int(count), 4);
        QCOMPARE(out, apiListOf({5180, 5200}));

        // A pair is checked only while both halves are on.
        List half = apiListOf({5200});
        d.initApiFreqChannelTable(half.data(), 2, 10, 0, false);
        d.setApiFreqChannelTable();
        // The unit has just 5200 MHz off, the upper half of the first pair, and that already
        // unchecks the row. The second row, made of 5220 and 5240 MHz, is untouched.
        QVERIFY(!box(d, 0)->isChecked());
        QVERIFY(box(d, 1)->isChecked());
    }

    void everyPrimaryOffBringsTheFirstPairBack()
    {
        ConfigFreqChannelsDialog d;
        // These are the lower halves of all eleven 40 MHz pairs, 22 bytes in total. Each row would
        // come up unchecked, but the dialog turns the first one back on, so the user starts with a
        // usable channel and OK enabled, unlike the old form.
        List l = apiListOf({5180, 5220, 5260, 5300, 5500, 5540, 5580, 5620, 5660, 5745, 5785});
        d.initApiFreqChannelTable(l.data(), 22, 10, 0, false);
        d.setApiFreqChannelTable();
        QCOMPARE(checks(d).count(true), 1);
        QVERIFY(box(d, 0)->isChecked());
        QVERIFY(okEnabled(d));
    }

    void regionWithoutTable()
    {
        ConfigFreqChannelsDialog d;
        List l{};
        // Region 5 has sixteen rows in the old form but no table in the new one. The empty table
        // must block OK and read back as a zero count and an empty list.
        d.initApiFreqChannelTable(l.data(), 0, 5, 1, false);
        d.setApiFreqChannelTable();
        QCOMPARE(table(d)->rowCount(), 0);
        QVERIFY(!okEnabled(d));
        QVERIFY(warningShown(d));
        List out;
        signed char count = -1;
        d.getApiFreqChannelFromTable(out.data(), &count, 1);
        QCOMPARE(int(count), 0);
        QCOMPARE(out, List{});
    }

    void switchingBandwidthDiscardsEdits()
    {
        ConfigFreqChannelsDialog d;
        d.show();
        List l = apiListOf({5180});
        d.initApiFreqChannelTable(l.data(), 2, 16, 1, true);
        d.setApiFreqChannelTable();
        // Row 5 is a user edit, while row 0 is off by the unit's list. After a switch to 40 MHz
        // and back, row 0 is still off and row 5 is on again, because each switch refills the
        // table from the unit's list and not from the marks.
        box(d, 5)->setChecked(false);
        d.findChild<QRadioButton *>(QStringLiteral("Band40MHzRadioButton"))->click();
        QCOMPARE(table(d)->rowCount(), 9);
        d.findChild<QRadioButton *>(QStringLiteral("Band20MHzRadioButton"))->click();
        QCOMPARE(table(d)->rowCount(), 19);
        QVERIFY(!box(d, 0)->isChecked());
        QVERIFY(box(d, 5)->isChecked());
    }

    void twentyMHzButtonHiddenButChecked()
    {
        ConfigFreqChannelsDialog d;
        List l{};
        d.initApiFreqChannelTable(l.data(), 0, 13, 1, false);
        auto *b20 = d.findChild<QRadioButton *>(QStringLiteral("Band20MHzRadioButton"));
        // Hiding the button takes the choice away from the user but must not change the view,
        // since the checked state also decides how the table is read back.
        QVERIFY(b20->isHidden());
        QVERIFY(b20->isChecked());
        QVERIFY(!d.findChild<QGroupBox *>(QStringLiteral("BandGroupBox"))->isHidden());
        // A second init on the same dialog has to undo both the hiding and the check mark of the
        // first.
        d.initApiFreqChannelTable(l.data(), 0, 13, 0, true);
        QVERIFY(!b20->isHidden());
        QVERIFY(!b20->isChecked());
    }

    void unknownBandwidthIsThe20MHzViewBothWays()
    {
        // Shown and read the same way, so the channels the user unticks are
        // the ones switched off.
        ConfigFreqChannelsDialog d;
        List l{};
        // The view value 2 is neither of the two known ones. Row 1 is 5200 MHz in the 20 MHz view,
        // but in the 40 MHz view it would stand for 5220 and 5240 MHz, so the expected list
        // catches a mismatch between showing and reading.
        d.initApiFreqChannelTable(l.data(), 0, 10, 2, false);
        d.setApiFreqChannelTable();
        QVERIFY(d.getRadioButtonChecked());
        QCOMPARE(table(d)->rowCount(), 24);
        box(d, 1)->setChecked(false);
        List out;
        signed char count = 0;
        d.getApiFreqChannelFromTable(out.data(), &count, d.getRadioButtonChecked());
        QCOMPARE(out, apiListOf({5200}));
    }

    void unitByteCountIsBounded_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("unchecked");
        // The 52 bytes hold 26 values, of which 24 have a row to uncheck; 5160 and 5845 MHz match
        // none.
        QTest::newRow("127 reads 52 bytes at most") << 127 << 24;
        QTest::newRow("negative reads nothing") << -4 << 0;
        // Three bytes hold one whole value and half of another. The spare byte is dropped, so just
        // 5180 MHz is off.
        QTest::newRow("odd reads whole values") << 3 << 1;
    }

    void unitByteCountIsBounded()
    {
        QFETCH(int, count);
        QFETCH(int, unchecked);
        // 26 values: all 24 FCC channels and two others; the count claims more.
        List l = apiListOf({5180, 5200, 5220, 5240, 5260, 5280, 5300, 5320, 5500, 5520, 5540, 5560, 5580,
                            5600, 5620, 5640, 5660, 5680, 5700, 5745, 5765, 5785, 5805, 5825, 5160, 5845});
        ConfigFreqChannelsDialog d;
        // The count travels as a signed byte, which is why 127 is the largest claim tested and why
        // a negative one can occur.
        d.initApiFreqChannelTable(l.data(), qint8(count), 10, 1, false);
        d.setApiFreqChannelTable();
        QCOMPARE(checks(d).count(false), unchecked);
    }
};

// The test class is declared in this source file, so its moc output is included below to supply
// the meta-object. The macro's main function creates the application object that widgets need.
QTEST_MAIN(TestChannelDialog)
#include "tst_channeldialog.moc"
