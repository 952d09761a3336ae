// The frequency presets page end to end: the real window, worker and thread
// with a model 2571 unit whose flash the simulated unit keeps; and the
// default LUT folder that a format of a LUT model reads.

#include "windowfixture.h"

#include "colour/lutfixtures.h"
#include "sim/simflash.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtEndian>

using namespace windowtest;

namespace {

// Tests address the flash backwards from this end: with 0x2000000 as the end, the first preset
// record is looked for at 0x1FF0000 and the 0xAA byte that a format leaves at 0x1FFFF00.
constexpr quint32 kVornaEnd = 32 * 1024 * 1024;
constexpr DOSK_MODEL kPresetModel = 2571;
const QString kStatusTitle = QStringLiteral("Frequency Preset Status");

} // namespace

// Tests press the page's real buttons and then look in up to four places: the boxes the prompter
// recorded, the table, the window's in-memory file system and the simulated flash. Tests that need
// no unit skip plug(), which leaves unit and flash null.
class TstWindowPresets : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    // The test holds its own share so that the unit outlives a fixture: one test destroys its
    // window and plugs the same unit into the next.
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimFlash> flash;

    QProgressDialog *busy() { return f->window->sharedProgressDialog(); }
    QPushButton *button(const char *name) { return f->widget<QPushButton>(name); }
    QTableWidget *table() { return f->widget<QTableWidget>("freqPresetTableWidget"); }

    // Returns once the window has caught up with the new unit. Clicking earlier would test the
    // state before the model was known. A wait that times out fails the test but returns only from
    // this helper, not from its caller.
    void plug(DOSK_MODEL model)
    {
        unit = std::make_shared<SimulatedUnit>(model, 42);
        // The flash is attached before the unit joins the bus, so the worker cannot find a unit
        // that has none yet.
        flash.reset(new SimFlash(unit, kVornaEnd));
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->commsWorker()->getDoskModelInfo().model, model, 10000);
        // The expected visibility is computed from the model, so the helper also serves the tests
        // of a model that the page refuses.
        QTRY_COMPARE_WITH_TIMEOUT(f->window->getTabVisibility(updatesdialog::TAB_FREQUENCY_PRESETS),
                                  supportsFreqPresets(model), 10000);
    }

    // Gives one "name|MHz" string per row, such as "A|6000". Both cells must hold an item, since
    // item() returns null for a cell without one.
    QStringList rows()
    {
        QStringList out;
        for (int r = 0; r < table()->rowCount(); ++r)
            out << table()->item(r, 0)->text() + QLatin1Char('|') + table()->item(r, 1)->text();
        return out;
    }

    void add(const QString &name, const QString &mhz)
    {
        f->widget<QLineEdit>("addFreqPreset_Name_Line")->setText(name);
        f->widget<QLineEdit>("addFreqPreset_Freq_Line")->setText(mhz);
        // As after a read or a format: the page is open.
        button("AddFreqPresetBtn")->setEnabled(true);
        // click() does nothing on a disabled button, so without the enabling line neither a new
        // preset nor a refusal would appear.
        button("AddFreqPresetBtn")->click();
    }

    // Presses a button whose request the worker serves; waits for the result box.
    void request(const char *name)
    {
        // A box left from an earlier request would satisfy the wait below at once, before the
        // worker had answered this one.
        f->prompter.clear();
        button(name)->click();
        // Both conditions are needed: the progress dialog is also hidden before the work starts,
        // and the box proves that a result has come.
        QTRY_VERIFY_WITH_TIMEOUT(!busy()->isVisible() && !f->prompter.shown.isEmpty(), 20000);
    }

    // Gives an empty string while no box has been shown, so a polling comparison can call it
    // early; last() must not be called on an empty list.
    QString lastBoxText() const { return f->prompter.shown.isEmpty() ? QString() : f->prompter.shown.last().text; }

private slots:
    void initTestCase() { prepareProcess(); }
    // Runs before every test function and every data row, so presets added by one row never count
    // towards the next.
    void init()
    {
        f.reset(new WindowFixture);
        f->build();
    }
    // Takes things down in reverse order of their making: the window and bus first, then the
    // flash, then the unit that the flash was built on.
    void cleanup()
    {
        f.reset();
        flash.reset();
        unit.reset();
    }

    void otherModelsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("buttonName");
        QTest::addColumn<QString>("text");
        QTest::newRow("read") << QByteArray("ReadFreqPresetBtn") << "Unable to fetch Freq Presets! Invalid device.";
        QTest::newRow("write") << QByteArray("SendFreqPresetBtn")
                               << "Unable to write Freq Presets! Invalid device connected.";
        QTest::newRow("format") << QByteArray("FormatFreqPresetBtn") << "Unable to format Freq Presets! Invalid device.";
    }
    void otherModelsAreRefused()
    {
        QFETCH(QByteArray, buttonName);
        QFETCH(QString, text);
        plug(2541);
        // The button is enabled by hand so that the click reaches the handler and its own check of
        // the model.
        button(buttonName.constData())->setEnabled(true);
        button(buttonName.constData())->click();
        // There is no wait here: the refusal must come within the click itself, without a trip
        // through the worker.
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown.first().title, kStatusTitle);
        QCOMPARE(f->prompter.shown.first().text, text);
        QVERIFY(!busy()->isVisible());
        QVERIFY(flash->operations().isEmpty());
    }

    // The checks run in order; Add does not look at the model.
    void addChecks_data()
    {
        // Holds how many valid presets are added before the tested one. An empty refusal column
        // means that the add must succeed.
        QTest::addColumn<int>("before");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mhz");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("5850") << 0 << "Low" << "5850" << "";
        QTest::newRow("7600") << 0 << "High" << "7600" << "";
        QTest::newRow("5849") << 0 << "A" << "5849" << "5849 MHz is out of the 5850 to 7600 MHz range!";
        QTest::newRow("7601") << 0 << "A" << "7601" << "7601 MHz is out of the 5850 to 7600 MHz range!";
        QTest::newRow("abc reads as 0") << 0 << "A" << "abc" << "0 MHz is out of the 5850 to 7600 MHz range!";
        QTest::newRow("16 characters") << 0 << "ABCDEFGHIJKLMNOP" << "6000" << "";
        QTest::newRow("17 characters") << 0 << "ABCDEFGHIJKLMNOPQ" << "6000"
                                       << "Preset Name ABCDEFGHIJKLMNOPQ is too long!";
        QTest::newRow("empty name") << 0 << "" << "6000" << "No Preset name set!";
        // Both fields are bad here, and the message shows which check comes first. With the
        // eleventh-preset row below, the order is count, then range, then name.
        QTest::newRow("range before name") << 0 << "" << "1" << "1 MHz is out of the 5850 to 7600 MHz range!";
        QTest::newRow("eleventh, whatever the fields")
            << 10 << "" << "abc" << "Unable to add more than 10 frequency presets";
    }
    void addChecks()
    {
        QFETCH(int, before);
        QFETCH(QString, name);
        QFETCH(QString, mhz);
        QFETCH(QString, refusal);
        // Fills the list with valid presets, P0 at 6000 up to P9 at 6009 for the row that needs
        // ten.
        for (int i = 0; i < before; ++i)
            add(QStringLiteral("P%1").arg(i), QString::number(6000 + i));
        // Proves that the preparation raised no box, so a single box found later belongs to the
        // tested add.
        QCOMPARE(f->prompter.shown.size(), 0);
        add(name, mhz);
        flashfilesystem &fs = f->window->flashFilesystem();
        if (refusal.isEmpty()) {
            QVERIFY(f->prompter.shown.isEmpty());
            QCOMPARE(fs.freqPresets.size(), before + 1);
            // The page takes MHz but the preset stores kHz: 5850 becomes 5850000.
            QCOMPARE(fs.freqPresets.last().frequency, quint32(mhz.toInt() * 1000));
            // An add must extend two lists together, the presets and the directory records that
            // describe them.
            QCOMPARE(fs.directoryRecords.last().type, quint8(PRESET_CONTENT_FREQ_PRESET));
            QCOMPARE(rows().last(), name + QLatin1Char('|') + mhz);
        } else {
            QCOMPARE(f->prompter.shown.size(), 1);
            QCOMPARE(f->prompter.shown.first().title, kStatusTitle);
            QCOMPARE(f->prompter.shown.first().text, refusal);
            QCOMPARE(fs.freqPresets.size(), before);
        }
        // The fields keep their text.
        QCOMPARE(f->widget<QLineEdit>("addFreqPreset_Freq_Line")->text(), mhz);
    }

    void removeDropsTheLast()
    {
        button("RemoveFreqPresetBtn")->setEnabled(true);
        // Removing from an empty list must be harmless: no row appears, and the last check of this
        // test confirms that no box did either.
        button("RemoveFreqPresetBtn")->click();
        QVERIFY(rows().isEmpty());
        add("A", "6000");
        add("B", "6100");
        add("C", "6200");
        // Selecting the first row shows that the selection is ignored: C goes, not A.
        table()->selectRow(0);
        button("RemoveFreqPresetBtn")->click();
        QCOMPARE(rows(), (QStringList{"A|6000", "B|6100"}));
        QCOMPARE(f->window->flashFilesystem().directoryRecords.size(), 2);
        QVERIFY(f->prompter.shown.isEmpty());
    }

    void writeWithoutPresets()
    {
        // A supported model gets past the model check, which leaves the empty list as the only
        // reason to refuse.
        plug(kPresetModel);
        button("SendFreqPresetBtn")->setEnabled(true);
        button("SendFreqPresetBtn")->click();
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Device Frequency Preset Settings"));
        QCOMPARE(f->prompter.shown.first().text, QStringLiteral("Error - No Presets were added!"));
        QVERIFY(!busy()->isVisible());
        // The refusal must come before any flash traffic, so that what the unit already holds
        // stays untouched.
        QVERIFY(flash->operations().isEmpty());
    }

    // ---- through the worker and the unit's flash

    void readFillsTheTable()
    {
        plug(kPresetModel);
        flashfilesystem built;
        SimFlash::buildFreqPresets(built, kVornaEnd, {{"Stage", 5850}, {"Pit", 7600}});
        flash->place(built);
        request("ReadFreqPresetBtn");
        QCOMPARE(lastBoxText(), QStringLiteral("Successfully read frequency presets."));
        QCOMPARE(rows().size(), 2);
        // Only the start of the row is compared, because a name read from flash carries trailing
        // zeros before the separator.
        QVERIFY(rows().at(0).startsWith(QLatin1String("Stage")));
        QVERIFY(rows().at(1).endsWith(QLatin1String("|7600")));
        // Nothing enabled these buttons by hand: the successful read is what opens the page.
        QVERIFY(button("SendFreqPresetBtn")->isEnabled());
        QVERIFY(button("AddFreqPresetBtn")->isEnabled());
    }

    // What one window writes, a second one reads back.
    void writeThenReadBackInAnotherWindow()
    {
        plug(kPresetModel);
        flashfilesystem empty;
        // A valid file system without presets is placed first, because reading an erased flash
        // would set off a format instead.
        SimFlash::buildFreqPresets(empty, kVornaEnd, {});
        flash->place(empty);
        request("ReadFreqPresetBtn");
        add("Stage", "5850");
        add("Pit", "7000");
        request("SendFreqPresetBtn");
        QCOMPARE(lastBoxText(), QStringLiteral("Successfully written frequency presets."));
        const QByteArray record = flash->read(kVornaEnd - 0x10000, 64);
        QCOMPARE(quint8(record.at(1)), quint8(PRESET_CONTENT_FREQ_PRESET));
        QCOMPARE(record.mid(14, 5), QByteArray("Stage"));
        // The name field starts at byte 14 and takes 17 bytes, so the frequency is at byte 31,
        // big-endian and in kHz.
        QCOMPARE(qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(record.constData()) + 14 + 17), 5850000u);
        const QStringList written = rows();

        // The old fixture uninstalls its clock and bus: gone before the new one.
        f.reset();
        // reset(new ...) builds the new object before it deletes the old one, which is why the old
        // fixture is dropped in a separate step first.
        f.reset(new WindowFixture);
        f->build();
        // plug() would create a new unit with a new flash and lose what was just written, so the
        // existing unit is added directly.
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->getTabVisibility(updatesdialog::TAB_FREQUENCY_PRESETS), true, 10000);
        request("ReadFreqPresetBtn");
        // A name read back keeps its 16 characters, trailing zeros included,
        // which show as nothing.
        QStringList shown = rows();
        // "Stage" comes back followed by 11 zero characters and would not equal the typed "Stage"
        // until these are removed.
        for (QString &row : shown)
            row.remove(QChar(0));
        QCOMPARE(shown, written);
    }

    // No image is placed, so the read finds no partition and the window starts a format on its
    // own. One click therefore leads to the success text of a write.
    void erasedUnitIsFormattedUnasked()
    {
        plug(kPresetModel);
        QString busyLabel;
        QObject::connect(f->window->commsWorker(), &DoskCommsThread::setFinished, f->window.get(),
                         [&](bool, qlonglong id) {
                             // After the window's own completion, which formats.
                             if (id == SETTINGS_REQUEST_FLASH_FS_NO_PARTITION)
                                 busyLabel = busy()->labelText();
                         });
        request("ReadFreqPresetBtn");
        QTRY_COMPARE_WITH_TIMEOUT(lastBoxText(), QStringLiteral("Successfully written frequency presets."), 20000);
        // The label is caught in the signal handler because the dialog is already hidden by the
        // time the final box appears.
        QCOMPARE(busyLabel, QStringLiteral("Unable to read Frequency Presets.\nReinitializing..."));
        // The read that found nothing must not show a box of its own; only the format reports.
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(quint8(flash->read(kVornaEnd - 256, 1).at(0)), quint8(0xAA));
        // The place of the first preset record is still erased, so the format wrote a file system
        // with no presets in it.
        QCOMPARE(flash->read(kVornaEnd - 0x10000, 256), QByteArray(256, char(0xFF)));
    }

    // A failed read empties memory: the page locks and its table empties.
    void failedReadLocksThePage()
    {
        plug(kPresetModel);
        flashfilesystem built;
        SimFlash::buildFreqPresets(built, kVornaEnd, {{"Stage", 5850}});
        flash->place(built);
        // A good read comes first, so that there is a row to lose and an open page to lock.
        request("ReadFreqPresetBtn");
        QCOMPARE(rows().size(), 1);
        flash->damage(SimFlash::Damage::TableSumWrong);
        request("ReadFreqPresetBtn");
        QVERIFY(rows().isEmpty());
        QVERIFY(!button("SendFreqPresetBtn")->isEnabled());
        QVERIFY(!button("AddFreqPresetBtn")->isEnabled());
        QVERIFY(!button("RemoveFreqPresetBtn")->isEnabled());
    }

    void defaultLutsFolder_data()
    {
        QTest::addColumn<QString>("application");
        QTest::addColumn<QString>("folder");
        QTest::newRow("Vantrel/DoskManager, any case")
            << "/Applications/VANTREL/doskmanager/bin" << "/Applications/VANTREL/doskmanager/defaultLUTs";
        QTest::newRow("bundle") << "/Users/me/X.app/Contents/MacOS" << "/Users/me/X.app/Contents/defaultLUTs";
        // The enclosing Qt folder wins over the bundle rule: the result sits beside build, not
        // inside Contents. Matching ignores case, yet the path keeps its own spelling.
        QTest::newRow("bundle in a vazuvodod/Qt tree")
            << "/Users/me/vazuvodod/QT/build/X.app/contents/macos" << "/Users/me/vazuvodod/QT/defaultLUTs";
        QTest::newRow("/utility") << "/opt/Utility/bin" << "/opt/Utility/defaultLUTs";
        QTest::newRow("up to Qt") << "/home/dev/qt/build/app" << "/home/dev/qt/defaultLUTs";
        // The fallback appends to the application folder itself instead of going up from it.
        QTest::newRow("no Qt component: next to the application") << "/usr/local/bin" << "/usr/local/bin/defaultLUTs";
        QTest::newRow("the root") << "/" << "/defaultLUTs";
    }
    void defaultLutsFolder()
    {
        QFETCH(QString, application);
        QFETCH(QString, folder);
        // Only path text is worked on, so none of these folders has to exist on the machine that
        // runs the test.
        QCOMPARE(updatesdialog::defaultLUTsFolder(application), folder);
    }

    // Files sorted by name, unreadable ones passed over without a word.
    void defaultLutsLoad()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/defaultLUTs");
        // A folder whose name ends like a LUT file must not be taken for one.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub.cube")));
        const QByteArray cube = lutfixtures::cubeText(*lutfixtures::identityGrid(17), 17);
        QVERIFY(lutfixtures::writeFile(folder + QStringLiteral("/b.cube"), cube));
        // The preset name ends at the first dot, so this file becomes "a". It is written after
        // b.cube, so creation order differs from name order.
        QVERIFY(lutfixtures::writeFile(folder + QStringLiteral("/a.film.cube"), cube));
        QVERIFY(lutfixtures::writeFile(folder + QStringLiteral("/c.cube"), QByteArray("not a LUT\n")));
        QVERIFY(lutfixtures::writeFile(folder + QStringLiteral("/d.cube"), cube));

        flashfilesystem &fs = f->window->flashFilesystem();
        // The in-memory file system has to be set up before the LUTs are added to it.
        fs.instantiateFlashFilesystem(0x1000000);
        f->window->readDefaultLUTsFrom(folder);
        QStringList names;
        for (int i = 0; i < fs.lutPresets.size(); ++i) {
            names << fs.lutPresets.at(i).name;
            // Sequence numbers follow the presets that loaded, not the files found: d gets 2
            // although c.cube was passed over.
            QCOMPARE(int(fs.lutPresets.at(i).seqNum), i);
        }
        QCOMPARE(names, (QStringList{"a", "b", "d"}));
        QCOMPARE(fs.directoryRecords.size(), 3);
        // 19712 is 77 * 256, the first 256-byte boundary after the 19652 bytes of one LUT, which
        // is 17 * 17 * 17 points of 4 bytes.
        QCOMPARE(fs.directoryRecords.at(1).offset, 19712u);
        QCOMPARE(fs.directoryRecords.at(0).size, 19652u);
        // One success line per loaded LUT, and nothing at all about c.cube or the folder sub.cube.
        QCOMPARE(f->statusPage(), QStringLiteral("Applying default LUT files from directory: %1\n").arg(folder)
                                      + QStringLiteral("LUT file read correctly!\n").repeated(3));
        QVERIFY(f->prompter.shown.isEmpty());
    }
};

// The class is declared in this source file, so the moc output must be included below it for
// Q_OBJECT to link.
QTEST_MAIN(TstWindowPresets)
#include "tst_window_presets.moc"
