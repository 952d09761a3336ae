// The XML tokenizer and the configuration burner against the fake radio.
#include "radio/configurationburner.h"

#include "radiofixture.h"
#include "rirbuilder.h"

#include <QStringList>
#include <QtTest>

namespace {

// Global because a Qt message handler is a plain function and has no context to carry the list.
QStringList g_debugLines;

// Keeps each message exactly as printed, with its line feed if it has one, so expected lines must
// match to the last character.
void captureDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    g_debugLines.append(text);
}

// Tokenizes text and lists the events as "code:token".
QStringList tokens(const QByteArray &text)
{
    XmlParser parser(fixturePrint);
    QStringList events;
    for (char c : text) {
        // The parser keeps its state between calls and reports a token on the character that
        // completes it. Text therefore shows up only once the next "<" is fed.
        const int event = parser.Deserialize(c);
        // Nothing is fed after an error, so an expected list that has "error" ends with it.
        if (event == XML_EVENT_ERROR) {
            events << "error";
            break;
        }
        if (event != XML_EVENT_NONE)
            events << QString::number(event) + ":" + QString::fromLatin1(parser.GetData());
    }
    return events;
}

} // namespace

// Each test builds its own fixture, so the fake radio starts without cells or recorded commands,
// then burns a document and looks at the result, the cells and the commands the radio received.
class TestXmlConfig : public QObject
{
    Q_OBJECT

    int burn(AppEngineFixture &f, const QByteArray &xml)
    {
        // The reader works on this local through a pointer, so both have to live until BurnConfig
        // returns.
        MemoryImage section{xml};
        BufferedReader reader(MemoryImage::Read, &section);
        return BurnConfig(f.worker, f.allocator, reader, u32(xml.size()), fixturePrint);
    }

    // Command ids in the order the radio received them, for checks on sequence, number and
    // absence.
    QList<uint16_t> ids(AppEngineFixture &f)
    {
        QList<uint16_t> seen;
        for (const FakeRadio::Received &r : f.radio.commands())
            seen << r.id;
        return seen;
    }

private slots:
    // The codes in the rows: 2 opens an element, 3 closes one, 4 is text, 5 an attribute's name
    // and 6 its value.
    void tokenizer_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("element and text") << QByteArray("<a>hi</a>") << QStringList{"2:a", "4:hi", "3:a"};
        QTest::newRow("attribute") << QByteArray("<a b = \"c\">") << QStringList{"2:a", "5:b", "6:c"};
        // The closing event of a self-closing element carries an empty token, not the element's
        // name.
        QTest::newRow("self-closing") << QByteArray("<a/>") << QStringList{"2:a", "3:"};
        // Entities are decoded into the text around them, so four of them make one token; &#65; is
        // decimal 65, the letter A.
        QTest::newRow("entities") << QByteArray("<a>&#65;&amp;&lt;&gt;</a>") << QStringList{"2:a", "4:A&<>", "3:a"};
        QTest::newRow("unknown entity") << QByteArray("<a>&quot;</a>") << QStringList{"2:a", "error"};
        QTest::newRow("entity too long") << QByteArray("<a>&abcdefghijklmnopq;") << QStringList{"2:a", "error"};
        // The quoted "<y>" and the ">" of each inner declaration must not end the doctype early;
        // if one did, extra events would come before r.
        QTest::newRow("doctype with subset")
            << QByteArray("<!DOCTYPE r [<!ENTITY x \"<y>\"><!ENTITY z \"w\">]><r>t</r>") << QStringList{"2:r", "4:t", "3:r"};
        QTest::newRow("declaration skipped") << QByteArray("<?xml version=\"1.0\"?><r/>") << QStringList{"2:r", "3:"};
        QTest::newRow("text not trimmed") << QByteArray("<a> x \n</a>") << QStringList{"2:a", "4: x \n", "3:a"};
        // The longest token. The closing "<" is needed to complete it; one character more, as in
        // the next row, is an error before any "<" arrives.
        QTest::newRow("511 characters") << "<a>" + QByteArray(511, 'q') + "<"
                                        << QStringList{"2:a", "4:" + QString(511, 'q')};
        QTest::newRow("512 characters") << "<a>" + QByteArray(512, 'q') << QStringList{"2:a", "error"};
        // The name is already reported when the unquoted value turns out to be wrong, so the error
        // comes third.
        QTest::newRow("bad attribute value") << QByteArray("<a b=c>") << QStringList{"2:a", "5:b", "error"};
    }
    void tokenizer()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, events);
        QCOMPARE(tokens(text), events);
    }

    void burnsCellsAndVersion()
    {
        AppEngineFixture f;
        // The cells cover the accepted ways to write data: decimal, hexadecimal, mixed white space
        // and character references. The doctype in front has a tag inside a quoted entity, which
        // must not be taken for an element.
        const QByteArray xml =
            "<!DOCTYPE Config [<!ENTITY e \"<x>\">]>\n"
            + configurationXml(cellXml(5, "1 2 3") + cellXml(6, "0x01 0x02") + cellXml(7, "  7\t8 \n 9 ")
                                   + cellXml(8, "&#52;&#50;"),
                               "1.2.3.4", "<Signature>a:b</Signature>\n");
        QCOMPARE(burn(f, xml), int(ABL_OK));
        QCOMPARE(f.radio.cells().value(5), QByteArray("\x01\x02\x03", 3));
        QCOMPARE(f.radio.cells().value(6), QByteArray("\x01\x02", 2));
        QCOMPARE(f.radio.cells().value(7), QByteArray("\x07\x08\x09", 3));
        // The references decode to the characters 4 and 2, read together as decimal 42, which is
        // 0x2A.
        QCOMPARE(f.radio.cells().value(8), QByteArray("\x2a", 1));
        // Eight bytes: four of version, then the signature a:b as 0A 0B, filled up with zeros.
        QCOMPARE(f.radio.configurationVersion(), QByteArray("\x01\x02\x03\x04\x0A\x0B\x00\x00", 8));
        const QList<uint16_t> seen = ids(f);
        // The restore comes before any cell is written. The version goes last, after the boot
        // parameters, so a burn that stops halfway leaves no version behind.
        QCOMPARE(seen.first(), uint16_t(PARTIAL_STORAGE_RESTORE));
        QCOMPARE(seen.mid(seen.size() - 2), (QList<uint16_t>{APPLY_BOOT_PARAMETERS, CMD_SET_CONFIGURATION_VERSION}));
        // Each cell is read back once. Verify is sent only when the read-back differs, so a clean
        // burn has none.
        QCOMPARE(seen.count(GET_STORAGE_CELL), 4);
        QCOMPARE(seen.count(VERIFY_STORAGE_CELL), 0);
    }

    void allocationFailureIsNeverABurntConfiguration()
    {
        const QByteArray xml = configurationXml(cellXml(5, "1 2 3") + cellXml(6, "0x01 0x02"), "1.2.3.4");
        // Run -1 refuses nothing and counts the allocations; each later run
        // refuses the next one of them. A burn reported good has every cell.
        int allocations = 0;
        // The bound is 0 at first, which lets in just run -1; that run then sets it to the number
        // of allocations counted. With 8 allocations the loop goes on from 0 to 7.
        for (int failAt = -1; failAt < allocations; ++failAt) {
            // Declared outside the inner block so that it outlives the fixture, which allocates
            // from it, and can still be asked for its count afterwards.
            FailOnceMemory memory(failAt);
            {
                AppEngineFixture f(false, nullptr, nullptr, &memory);
                const int result = burn(f, xml);
                if (failAt < 0)
                    QCOMPARE(result, int(ABL_OK));
                // A later run may fail or may get by without the refused allocation. What it must
                // not do is report success with a cell or the version missing.
                if (result == ABL_OK) {
                    QCOMPARE(f.radio.cells().value(5), QByteArray("\x01\x02\x03", 3));
                    QCOMPARE(f.radio.cells().value(6), QByteArray("\x01\x02", 2));
                    QCOMPARE(f.radio.configurationVersion().left(4), QByteArray("\x01\x02\x03\x04", 4));
                }
            }
            if (failAt < 0)
                allocations = memory.allocations();
        }
        // Guards the test itself: with hardly any allocations counted, the loop would pass having
        // refused next to nothing.
        QVERIFY(allocations > 5);
    }

    // Each row's line is compared with whole messages, so the line feed matters: the two signature
    // messages have none.
    void failures_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("line");
        // One cell keeps to one base: after a decimal 1, the value 0x2 is refused although it
        // would be valid in a hexadecimal cell.
        QTest::newRow("hex and decimal mixed")
            << configurationXml(cellXml(5, "1 0x2")) << "SetStorageCell: unrecognized data format\n";
        QTest::newRow("decimal above 255") << configurationXml(cellXml(5, "1 256")) << "SetStorageCell: unrecognized data format\n";
        QTest::newRow("decimal with garbage") << configurationXml(cellXml(5, "1 2a")) << "SetStorageCell: unrecognized data format\n";
        QTest::newRow("negative") << configurationXml(cellXml(5, "-1")) << "SetStorageCell: unrecognized data format\n";
        // The version has to come before the first cell's data. The line feed after <AppCell> is
        // needed: without it the cell would not be entered and this error not reached.
        QTest::newRow("data before version")
            << QByteArray("<C><AppCell>\n<id>5</id><data>1</data></AppCell><Version>1.2.3.4</Version></C>")
            << "SetStorageCell: unknown version\n";
        QTest::newRow("bad version") << configurationXml("", "1.2.3") << "ConfigurationBurner: bad configuration version\n";
        // Five values, one more than the four signature bytes that follow the version in the
        // radio's record.
        QTest::newRow("signature too big")
            << configurationXml("", "1.2.3.4", "<Signature>1:2:3:4:5</Signature>") << "SetSignature: signature is too big";
        QTest::newRow("signature not hex")
            << configurationXml("", "1.2.3.4", "<Signature>zz</Signature>") << "SetSignature: invalid signature";
        QTest::newRow("bad side") << QByteArray("<C><Side>XX</Side></C>") << "BurnConfig: failed to set element value\n";
        QTest::newRow("parser error") << QByteArray("<C a=b>") << "BurnConfig: xml parser error\n";
    }
    void failures()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, line);
        AppEngineFixture f(true);
        g_debugLines.clear();
        qInstallMessageHandler(captureDebug);
        const int result = burn(f, xml);
        // Taken off before the checks, because a failed QCOMPARE returns from the function at once
        // and would leave the handler in place for the next row.
        qInstallMessageHandler(nullptr);
        QCOMPARE(result, int(ABL_FAILED));
        QVERIFY2(g_debugLines.contains(line), qPrintable(g_debugLines.join("|")));
        // However the burn failed, the radio must not be told a version, or it would report a
        // configuration it does not fully have.
        QVERIFY(!ids(f).contains(CMD_SET_CONFIGURATION_VERSION));
    }

    void cellBoundaries()
    {
        AppEngineFixture f;
        // No character between <AppCell> and <id>: not in a cell, nothing written.
        // A value after </AppCell> never lands in the cell before.
        const QByteArray xml = configurationXml("<AppCell><id>5</id><data>1</data></AppCell>\n"
                                                "<AppCell>\n<id>6</id></AppCell>\n<data>7</data>\n"
                                                "<AppCell>\n<id>8</id><data>8</data></AppCell>\n");
        // Misplaced values are skipped, not treated as errors, so the burn still succeeds with
        // just one of the three cells written. The id 6 left without data does not leak into cell
        // 8 either.
        QCOMPARE(burn(f, xml), int(ABL_OK));
        QVERIFY(!f.radio.cells().contains(5));
        QVERIFY(!f.radio.cells().contains(6));
        QCOMPARE(f.radio.cells().value(8), QByteArray("\x08", 1));
        QCOMPARE(f.radio.cells().size(), 1);
    }

    void readBackMismatch_data()
    {
        QTest::addColumn<bool>("verifySupported");
        QTest::addColumn<int>("corrupt");
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("verifySilent");
        // A read-back that differs is only ever passed by a verify that
        // confirms the value.
        QTest::newRow("verify refused") << false << 1 << int(ABL_FAILED) << false;
        // The timeout comes back from BurnConfig as it is, not turned into ABL_FAILED, so a caller
        // can tell a silent radio from a wrong value.
        QTest::newRow("verify silent") << true << 1 << int(ABL_TIMEOUT) << true;
        QTest::newRow("verify finds it wrong") << true << 1 << int(ABL_FAILED) << false;
    }
    void readBackMismatch()
    {
        QFETCH(bool, verifySupported);
        QFETCH(int, corrupt);
        QFETCH(int, result);
        QFETCH(bool, verifySilent);
        AppEngineFixture f(true);
        f.radio.verifySupported = verifySupported;
        f.radio.corruptCellWrites = corrupt;
        // Replaces the radio's answer to this one command with none at all, so the wait for the
        // verify runs out.
        if (verifySilent)
            f.radio.setHandler(VERIFY_STORAGE_CELL, [](const FakeRadio::Received &) {
                FakeRadio::Answer a;
                a.silent = true;
                return a;
            });
        g_debugLines.clear();
        qInstallMessageHandler(captureDebug);
        QCOMPARE(burn(f, configurationXml(cellXml(5, "1 2") + cellXml(6, "3"))), result);
        qInstallMessageHandler(nullptr);
        // Holds for the refused row too: the command is sent and it is the radio that turns it
        // down.
        QVERIFY(ids(f).contains(VERIFY_STORAGE_CELL));
        // The burn ends at the cell: nothing after it, no version recorded.
        QVERIFY(!f.radio.cells().contains(6));
        QVERIFY(!ids(f).contains(CMD_SET_CONFIGURATION_VERSION));
        QVERIFY2(g_debugLines.contains("BurnConfig: failed to set element value\n"), qPrintable(g_debugLines.join("|")));
    }

    // Hexadecimal cells as people write them: indented, over several lines,
    // any white space between values; each value one byte.
    void hexCells_data()
    {
        // An empty cell in a row means that the data must be refused.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("cell");
        QTest::newRow("single spaces") << QByteArray("0x01 0x02 0xff") << QByteArray("\x01\x02\xff", 3);
        QTest::newRow("over several lines") << QByteArray("0x01 0x02\n0x03\n0x04") << QByteArray("\x01\x02\x03\x04", 4);
        QTest::newRow("indented") << QByteArray("\n    0x0a 0x0b\n  ") << QByteArray("\x0a\x0b", 2);
        // The value counts, not the number of digits: 0x1 and 0x0003 are both one byte, and the
        // prefix may be written 0X.
        QTest::newRow("tabs and runs") << QByteArray("0x1\t\t0X2   0x0003") << QByteArray("\x01\x02\x03", 3);
        // 0x100 is 256, one more than a byte holds.
        QTest::newRow("above 0xFF") << QByteArray("0x01 0x100") << QByteArray();
        // Needs 33 bits, so it also has to be refused by a parser that works in 32.
        QTest::newRow("far above 0xFF") << QByteArray("0x123456789") << QByteArray();
        QTest::newRow("digits missing") << QByteArray("0x01 0x") << QByteArray();
        // Only white space separates values; a comma spoils the whole cell.
        QTest::newRow("trailing garbage") << QByteArray("0x01,0x02") << QByteArray();
        QTest::newRow("not hexadecimal") << QByteArray("0x01 0xg1") << QByteArray();
    }
    void hexCells()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, cell);
        AppEngineFixture f(true);
        g_debugLines.clear();
        qInstallMessageHandler(captureDebug);
        const int result = burn(f, configurationXml(cellXml(5, data)));
        qInstallMessageHandler(nullptr);
        if (cell.isEmpty()) {
            QCOMPARE(result, int(ABL_FAILED));
            QVERIFY2(g_debugLines.contains("SetStorageCell: unrecognized data format\n"), qPrintable(g_debugLines.join("|")));
            // No part of a refused cell is written, even when its first value was good, as in
            // "0x01 0x100".
            QVERIFY(!f.radio.cells().contains(5));
        } else {
            QCOMPARE(result, int(ABL_OK));
            QCOMPARE(f.radio.cells().value(5), cell);
        }
    }

    void commandFailureEndsTheBurn()
    {
        AppEngineFixture f;
        f.radio.setHandler(SET_STORAGE_CELL, [](const FakeRadio::Received &) {
            FakeRadio::Answer a;
            a.nack = true;
            return a;
        });
        QCOMPARE(burn(f, configurationXml(cellXml(5, "1") + cellXml(6, "2"))), int(ABL_FAILED));
        // One attempt in all: the refused write is not repeated and cell 6 is not tried.
        QCOMPARE(ids(f).count(SET_STORAGE_CELL), 1);
    }
};

QTEST_GUILESS_MAIN(TestXmlConfig)
#include "tst_xmlconfig.moc"
