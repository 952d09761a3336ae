#pragma once

// Answers the next modal dialog of a class from inside its exec(). A short
// timer polls QApplication::activeModalWidget() while the dialog's own event
// loop runs; once a dialog of the class is up, the test's action gets it (to
// set it and press a button) and the watch ends.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

class ModalDialogWatch
{
public:
    // Polling period while waiting; short so a test is never slowed.
    static constexpr int kPollMs = 5;
    static constexpr int kDefaultTimeoutMs = 60000;

    // Runs act once with the next modal dialog of class T. The watch lives as
    // long as the returned pointer; it gives up after timeoutMs.
    template <typename T>
    static std::shared_ptr<ModalDialogWatch> next(std::function<void(T *)> act, int timeoutMs = kDefaultTimeoutMs)
    {
        std::shared_ptr<ModalDialogWatch> watch(new ModalDialogWatch);
        ModalDialogWatch *w = watch.get();
        w->m_elapsed.start();
        QObject::connect(&w->m_timer, &QTimer::timeout, [w, act, timeoutMs]() {
            T *dialog = qobject_cast<T *>(QApplication::activeModalWidget());
            if (dialog && dialog->isVisible()) {
                w->m_timer.stop();
                w->m_handled = true;
                act(dialog);
            } else if (w->m_elapsed.hasExpired(timeoutMs)) {
                w->m_timer.stop();
                w->m_timedOut = true;
            }
        });
        w->m_timer.start(kPollMs);
        return watch;
    }

    // True once the action ran.
    bool handled() const { return m_handled; }
    bool timedOut() const { return m_timedOut; }

private:
    ModalDialogWatch() = default;

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_handled = false;
    bool m_timedOut = false;
};

// Clicks the push button of dialog that reads text; false when it has none.
inline bool pressDialogButton(QDialog *dialog, const QString &text)
{
    const auto buttons = dialog->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        if (button->text() == text && button->window() == dialog) {
            button->click();
            return true;
        }
    }
    return false;
}
