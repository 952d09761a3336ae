// Renders the main form alone offscreen to PNG files, one per tab and
// stacked page, with the look the window gives the application, so anyone
// can look at it without a display: scripts/screenshot.sh runs it.

#include "shot.h"
#include "ui_updatesdialog.h"

#include <QDialog>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(dir));
        return 1;
    }
    bool ok = true;

    shot::applyWindowLook();
    QDialog dialog;
    Ui_updatesdialog ui;
    ui.setupUi(&dialog);
    dialog.show();
    ok &= shot::save(&dialog, dir + QStringLiteral("/form.png"));
    ok &= shot::renderPages(&dialog, ui.doskOptionsTabs, dir, QStringLiteral("form"), true);
    return ok ? 0 : 1;
}
