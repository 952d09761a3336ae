#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

// The radio storage script: keyword lines that restore the radio's storage
// defaults, restart it, save cells and write them back, write given bytes to
// cells, and (in the application upgrade's script) run the upload.
struct RadioScriptLine
{
    enum Action { Ignored, Restore, Restart, Read, WriteBack, UpgradeApp, Write };
    Action action = Ignored;
    // Write: the cell.
    quint16 key = 0;
    // Read and WriteBack: the listed cells.
    QVector<quint16> keys;
    // Write: the bytes.
    QByteArray bytes;
};

// Every line of script in file order, ignored lines included (an empty
// script is one empty line). Without withUpgradeApp, "upgradeapp" is no
// keyword and its line is ignored.
QVector<RadioScriptLine> parseRadioScript(const QString &script, bool withUpgradeApp);

// The storage cells saved by "storageread" for one script run; a key read
// again replaces its bytes.
using RadioSavedCells = QHash<quint16, QByteArray>;
