/*
 * Gives a test a window, a simulated unit and a folder for package files, and drives the load
 * buttons as a user would. Package state lives in the global m_dosk and outlives a fixture, so
 * forgetPackage belongs before each new one. The window must be built before plugUnit, which waits
 * for its rows to fill. The path from writePackage goes to loadFile, which answers the file dialog
 * and removes its record, leaving in the prompter what the load itself showed, for shownTexts to
 * list.
 */
#pragma once

// Shared pieces of the upgrade tests: the window fixture with a Tavrin Micro
// TX plugged in, package files on disk, and the Upgrade page's widgets.

#include "window/windowfixture.h"

#include "support/packagebuilder.h"

#include <QCheckBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace upgradetest {

using namespace windowtest;

inline QString cachePath()
{
    return googleAnalytics::supportFolder() + QStringLiteral("/tavrin-4k_fw/Tavrin-4k_fw.bin");
}

// A file that can't be opened reads as empty, the same as an empty file.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void forgetPackage()
{
    m_dosk.updateStringsForFirmwareFileNotLoaded();
    m_dosk.packageFiles.clear();
    m_dosk.supportedModels.clear();
    // The list holds pointers so that the assignment resets the members of m_dosk and not copies.
    // A component missing from it would carry over into the next test.
    for (ComponentVersions *c : {&m_dosk.fx3, &m_dosk.fpga, &m_dosk.xmega, &m_dosk.radioApp, &m_dosk.radioMac,
                                 &m_dosk.radioDual, &m_dosk.radioStorage, &m_dosk.radioAppUpgradeStorage,
                                 &m_dosk.ble})
        *c = ComponentVersions();
}

struct UpgradeFixture : WindowFixture
{
    std::shared_ptr<SimulatedUnit> unit;
    // The folder is deleted with the fixture, so package paths are valid for one test.
    QTemporaryDir files;

    // The standard unit (windowfixture.h), read by the window.
    void plugUnit(quint32 number = 42, int model = 2541, const QByteArray &controller = QByteArray("\x02\x22\x01", 3))
    {
        unit = standardUnit(number, model, controller);
        bus.addUnit(unit);
        QTRY_COMPARE_WITH_TIMEOUT(window->firmwareRow(updatesdialog::FW_ROW_BLE).currentItem->text(),
                                  QStringLiteral("1.5"), 10000);
    }

    // A second call with the same name replaces the earlier file; pass different names to keep
    // both.
    QString writePackage(const QByteArray &bytes, const QString &name = QStringLiteral("package.bin"))
    {
        const QString path = files.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }

    // Picks path in the file dialog of the advanced page's load button.
    void loadFile(const QString &path, const char *button = "updateFromFileBtn")
    {
        // The index the file dialog's record will get: with two boxes already shown, it is entry
        // 2.
        const int before = prompter.shown.size();
        // Queued before the click, as the dialog asks for its answer during it.
        prompter.fileNames.enqueue(path);
        widget<QPushButton>(button)->click();
        // The file dialog comes first; what follows is the load's own.
        QVERIFY(prompter.shown.size() > before);
        QCOMPARE(prompter.shown[before].title, QStringLiteral("Open File"));
        prompter.shown.removeAt(before);
    }

    void loadStandardPackage()
    {
        loadFile(writePackage(PackageBuilder::standard(QStringLiteral("lumvirs5"), QStringLiteral("2541,2542")).build()));
        QTRY_COMPARE(widget<QLabel>("fwVerLabel")->text(), QStringLiteral("2.0.0"));
        prompter.clear();
    }

    QCheckBox *box(int row) const { return window->firmwareRow(row).checkBox; }
    QProgressBar *bar(int row) const { return window->firmwareRow(row).progressBar; }
    QString newVersion(int row) const { return window->firmwareRow(row).newItem->text(); }

    QStringList shownTexts() const
    {
        QStringList out;
        for (const auto &s : prompter.shown)
            out << s.title + QStringLiteral(" / ") + s.text;
        return out;
    }
};

} // namespace upgradetest
