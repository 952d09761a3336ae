// The real window on its form: its handlers bind by name to the form's
// widgets, and only slots whose widget the form does not have stay
// unconnected. Runs against the simulated bus, so no unit and no network.

#include "formspec.h"
#include "sim/simulatedbus.h"
#include "support/recordingprompter.h"

#include "catalogue/cdosk.h"
#include "device/usbtransport.h"
#include "ui/updatesdialog.h"

#include <QMetaMethod>
#include <QSettings>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

using namespace formspec;

namespace {

QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QLatin1String("connectSlotsByName"))) {
        g_warnings << message;
        return;
    }
    if (g_previous)
        g_previous(type, context, message);
}

// The window's own widgets, not those of its child dialogs (which reuse
// some of the form's names).
QList<QObject *> formObjects(QWidget *window, const QString &name)
{
    QList<QObject *> out;
    for (QWidget *w : window->findChildren<QWidget *>(name))
        if (w->window() == window)
            out << w;
    return out;
}

// "on_<object>_<signal>(...)" -> object.
QString objectOfSlot(const QString &slot)
{
    const QString name = slot.left(slot.indexOf(QLatin1Char('(')));
    return name.mid(3, name.lastIndexOf(QLatin1Char('_')) - 3);
}

} // namespace

class TstWindowForm : public QObject
{
    Q_OBJECT

    SimulatedBus m_bus;
    RecordingPrompter m_prompter;
    std::unique_ptr<updatesdialog> m_window;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QSettings settings(QStringLiteral("Vantrel"), QStringLiteral("DoskManager"));
        settings.beginGroup(QStringLiteral("Settings"));
        // No consent dialog, no analytics, and a catalogue request that fails at once.
        settings.setValue(QStringLiteral("EnableAnalytics"), QStringLiteral("0"));
        settings.setValue(QString::fromLatin1(CDosk::kUpdateServerHostKey), QStringLiteral("127.0.0.1:9"));
        settings.sync();
        m_dosk.updateServerAddresses();
        UsbTransport::setInstance(&m_bus);
        Prompter::setInstance(&m_prompter);

        g_warnings.clear();
        g_previous = qInstallMessageHandler(capture);
        m_window.reset(new updatesdialog);
        qInstallMessageHandler(g_previous);
    }

    void cleanupTestCase()
    {
        m_window.reset();
        Prompter::setInstance(nullptr);
        UsbTransport::setInstance(nullptr);
    }

    void windowIsTheFormsDialog()
    {
        QVERIFY(qobject_cast<QDialog *>(m_window.get()));
        QCOMPARE(m_window->objectName(), QStringLiteral("updatesdialog"));
        for (const Widget &w : widgets())
            QVERIFY2(formObjects(m_window.get(), w.name).size() == 1, w.name);
        QCOMPARE(m_window->minimumSize(), QSize(650, 609));
        QCOMPARE(m_window->maximumSize(), QSize(650, 609));
    }

    // Every "No matching signal" names a slot whose widget the form lacks.
    void onlySlotsWithoutWidgetStayUnconnected()
    {
        QStringList wrong;
        for (const QString &w : g_warnings) {
            const int at = w.indexOf(QLatin1String("on_"));
            const QString slot = at < 0 ? w : w.mid(at);
            const QString object = objectOfSlot(slot);
            if (at < 0 || object == QLatin1String("updatesdialog")
                || !formObjects(m_window.get(), object).isEmpty())
                wrong << w;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
        for (const QString &w : g_warnings)
            qInfo("left unconnected: %s", qPrintable(w));
    }

    // The window has a handler for every one the form's design names.
    void everyHandlerOfTheFormExists()
    {
        QSet<QString> names;
        const QMetaObject *mo = m_window->metaObject();
        for (int i = mo->methodOffset(); i < mo->methodCount(); ++i)
            if (mo->method(i).methodType() == QMetaMethod::Slot)
                names.insert(QString::fromLatin1(mo->method(i).name()));
        QStringList missing;
        for (const Handler &h : handlers()) {
            const QString signal = QString::fromLatin1(h.signal);
            const QString slot =
                QStringLiteral("on_%1_%2").arg(h.object, signal.left(signal.indexOf(QLatin1Char('('))));
            if (!names.contains(slot))
                missing << slot;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("window has no handler for: ") + missing.join(", ")));
    }

    // The window registered the resource collection and filled the About page from it.
    void resourcesReachTheWindow()
    {
        auto *licence = m_window->findChild<QTextBrowser *>(QStringLiteral("licenseTextBrowser"));
        QVERIFY(licence);
        QVERIFY(licence->toPlainText().contains(QLatin1String("Tavrin Manager")));
        auto *version = m_window->findChild<QLabel *>(QStringLiteral("aboutVersionLabel"));
        QVERIFY(version);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+$")).match(version->text()).hasMatch());
    }
};

QTEST_MAIN(TstWindowForm)
#include "tst_window_form.moc"
