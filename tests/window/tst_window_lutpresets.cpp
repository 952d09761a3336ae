// The Color Processing page end to end: the real window, worker and thread
// with a unit that keeps LUT presets in its flash (the simulated flash) and
// takes a live LUT (the simulated live-LUT side); the tab, hidden in this
// edition, is shown. The preset dialog is answered from inside its exec().

#include "windowfixture.h"

#include "colour/lut.h"
#include "colour/lutfixtures.h"
#include "sim/simflash.h"
#include "sim/simlivelut.h"
#include "support/modaldialog.h"
#include "ui/presetseditdialog.h"

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

using namespace windowtest;

namespace {

constexpr DOSK_MODEL kVornaRx = 2522;
constexpr DOSK_MODEL kMicroRx = 2542;
// The ends are the flash sizes as well: plug() waits until the worker reports this very number. 32
// * 1024 * 1024 is 0x2000000, the first address past the flash, so the directory and all the LUT
// data have to lie below it.
constexpr quint32 kVornaEnd = 32 * 1024 * 1024;
constexpr quint32 kMicroEnd = 16 * 1024 * 1024;
constexpr quint32 kSmallEnd = 8 * 1024 * 1024;
// An absolute flash address, 16 MiB in. The offsets in the directory records count from here, so a
// record with offset 19712 has its data at 0x1000000 + 19712.
constexpr quint32 kVornaStart = 0x1000000;
// One 17-point LUT: 17 * 17 * 17 = 4913 grid points of 4 bytes each make 19652. Files are spaced
// in steps of 256 bytes, and 77 * 256 = 19712 is the next step up, which is where the offsets
// 19712, 39424 and 59136 in the tests come from.
constexpr quint32 kPresetBytes = 19652;
const QString kUploadDone = QStringLiteral("Device Color Processing Setting - LUT upload request succeeded.\n");
const QString kCannotParse = QStringLiteral("Cannot parse the file!");

// The words read_lut_from_file gives for a file at the unit's grid.
QByteArray wordsOf(const QString &path, quint8 grid = 17)
{
    // Zeroed and of the largest data size, so the reader has room for whatever grid the file
    // holds. Only the first count bytes are handed back.
    std::vector<quint8> out(kLutDataBytes, 0);
    int type = 0;
    quint8 src = 0;
    quint32 count = 0;
    // A file that cannot be read gives an empty array, so comparing it with a real upload fails
    // instead of passing by chance.
    if (!read_lut_from_file(QFile::encodeName(path).constData(), grid, &type, &src, &count, out.data()))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out.data()), int(count));
}

} // namespace

// Each test gets a fresh window and temporary folder from init(). Tests that need a unit call
// plug() first, mostly followed by readThreePresets(). They then press the page's buttons and
// compare three places: the window's own file system object, the boxes and status text it showed,
// and what the simulated unit received.
class TstWindowLutPresets : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> f;
    // Null until plug() runs, as are the two simulated sides below. Tests without a unit leave all
    // three empty.
    std::shared_ptr<SimulatedUnit> unit;
    std::unique_ptr<SimFlash> flash;
    std::unique_ptr<SimLiveLut> lut;
    std::unique_ptr<QTemporaryDir> dir;
    // One sink serves the whole run: it is started in initTestCase() and emptied after each test,
    // so events of one test are not counted in the next.
    AnalyticsSink analytics;

    QProgressDialog *busy() { return f->window->sharedProgressDialog(); }
    QPushButton *button(const char *name) { return f->widget<QPushButton>(name); }
    QTableWidget *table() { return f->widget<QTableWidget>("editPresetsTableWidget"); }
    flashfilesystem &fs() { return f->window->flashFilesystem(); }
    PresetsEditDialog *dialog() { return f->window->presetsEditDialog(); }

    // Builds the unit, gives it its flash and its live-LUT side, and only then puts it on the bus,
    // so the worker cannot meet a half-equipped unit. The controller bytes carry an explicit
    // length because a version may end in a zero byte, which a plain C string would lose.
    void plug(DOSK_MODEL model = kVornaRx, quint32 flashEnd = kVornaEnd,
              const QByteArray &controller = QByteArray("\x02\x22\x01", 3))
    {
        unit = standardUnit(42, model, controller);
        flash.reset(new SimFlash(unit, flashEnd));
        lut.reset(new SimLiveLut(unit));
        f->bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(f->window->commsWorker()->getDoskModelInfo().model, model, 10000);
        // The model can be known before the flash size. The preset layout depends on the size, so
        // a test that started after the first wait alone could work with the wrong end address.
        QTRY_VERIFY_WITH_TIMEOUT(f->window->commsWorker()->get_flash_memory_size() == flashEnd, 10000);
        // Drops whatever was shown while connecting, so that tests can count boxes from zero.
        f->prompter.clear();
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir->filePath(name);
        // QVERIFY contains a bare return, which does not compile in a function that returns a
        // QString. The lambda gives it a void function to return from; a failed write is still
        // recorded, and the path is returned either way.
        [&] { QVERIFY(lutfixtures::writeFile(path, bytes)); }();
        return path;
    }
    // The same seed and size give the same grid, so a test that needs a changed file has to pass
    // another seed.
    QString cube(const QString &name, int n, unsigned seed = 1)
    {
        return file(name, lutfixtures::cubeText(*lutfixtures::randomGrid(n, seed), n));
    }

    // Presses a button whose request the worker serves, and waits for its result.
    void request(const char *name)
    {
        // Both sizes are taken before the click, since the result may already be there when
        // click() returns. An idle progress dialog alone proves nothing, as it is also hidden
        // before the request starts; a new box or longer status text has to come with it.
        const int results = f->prompter.shown.size();
        const int lines = f->statusPage().size();
        button(name)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!busy()->isVisible()
                                     && (f->prompter.shown.size() > results || f->statusPage().size() > lines),
                                 20000);
    }
    // count is the total on the status page since the window was built, not the number of new
    // uploads. A second upload in the same test therefore needs waitForUploads(2).
    void waitForUploads(int count)
    {
        QTRY_COMPARE_WITH_TIMEOUT(f->statusPage().count(kUploadDone), count, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy()->isVisible(), 20000);
    }

    // Runs Add (or Modify) with the dialog answered by act.
    void runDialog(const char *buttonName, const std::function<void(PresetsEditDialog *)> &act)
    {
        // The watch has to exist before the click: the button runs the dialog's exec(), and
        // click() does not return until the dialog is closed. act runs inside that nested loop,
        // and handled() afterwards tells whether the dialog came up at all.
        auto watch = ModalDialogWatch::next<PresetsEditDialog>(act);
        button(buttonName)->click();
        QVERIFY(watch->handled());
    }
    void add(const QStringList &files, const QString &name = QString())
    {
        // The file list is queued before Browse is pressed, because Browse opens the file dialog
        // and takes its answer from the queue at once.
        runDialog("editPresetsAddBtn", [this, files, name](PresetsEditDialog *d) {
            f->prompter.fileLists.enqueue(files);
            d->findChild<QPushButton *>(QStringLiteral("lutBrowsePushBtn"))->click();
            // A null name keeps the one Browse derived from the file. An empty but non-null string
            // would be set as the name.
            if (!name.isNull())
                d->setPresetName(name);
            // Two files or more already close the dialog from within Browse, so Apply is pressed
            // only while it is still open, which is the case for a single file.
            if (d->isVisible())
                d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        });
    }

    // Three presets of 19652 bytes at offsets 0, 19712 and 39424, read from the unit.
    void readThreePresets(quint32 flashEnd = kVornaEnd, quint32 start = kVornaStart)
    {
        // The presets are built in a separate file system object and placed in the simulated
        // flash. The window learns of them only by reading the unit, so the lists the tests start
        // from went through the real read path.
        flashfilesystem built;
        SimFlash::buildLuts(built, flashEnd, start, 3, kPresetBytes);
        flash->place(built);
        request("editPresetsLoadBtn");
        QCOMPARE(fs().lutPresets.size(), 3);
        // Removes the box that reported the read, so tests can expect an empty list or an exact
        // count after their own step.
        f->prompter.clear();
    }

    // Modify of row with a raw image of the largest size (the unit's own
    // direct-load form); returns the image.
    QByteArray modifyWithRawImage(int row)
    {
        // The pattern repeats every 199 bytes. That does not divide 256, so data shifted by a
        // 256-byte step, or cut and padded with zeros, do not compare equal to the image.
        QByteArray image(int(kLutDataBytes), 0);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i % 199);
        const QString raw = file(QStringLiteral("raw.u10lergb"), image);
        // Modify, Delete, Up and Down work on the current row, so it has to be set before the
        // button is pressed.
        table()->setCurrentCell(row, 0);
        // The path is set directly instead of through Browse, so no file dialog is recorded.
        // Callers rely on that when they expect no box at all after a successful Modify.
        runDialog("editPresetsModifyBtn", [raw](PresetsEditDialog *d) {
            d->setFilePath(raw);
            d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        });
        return image;
    }

    QStringList names()
    {
        QStringList out;
        // Zero characters are taken out of the cell text: one left in a name would make it differ
        // from the plain literal the tests compare with, though both look the same.
        for (int r = 0; r < table()->rowCount(); ++r)
            out << table()->item(r, 0)->text().remove(QChar(0));
        return out;
    }
    // Offsets in table order, relative to the start address. After a move they need not rise from
    // row to row.
    QList<quint32> offsets()
    {
        QList<quint32> out;
        for (const DirectoryRecordStruct &r : fs().directoryRecords)
            out << r.offset;
        return out;
    }
    QStringList boxTexts() const
    {
        QStringList out;
        for (const auto &s : f->prompter.shown)
            out << s.text;
        return out;
    }

private slots:
    void initTestCase()
    {
        prepareProcess();
        analytics.start();
    }
    void init()
    {
        // The folder comes before the window. If it cannot be made, the check returns at once and
        // the window is not built, which is why cleanup() tests f for null.
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        f.reset(new WindowFixture);
        f->build();
        f->window->setTabVisibility(updatesdialog::TAB_COLOR_PROCESSING, true);
    }
    void cleanup()
    {
        analytics.reset();
        // Boxes that no test had planned for are collected during the test and fail it here, with
        // their texts as the message.
        if (f)
            QVERIFY2(f->prompter.unexpected.isEmpty(), qPrintable(f->prompter.unexpected.join(QLatin1Char('\n'))));
        // The window goes first, while the unit and its simulated sides still exist, because its
        // worker talks to them. The unit follows its two sides, and the folder with the watched
        // files goes last.
        f.reset();
        lut.reset();
        flash.reset();
        unit.reset();
        dir.reset();
    }

    // ---- the dialog on its own

    void dialogBrowse()
    {
        // Clears the remembered folder, so that the folder read back further down can only come
        // from the Browse in this test.
        setDoskSetting("PresetFileLocation", QVariant());
        PresetsEditDialog d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Dialog"));
        auto *browse = d.findChild<QPushButton *>(QStringLiteral("lutBrowsePushBtn"));
        auto *name = d.findChild<QLineEdit *>(QStringLiteral("PresetNameLineEdit"));
        QCOMPARE(name->maxLength(), 16);

        f->prompter.fileLists.enqueue({QStringLiteral("/luts/Film.look.cube")});
        browse->click();
        QCOMPARE(d.getFilePath(), QStringLiteral("/luts/Film.look.cube"));
        // The name ends at the first dot, not at the last: Film.look.cube gives "Film" and not
        // "Film.look".
        QCOMPARE(d.getPresetName(), QStringLiteral("Film"));
        // The filter names .m3d and .mga as patterns of their own.
        QCOMPARE(f->prompter.shown.last().title, QStringLiteral("Select one or more files to open"));
        QVERIFY(f->prompter.shown.last().text.endsWith(
            QLatin1String("LUT Files (*.dat *.3dl *.cube *.lut *.m3d *.mga);;All Files (*.*)")));
        QString folder;
        presetsRetrieveDirectory(folder);
        QCOMPARE(folder, QStringLiteral("/luts"));

        // A name the user typed stays; a cancel keeps the selection.
        QTest::keyClicks(name, QStringLiteral("X"));
        f->prompter.fileLists.enqueue({QStringLiteral("/other/Night.cube")});
        browse->click();
        QCOMPARE(d.getPresetName(), QStringLiteral("FilmX"));
        // The queue is empty now, which the prompter answers like a cancelled file dialog. The
        // file chosen before has to remain.
        browse->click();
        QCOMPARE(d.selectedFiles, QStringList{QStringLiteral("/other/Night.cube")});
        // The dialog was never run or closed, so result() still has its initial value, which
        // equals Rejected. It shows that picking a single file does not accept the dialog.
        QCOMPARE(d.result(), int(QDialog::Rejected));

        // Two files or more accept the dialog at once.
        f->prompter.fileLists.enqueue({QStringLiteral("/a/A.cube"), QStringLiteral("/a/B.cube")});
        browse->click();
        QCOMPARE(d.result(), int(QDialog::Accepted));
        d.clearFields();
        QVERIFY(d.getFilePath().isEmpty() && d.getPresetName().isEmpty());
        f->prompter.clear();
    }

    // ---- live LUT

    void liveLoad_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("17-point") << 17;
        // A 33-point file is resampled to the unit's 17-point grid, so both rows have to end in an
        // upload of the same length.
        QTest::newRow("33-point") << 33;
    }
    void liveLoad()
    {
        QFETCH(int, points);
        plug();
        const QString path = cube(QStringLiteral("live.cube"), points);
        f->prompter.fileNames.enqueue(path);
        button("loadLutBrowseBtn")->click();
        // Read right after the click, before any waiting: the text has to be set as the upload is
        // started, not when its result arrives.
        QCOMPARE(busy()->labelText(), QStringLiteral("Please wait.\nUploading 3D LUT to Vantrel device..."));
        waitForUploads(1);
        QCOMPARE(lut->received(), wordsOf(path));
        // 19652 bytes for either row. This guards the comparison above, which would also hold if
        // both sides were empty.
        QCOMPARE(lut->received().size(), 17 * 17 * 17 * 4);
        QCOMPARE(f->widget<QLineEdit>("loadLutFilenameLineEdit")->text(), path);
        // Loading a file by hand also makes it the one watched file, which the automatic upload
        // depends on.
        QCOMPARE(f->window->findChild<QFileSystemWatcher *>()->files(), QStringList{path});
        QCOMPARE(f->prompter.shown.size(), 1); // the file dialog only
    }

    void liveLoadRefusals()
    {
        plug();
        LUTWorkBuffer &buffer = *fs().lutWorkBuffer;
        // A recognisable fill and a byte count of 1000 make any change to the buffer visible: the
        // cancel has to leave both as they are, while the unreadable file has to clear them.
        std::memset(buffer.data(), 0x5A, kLutWorkBufferBytes);
        buffer.setByteCount(1000);
        auto *field = f->widget<QLineEdit>("loadLutFilenameLineEdit");
        field->setText(QStringLiteral("/earlier.cube"));

        // A cancelled dialog changes nothing.
        button("loadLutBrowseBtn")->click();
        QCOMPARE(field->text(), QStringLiteral("/earlier.cube"));
        QCOMPARE(buffer.byteCount(), 1000u);
        QCOMPARE(buffer.data()[0], quint8(0x5A));

        f->prompter.fileNames.enqueue(file(QStringLiteral("bad.cube"), QByteArray("not a LUT\n")));
        button("loadLutBrowseBtn")->click();
        QCOMPARE(f->prompter.shown.last().title, QStringLiteral("Load 3D LUT Browse Status"));
        QCOMPARE(f->prompter.shown.last().text, kCannotParse);
        // After a file that cannot be parsed the buffer holds nothing: count 0 and zeros over the
        // data part, so no remains of an earlier LUT can be sent later.
        QCOMPARE(buffer.byteCount(), 0u);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(buffer.data()), int(kLutDataBytes)),
                 QByteArray(int(kLutDataBytes), 0));
        QVERIFY(!busy()->isVisible());
        QCOMPARE(lut->pieces().size(), 0);
    }

    // A change of the watched file uploads it again when the box was ticked
    // at the last change of device information, also when the file is
    // replaced by another (as editors save), and twice in a row.
    void autoLoad_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("replace");
        QTest::newRow("written in place") << true << false;
        QTest::newRow("replaced") << true << true;
        QTest::newRow("box not ticked") << false << false;
    }
    void autoLoad()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, replace);
        plug();
        const QString path = cube(QStringLiteral("watched.cube"), 17, 1);
        f->prompter.fileNames.enqueue(path);
        button("loadLutBrowseBtn")->click();
        waitForUploads(1);
        f->widget<QCheckBox>("loadLutUploadCheckBox")->setChecked(ticked);
        // Ticking the box has no effect by itself. The window acts on it when device information
        // changes, so the test reports such a change by hand.
        f->window->deviceInfoChanged(DEVICE_INFO_FAN_MODE);

        // A second watcher on the same file, independent of the window's. It shows that the change
        // was noticed in this process even when the window is expected to do nothing.
        QFileSystemWatcher seen;
        seen.addPath(path);
        QSignalSpy changed(&seen, &QFileSystemWatcher::fileChanged);
        // Seed 1 is already loaded, so the ticked rows go through seeds 2 and 3 and every save has
        // new content. The unticked row saves only once.
        for (unsigned seed = 2; seed <= (ticked ? 3u : 2u); ++seed) {
            const QByteArray text = lutfixtures::cubeText(*lutfixtures::randomGrid(17, seed), 17);
            if (replace) {
                const QString aside = file(QStringLiteral("aside.tmp"), text);
                // rename() puts the new file over the old name in one step, so the path then
                // refers to a different file. The temporary file is in the same folder, which
                // keeps the rename within one file system.
                QCOMPARE(std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()), 0);
            } else {
                QVERIFY(lutfixtures::writeFile(path, text));
            }
            if (!ticked)
                break;
            // One save may be reported more than once: wait for its content.
            QTRY_COMPARE_WITH_TIMEOUT(lut->received(), wordsOf(path), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!busy()->isVisible(), 20000);
            QCOMPARE(busy()->labelText(),
                     QStringLiteral("Please wait.\nChange in 3D LUT file detected.\nUploading to Vantrel device..."));
            // QFileSystemWatcher drops a path whose file was removed or replaced, so it has to be
            // added again. The window has to do the same on its side, or the second round would
            // not be uploaded.
            if (replace)
                seen.addPath(path);
        }
        if (!ticked) {
            // The change reached this process; the window's watcher stays silent.
            QVERIFY(changed.count() > 0 || changed.wait(10000));
            // Gives a change still pending for the window's watcher its chance to be delivered
            // before the checks that nothing was uploaded.
            QCoreApplication::processEvents();
            QVERIFY(f->window->findChild<QFileSystemWatcher *>()->signalsBlocked());
            QCOMPARE(f->statusPage().count(kUploadDone), 1);
            // The one finished upload is the first one, made by hand.
            QCOMPARE(lut->finishedUploads(), 1);
        }
    }

    // A change reported while a transfer uses the work buffer waits for its
    // result; only the last such change is uploaded.
    void fileChangeDuringTransfer()
    {
        plug();
        readThreePresets();
        const QString first = cube(QStringLiteral("first.cube"), 17, 4);
        const QString last = cube(QStringLiteral("last.cube"), 17, 5);
        lut->clearRecords();
        // Clicked directly rather than through request(), which would wait for the result. The two
        // changes have to be reported while the read is still running.
        button("editPresetsLoadBtn")->click();
        f->window->LUTFileChanged(first);
        f->window->LUTFileChanged(last);
        // The progress dialog still belongs to the read: a change that has to wait must not
        // replace its text.
        QVERIFY(busy()->labelText().contains(QLatin1String("Reading LUTs")));
        waitForUploads(1);
        QCOMPARE(lut->finishedUploads(), 1);
        // With one finished upload and the content of the second file, the first change has been
        // superseded rather than sent as well.
        QCOMPARE(lut->received(), wordsOf(last));
        QVERIFY(f->statusPage().indexOf(QLatin1String("LUTs reading completed successfully"))
                < f->statusPage().indexOf(kUploadDone));
        f->prompter.clear();
    }

    void controls()
    {
        plug();
        // The three clicks follow each other without waiting, so the unit has to receive one code
        // per button, in the order of the clicks.
        button("loadLutOnBtn")->click();
        button("loadLutOffBtn")->click();
        button("loadLutSplitBtn")->click();
        QTRY_COMPARE_WITH_TIMEOUT(lut->switches(), (QList<quint8>{0x60, 0x61, 0x62}), 20000);
        QVERIFY(!busy()->isVisible());
    }

    void applyToVideo_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<quint32>("recordSize");
        QTest::addColumn<int>("sent");
        // Row -1 leaves the table without a current cell. A recordSize of 0 means that the record
        // keeps the size it was read with.
        QTest::newRow("no row") << -1 << 0u << 0;
        QTest::newRow("second preset") << 1 << 0u << int(kPresetBytes);
        // A record size read from a unit cannot be relied on as a length: 0xFFFFFFFF has to be cut
        // to kLutDataBytes, or the copy would run far past the preset's data.
        QTest::newRow("a size past the preset") << 2 << 0xFFFFFFFFu << int(kLutDataBytes);
    }
    void applyToVideo()
    {
        QFETCH(int, row);
        QFETCH(quint32, recordSize);
        QFETCH(int, sent);
        plug();
        readThreePresets();
        if (recordSize)
            fs().directoryRecords[row].size = recordSize;
        table()->setCurrentCell(row, 0);
        button("loadLutUploadBtn")->click();
        if (row < 0) {
            QCOMPARE(f->prompter.shown.size(), 1);
            QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Device Settings"));
            QCOMPARE(f->prompter.shown.first().text,
                     QStringLiteral("Please select a LUT from the Manage LUTs list before selecting Apply to Video"));
            QCOMPARE(lut->finishedUploads(), 0);
            f->prompter.clear();
            return;
        }
        waitForUploads(1);
        QCOMPARE(fs().lutWorkBuffer->byteCount(), quint32(sent));
        QCOMPARE(lut->received(), QByteArray(reinterpret_cast<const char *>(fs().lutPresets.at(row).data), sent));
        // The field that shows a path after a live load shows the preset's name here, as there is
        // no file behind it.
        QCOMPARE(f->widget<QLineEdit>("loadLutFilenameLineEdit")->text(), fs().lutPresets.at(row).name);
    }

    // ---- presets

    void syncWithoutUnit()
    {
        // No plug() here: the window has nothing to talk to, so the error has to come at once,
        // with no progress dialog left open.
        button("editPresetsSyncBtn")->click();
        QCOMPARE(f->prompter.shown.size(), 1);
        QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Device Color Processing Settings"));
        QCOMPARE(f->prompter.shown.first().text, QStringLiteral("Error - Cannot communicate with Vantrel device!"));
        QVERIFY(!busy()->isVisible());
        f->prompter.clear();
    }

    void addNamesAndSizes_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("size");
        QTest::newRow("Film.cube") << "Film.cube" << 17 << "Film" << "17x17x17";
        // The size text names the file's own grid and, if it differs, the grid it was resampled
        // to. The name is again cut at the first dot, so my.lut.cube becomes "my".
        QTest::newRow("my.lut.cube, resampled") << "my.lut.cube" << 33 << "my" << "33x33x33->17x17x17";
    }
    void addNamesAndSizes()
    {
        QFETCH(QString, fileName);
        QFETCH(int, points);
        QFETCH(QString, name);
        QFETCH(QString, size);
        plug();
        readThreePresets();
        const QString path = cube(fileName, points);
        add({path});
        QCOMPARE(table()->rowCount(), 4);
        QCOMPARE(table()->item(3, 0)->text(), name);
        QCOMPARE(table()->item(3, 1)->text(), QStringLiteral("3D LUT"));
        QCOMPARE(table()->item(3, 2)->text(), size);
        const Preset3DLUTStruct &preset = fs().lutPresets.last();
        // Sequence numbers count from 0, so the fourth preset has number 3, the same as its row.
        QCOMPARE(int(preset.seqNum), 3);
        QCOMPARE(preset.filePath, path);
        // Three files in steps of 19712 put the next one at 59136. The 33-point file lands there
        // too and has the same size, since it is stored after resampling.
        QCOMPARE(fs().directoryRecords.last().offset, 3 * 19712u);
        QCOMPARE(fs().directoryRecords.last().size, kPresetBytes);
        QVERIFY(f->window->hasUnsentPresetChanges());
        QVERIFY(f->statusPage().endsWith(
            QLatin1String("Lut file read correctly!\nDevice Color Processing - Adding preset.\n")));
        QVERIFY(f->prompter.shown.size() == 1); // the file dialog

        // The note shows at the next change of device information.
        f->window->deviceInfoChanged(DEVICE_INFO_FAN_MODE);
        QCOMPARE(f->widget<QLabel>("warningStatusLabel")->text(),
                 QStringLiteral("NOTE: Change will not take effect until you click 'Send to Device'"));

        // A second Add without Browse adds nothing again.
        f->prompter.clear();
        // The dialog must not remember the file of the previous Add. If it did, this Apply would
        // add the same preset a second time instead of showing the error.
        runDialog("editPresetsAddBtn",
                  [](PresetsEditDialog *d) { d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click(); });
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("Error - LUT file not selected!")});
        QCOMPARE(fs().lutPresets.size(), 4);
        f->prompter.clear();
    }

    void addStopsAtAnUnreadableFile()
    {
        plug();
        readThreePresets();
        // C breaks off the list: A and B stay added, the parse error is shown once, and D is not
        // added although it is readable. That gives 3 + 2 = 5 presets.
        const QStringList files{cube(QStringLiteral("A.cube"), 17), cube(QStringLiteral("B.cube"), 17),
                                file(QStringLiteral("C.cube"), QByteArray("not a LUT\n")),
                                cube(QStringLiteral("D.cube"), 17)};
        add(files);
        QCOMPARE(names().mid(3), (QStringList{"A", "B"}));
        QCOMPARE(fs().lutPresets.size(), 5);
        QCOMPARE(boxTexts().count(kCannotParse), 1);
        QCOMPARE(f->prompter.shown.last().title, QStringLiteral("Preset Browse Status"));
        QVERIFY(f->window->hasUnsentPresetChanges());
        f->prompter.clear();
    }

    // A micro unit holds 16 presets.
    void addLimit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("15 + 3 adds one") << 15 << 16;
        QTest::newRow("16 is the limit") << 16 << 16;
    }
    void addLimit()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        plug(kMicroRx, kMicroEnd);
        // Built straight into the window's own file system object, without a read from the unit.
        // The table does not notice that, so it is refreshed by hand on the next line.
        SimFlash::buildLuts(fs(), kMicroEnd, 0x320000, before, kPresetBytes);
        f->window->update3DLUTPresetsDisplay(fs().lutPresets);
        add({cube(QStringLiteral("X.cube"), 17), cube(QStringLiteral("Y.cube"), 17),
             cube(QStringLiteral("Z.cube"), 17)});
        QCOMPARE(fs().lutPresets.size(), after);
        if (before == after) {
            QCOMPARE(f->prompter.shown.last().title, QStringLiteral("Preset Add Status"));
            QCOMPARE(f->prompter.shown.last().text,
                     QStringLiteral("Error - Can't add more Presets.\nMax Limit Reached!"));
        } else {
            // From 15 presets only the first of the three files still fits, so the last preset is
            // X and neither Y nor Z is added.
            QCOMPARE(fs().lutPresets.last().name, QStringLiteral("X"));
        }
        f->prompter.clear();
    }

    void modifyWithBothFieldsEmpty()
    {
        plug();
        readThreePresets();
        table()->setCurrentCell(1, 0);
        runDialog("editPresetsModifyBtn", [](PresetsEditDialog *d) {
            // Modify opens with a row selected; emptying both fields means that neither a new name
            // nor a new file is given. The preset has to keep its name, size and data, yet the
            // edit still counts as an unsent change.
            d->clearFields();
            d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        });
        QCOMPARE(names(), (QStringList{"LUT 0", "LUT 1", "LUT 2"}));
        QCOMPARE(fs().directoryRecords.at(1).size, kPresetBytes);
        // Byte 5 of the second preset as it was built: 5 * 31 + 7 + 1 = 163, which is below 251,
        // so the modulo leaves it unchanged.
        QCOMPARE(fs().lutPresets.at(1).data[5], quint8((5 * 31 + 7 + 1) % 251));
        QVERIFY(f->window->hasUnsentPresetChanges());
        QVERIFY(f->prompter.shown.isEmpty());
    }

    // New data larger than the file had move behind the furthest file, or
    // are refused when they would not fit below the directory.
    void modifyWithLargerData_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<bool>("fits");
        QTest::newRow("moves behind the furthest file") << kVornaStart << true;
        // The area from the start address to the end of the flash is 0x30000 = 196608 bytes. The
        // three presets take 59136 of them, which leaves at most 137472 for the image and the
        // directory together.
        QTest::newRow("no room below the directory") << quint32(kVornaEnd - 0x30000) << false;
    }
    void modifyWithLargerData()
    {
        QFETCH(quint32, start);
        QFETCH(bool, fits);
        plug();
        readThreePresets(kVornaEnd, start);
        const quint32 currentBefore = fs().currentAddress;
        const QByteArray image = modifyWithRawImage(0);
        // Refers into the window's own list, so it is used only before the requests below, which
        // read the list anew.
        const DirectoryRecordStruct &moved = fs().directoryRecords.at(0);
        if (fits) {
            QVERIFY(f->prompter.shown.isEmpty());
            QCOMPARE(moved.offset, 3 * 19712u);
            QCOMPARE(moved.size, kLutDataBytes);
            QCOMPARE(moved.fileChecksum, calculateLUTChecksum(reinterpret_cast<const quint8 *>(image.constData()),
                                                              image.size()));
            // currentAddress is absolute while the offset is relative, hence start is added. It
            // has to lie at or behind the end of the moved file, or the next Add would write over
            // it.
            QVERIFY(fs().currentAddress >= start + moved.offset + kLutDataBytes);
            // The other two files stay where they are; the room the first one had is left unused
            // rather than closed up.
            QCOMPARE(offsets().mid(1), (QList<quint32>{19712u, 39424u}));
            QVERIFY(f->window->hasUnsentPresetChanges());
            // What is written reads back the same.
            request("editPresetsApplyBtn");
            QCOMPARE(f->prompter.shown.last().text, QStringLiteral("Successfully written LUTs."));
            request("editPresetsLoadBtn");
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(fs().lutPresets.at(0).data), int(kLutDataBytes)), image);
            // The neighbour is checked too: larger data written at the old offset would have run
            // over the second preset.
            QCOMPARE(fs().lutPresets.at(1).data[5], quint8((5 * 31 + 7 + 1) % 251));
        } else {
            QCOMPARE(f->prompter.shown.size(), 1);
            QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Preset Modify Status"));
            // A refusal has to be complete: offsets, size, next free address and the unsent mark
            // are all as before, so the user can go on with the list that was read.
            QCOMPARE(offsets(), (QList<quint32>{0u, 19712u, 39424u}));
            QCOMPARE(moved.size, kPresetBytes);
            QCOMPARE(fs().currentAddress, currentBefore);
            QVERIFY(!f->window->hasUnsentPresetChanges());
        }
        f->prompter.clear();
    }

    void deleteTheMiddle()
    {
        plug();
        readThreePresets();
        table()->setCurrentCell(1, 0);
        button("editPresetsDeleteBtn")->click();
        QCOMPARE(names(), (QStringList{"LUT 0", "LUT 2"}));
        // The third file moves down into the gap, from 39424 to 19712, and takes sequence number
        // 1. The next free address follows: two steps of 19712 behind the start.
        QCOMPARE(offsets(), (QList<quint32>{0u, 19712u}));
        QCOMPARE(int(fs().lutPresets.at(1).seqNum), 1);
        QCOMPARE(fs().currentAddress, kVornaStart + 39424);
        QVERIFY(f->window->hasUnsentPresetChanges());
    }

    // After a move the files behind the removed one may be larger than the
    // room they move into: no file may end up lying over another, and the
    // next file goes behind the furthest.
    void deleteAfterAMove()
    {
        plug();
        readThreePresets();
        // The last file is the one that grows, so it can keep its offset of 39424: nothing lies
        // behind it.
        const QByteArray image = modifyWithRawImage(2);
        table()->setCurrentCell(1, 0);
        button("editPresetsUpBtn")->click();
        // Up exchanged the first two rows together with their offsets. Table order and order in
        // the flash now differ, and row 1 is LUT 0 at offset 0, which is deleted next.
        QCOMPARE(offsets(), (QList<quint32>{19712u, 0u, 39424u}));
        table()->setCurrentCell(1, 0);
        button("editPresetsDeleteBtn")->click();
        QCOMPARE(names(), (QStringList{"LUT 1", "LUT 2"}));
        const QVector<DirectoryRecordStruct> &r = fs().directoryRecords;
        // Summed in 64 bits, as a 32-bit sum of offset and size could wrap around and hide an
        // overlap.
        const quint64 end0 = quint64(r.at(0).offset) + r.at(0).size;
        const quint64 end1 = quint64(r.at(1).offset) + r.at(1).size;
        // Either file may come first in the flash, so it is enough that one of them ends before
        // the other begins.
        QVERIFY2(end0 <= r.at(1).offset || end1 <= r.at(0).offset, "two files overlap");
        QVERIFY(fs().currentAddress >= kVornaStart + std::max(end0, end1));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(r.at(i).recordChecksum, fs().calculateRecordChecksum(fs().directoryRecords[i]));

        // Reading back what was written shows whether the files really lie apart: an overlap would
        // damage either the image or byte 5 of LUT 1, which is now in row 0.
        request("editPresetsApplyBtn");
        request("editPresetsLoadBtn");
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(fs().lutPresets.at(1).data), int(kLutDataBytes)), image);
        QCOMPARE(fs().lutPresets.at(0).data[5], quint8((5 * 31 + 7 + 1) % 251));
        f->prompter.clear();
    }

    void moves()
    {
        plug();
        readThreePresets();
        // Up on the first row and Down on the last have nowhere to go. They must not wrap around,
        // and they must not mark the list as changed.
        table()->setCurrentCell(0, 0);
        button("editPresetsUpBtn")->click();
        table()->setCurrentCell(2, 0);
        button("editPresetsDownBtn")->click();
        QCOMPARE(names(), (QStringList{"LUT 0", "LUT 1", "LUT 2"}));
        QVERIFY(!f->window->hasUnsentPresetChanges());

        button("editPresetsUpBtn")->click();
        QCOMPARE(names(), (QStringList{"LUT 0", "LUT 2", "LUT 1"}));
        // The selection follows the moved preset from row 2 to row 1, so pressing Up again would
        // move the same preset further.
        QCOMPARE(table()->currentRow(), 1);
        // A move exchanges records, not data: LUT 2 keeps offset 39424 and LUT 1 keeps 19712. Only
        // the sequence numbers and the record checksums are renewed.
        QCOMPARE(offsets(), (QList<quint32>{0u, 39424u, 19712u}));
        for (int i = 0; i < 3; ++i) {
            DirectoryRecordStruct r = fs().directoryRecords.at(i);
            QCOMPARE(int(fs().lutPresets.at(i).seqNum), i);
            QCOMPARE(r.recordChecksum, fs().calculateRecordChecksum(r));
        }
        QVERIFY(f->window->hasUnsentPresetChanges());
    }

    void sendAndReadBack()
    {
        plug();
        readThreePresets();
        add({cube(QStringLiteral("New.cube"), 33)});
        table()->setCurrentCell(0, 0);
        button("editPresetsDownBtn")->click();
        // Copies, not references: reading back fills the window's lists anew, and the comparison
        // needs the state from before the write.
        const QVector<Preset3DLUTStruct> sent = fs().lutPresets;
        const QVector<DirectoryRecordStruct> records = fs().directoryRecords;
        // Clears the file dialog that add() recorded, so the success message has to be the only
        // box after the write.
        f->prompter.clear();
        request("editPresetsApplyBtn");
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("Successfully written LUTs.")});
        // A successful write takes back both signs of unsent changes, the flag and the note on the
        // page.
        QVERIFY(!f->window->hasUnsentPresetChanges());
        QVERIFY(f->widget<QLabel>("warningStatusLabel")->text().isEmpty());

        request("editPresetsLoadBtn");
        QCOMPARE(fs().lutPresets.size(), sent.size());
        for (int i = 0; i < sent.size(); ++i) {
            const DirectoryRecordStruct &r = fs().directoryRecords.at(i);
            QCOMPARE(r.offset, records.at(i).offset);
            QCOMPARE(r.size, records.at(i).size);
            QCOMPARE(r.fileChecksum, records.at(i).fileChecksum);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(r.attributes), kRecordAttributeBytes),
                     QByteArray(reinterpret_cast<const char *>(records.at(i).attributes), kRecordAttributeBytes));
            // Compared over the record's own size; bytes of the data array behind it are not part
            // of the stored file.
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(fs().lutPresets.at(i).data), int(r.size)),
                     QByteArray(reinterpret_cast<const char *>(sent.at(i).data), int(r.size)));
        }
        f->prompter.clear();
    }

    void sendWithoutPresets()
    {
        plug();
        button("editPresetsApplyBtn")->click();
        QCOMPARE(boxTexts(), QStringList{QStringLiteral("Error - No Presets were added!")});
        QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Device Color Processing Settings"));
        // The error has to come before anything reaches the unit: not a single flash operation may
        // be recorded.
        QVERIFY(flash->operations().isEmpty());
        f->prompter.clear();
    }

    // Only Yes writes the default LUTs; the layout is that of the flash the
    // worker writes to (8 MiB on a micro unit below controller 2.26.1).
    void reset_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("model");
        QTest::addColumn<quint32>("flashEnd");
        QTest::addColumn<QByteArray>("controller");
        const QByteArray current("\x02\x22\x01", 3);
        QTest::newRow("Yes") << int(QMessageBox::Yes) << kVornaRx << kVornaEnd << current;
        QTest::newRow("No") << int(QMessageBox::No) << kVornaRx << kVornaEnd << current;
        // Closing the question without a button counts as NoButton and must be treated like No.
        QTest::newRow("closed") << int(QMessageBox::NoButton) << kVornaRx << kVornaEnd << current;
        QTest::newRow("micro unit, 16 MiB") << int(QMessageBox::Yes) << kMicroRx << kMicroEnd << current;
        QTest::newRow("micro unit below 2.26.1, 8 MiB")
            << int(QMessageBox::Yes) << kMicroRx << kSmallEnd << QByteArray("\x02\x14\x00", 3);
    }
    void reset()
    {
        QFETCH(int, answer);
        QFETCH(int, model);
        QFETCH(quint32, flashEnd);
        QFETCH(QByteArray, controller);
        plug(model, flashEnd, controller);
        // The start address depends on the model and not on the size: a micro unit uses 0x320000
        // with 8 MiB and with 16 MiB alike.
        const quint32 start = model == kMicroRx ? 0x320000 : kVornaStart;
        readThreePresets(flashEnd, start);
        // Forgets the operations of the read above, so the checks below see only what the reset
        // itself does.
        flash->clearRecords();
        f->prompter.answers.enqueue(QMessageBox::StandardButton(answer));
        if (answer == QMessageBox::Yes) {
            // The answer is queued before the button is pressed, because the question is asked
            // from within the click.
            request("editPresetsResetBtn");
            QCOMPARE(f->prompter.shown.last().text, QStringLiteral("Successfully written LUTs."));
            QCOMPARE(fs().flashSize, flashEnd);
            QCOMPARE(fs().startAddress, start);
            // The first byte of the last 256 bytes of the flash, for example address 0x7FFF00 with
            // 8 MiB. If the layout were made for another flash size, this byte would be written
            // elsewhere.
            QCOMPARE(quint8(flash->read(flashEnd - 256, 1).at(0)), quint8(0xAA));
            QCOMPARE(flash->writeRanges().size(), 1);
            // The reset is one continuous write, and its end may touch the end of the flash but
            // not pass it.
            QVERIFY(flash->writeRanges().first().second <= flashEnd);
            QVERIFY(flash->slips().isEmpty());
        } else {
            button("editPresetsResetBtn")->click();
            QVERIFY(flash->operations().isEmpty());
            QCOMPARE(fs().lutPresets.size(), 3);
            QVERIFY(!busy()->isVisible());
        }
        // The question has to be the first box; after Yes the result message follows it, so last()
        // would be the wrong one to look at.
        QCOMPARE(f->prompter.shown.first().kind, Prompter::Kind::Question);
        QCOMPARE(f->prompter.shown.first().title, QStringLiteral("Color Proccessing Status"));
        QCOMPARE(f->prompter.shown.first().text,
                 QStringLiteral("This will erase any previously loaded LUTs.\nContinue?"));
        f->prompter.clear();
    }

    // With consent, each edit and the live load send their event, an edit
    // with the content type as its label.
    void analyticsEvents()
    {
        // Consent is given before the window is built, so the window starts with it. The old
        // window is destroyed on its own first: f.reset(new WindowFixture) alone would construct
        // the second one while the first still exists.
        setDoskSetting("EnableAnalytics", true);
        f.reset();
        f.reset(new WindowFixture);
        f->build();
        plug();
        readThreePresets();
        // Picks the events with the given action and keeps those of the page's category. Spaces
        // are written as %20 because the bodies are matched in their encoded form.
        const auto hits = [this](const QByteArray &action) {
            QList<QByteArray> bodies;
            for (const QByteArray &body : analytics.hits("ea=" + action))
                if (body.contains("ec=Color%20Management"))
                    bodies.append(body);
            return bodies;
        };

        f->prompter.fileNames.enqueue(cube(QStringLiteral("live.cube"), 17));
        button("loadLutBrowseBtn")->click();
        waitForUploads(1);
        add({cube(QStringLiteral("Film.cube"), 17)});
        table()->setCurrentCell(0, 0);
        runDialog("editPresetsModifyBtn", [](PresetsEditDialog *d) {
            // Only the name changes here, without a new file, and that too has to send an edit
            // event.
            d->setPresetName(QStringLiteral("Renamed"));
            d->findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
        });
        button("editPresetsDeleteBtn")->click();
        // Events are sent on their own time after the click, so each is waited for. An exact count
        // of 1 also catches one that was sent twice by then.
        QTRY_COMPARE_WITH_TIMEOUT(hits("Delete%20Preset").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hits("Load%20Live%20Lut").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hits("Add%20Preset").size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(hits("Edit%20Preset").size(), 1, 20000);
        for (const char *action : {"Add%20Preset", "Edit%20Preset", "Delete%20Preset"})
            QVERIFY2(hits(action).first().contains("el=3D%20LUT"), hits(action).first().constData());
        f->prompter.clear();
    }

    // ---- page states after each result

    void pageStates_data()
    {
        QTest::addColumn<int>("damage"); // -1 none, -2 erased unit
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("applyToVideo");
        const QStringList editing{"editPresetsLoadBtn", "editPresetsApplyBtn", "loadLutUploadBtn",
                                  "editPresetsAddBtn", "editPresetsModifyBtn", "editPresetsDeleteBtn",
                                  "editPresetsUpBtn", "editPresetsDownBtn", "editPresetsResetBtn"};
        QTest::newRow("read") << -1 << editing << true;
        // After formatting, the editing buttons are shown but there is no preset to send, so Apply
        // to Video is visible yet disabled. That is why its enabled state has a column of its own.
        QTest::newRow("file system unusable: formatted") << -2 << editing << false;
        QTest::newRow("partition table corrupt") << int(SimFlash::Damage::TableSumWrong)
                                                 << QStringList{"editPresetsSyncBtn"} << false;
        QTest::newRow("record corrupt") << int(SimFlash::Damage::RecordSumWrong)
                                        << QStringList{"editPresetsResetBtn"} << false;
    }
    void pageStates()
    {
        QFETCH(int, damage);
        QFETCH(QStringList, shown);
        QFETCH(bool, applyToVideo);
        const QStringList all{"editPresetsSyncBtn", "editPresetsLoadBtn", "editPresetsApplyBtn",
                              "loadLutUploadBtn", "editPresetsAddBtn", "editPresetsModifyBtn",
                              "editPresetsDeleteBtn", "editPresetsUpBtn", "editPresetsDownBtn",
                              "editPresetsResetBtn", "loadLutOnBtn", "loadLutOffBtn", "loadLutSplitBtn"};
        // isHidden() tells whether the widget itself was hidden; isVisible() would also depend on
        // its parents and on the page being on screen. The names come out in the order of the list
        // above.
        const auto visible = [&] {
            QStringList out;
            for (const QString &name : all)
                if (!button(name.toLatin1().constData())->isHidden())
                    out << name;
            return out;
        };
        plug();
        f->window->resetPresetsDisplay();
        QCOMPARE(visible(), (QStringList{"editPresetsSyncBtn", "loadLutOnBtn", "loadLutOffBtn", "loadLutSplitBtn"}));
        QCOMPARE(table()->rowCount(), 0);

        // With -2 nothing is placed in the flash, so the read finds no file system. In the other
        // rows the damage is done to an image that was complete when placed.
        if (damage != -2) {
            flashfilesystem built;
            SimFlash::buildLuts(built, kVornaEnd, kVornaStart, 2, kPresetBytes);
            flash->place(built);
            if (damage >= 0)
                flash->damage(SimFlash::Damage(damage));
        }
        // request() would also be content with new status text. Here the wait ends only when a box
        // has appeared and the progress dialog is gone, as the buttons are set according to that
        // result.
        button("editPresetsLoadBtn")->click();
        if (damage == -2)
            QTRY_COMPARE_WITH_TIMEOUT(f->prompter.shown.size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy()->isVisible() && !f->prompter.shown.isEmpty(), 20000);
        QStringList expected = shown;
        // The three live-LUT buttons do not depend on the presets, so they are expected in every
        // row and left out of the table. Both lists are then sorted, since only the set of buttons
        // matters.
        expected << "loadLutOnBtn" << "loadLutOffBtn" << "loadLutSplitBtn";
        QStringList got = visible();
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        QCOMPARE(got, expected);
        QCOMPARE(button("loadLutUploadBtn")->isEnabled(), applyToVideo);
        f->prompter.clear();
    }
};

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TstWindowLutPresets)
#include "tst_window_lutpresets.moc"
