// Times constructing and showing the main window offscreen against a window
// of the same form (the uic class alone, no logic, no style sheets) and
// prints the ratio. The window's own work at start-up (look, tables, worker,
// version check) should add little to what the form itself costs.

#include "ui/updatesdialog.h"
#include "ui_bareform.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

// The form's pictures are resources of the static ui library.
static void initWindowResources()
{
    Q_INIT_RESOURCE(tavrin);
}

namespace {

constexpr int kRuns = 7;

// Shows w and lets it paint once, as the user first sees it.
void showAndPaint(QWidget &w)
{
    w.show();
    while (!w.windowHandle() || !w.windowHandle()->isExposed())
        QApplication::processEvents();
    w.repaint();
    QApplication::processEvents();
}

double bareFormMs()
{
    QElapsedTimer t;
    t.start();
    QDialog dialog;
    Ui::bareform form;
    form.setupUi(&dialog);
    showAndPaint(dialog);
    return t.nsecsElapsed() / 1e6;
}

double mainWindowMs()
{
    QElapsedTimer t;
    t.start();
    double ms = 0;
    {
        updatesdialog window;
        showAndPaint(window);
        ms = t.nsecsElapsed() / 1e6;
    }
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}


// One measurement in a process of its own, so that each window meets the
// toolkit as a freshly started application does: "--bare" or "--window".
int measureOnce(int argc, char **argv, bool bare)
{
    // Settings and caches in a folder of our own: no network (hosts on a
    // port of this machine that refuses), analytics off, no consent dialog.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + QStringLiteral("/.local/share")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + QStringLiteral("/.cache")));
    QApplication app(argc, argv);
    {
        QSettings s(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
        s.beginGroup(QStringLiteral("Settings"));
        s.setValue(QStringLiteral("UpdateServerHost"), QStringLiteral("127.0.0.1:9"));
        s.setValue(QStringLiteral("AnalyticsHost"), QStringLiteral("127.0.0.1:9"));
        s.setValue(QStringLiteral("EnableAnalytics"), QStringLiteral("0"));
    }
    initWindowResources();
    // The toolkit's first-use costs (platform plugin, fonts) are paid by a
    // small window first, so that neither side carries them alone.
    {
        QDialog warm;
        QLabel label(QStringLiteral("warm-up"), &warm);
        showAndPaint(warm);
    }
    const double ms = bare ? bareFormMs() : mainWindowMs();
    std::printf("%.3f\n", ms);
    return 0;
}

double runChild(const QString &self, const char *what)
{
    QProcess child;
    child.start(self, {QString::fromLatin1(what)});
    child.waitForFinished(-1);
    bool ok = false;
    const double ms = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? ms : -1.0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && (qstrcmp(argv[1], "--bare") == 0 || qstrcmp(argv[1], "--window") == 0))
        return measureOnce(argc, argv, qstrcmp(argv[1], "--bare") == 0);

    QCoreApplication app(argc, argv);
    const QString self = QCoreApplication::applicationFilePath();
    // Interleaved, so that a change in the machine's load meets both sides.
    std::vector<double> bare;
    std::vector<double> startup;
    for (int i = 0; i < kRuns; ++i) {
        bare.push_back(runChild(self, "--bare"));
        startup.push_back(runChild(self, "--window"));
    }
    if (*std::min_element(bare.begin(), bare.end()) < 0 || *std::min_element(startup.begin(), startup.end()) < 0) {
        std::fprintf(stderr, "a measurement failed\n");
        return 1;
    }
    const double b = median(bare);
    const double s = median(startup);
    std::printf("bare form (median of %d fresh starts): %.1f ms\n", kRuns, b);
    std::printf("startup (median of %d fresh starts): %.1f ms\n", kRuns, s);
    std::printf("startup / bare form: %.2f x\n", s / b);
    return 0;
}
