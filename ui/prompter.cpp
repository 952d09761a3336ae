/*
 * Puts up the real dialogs of the program and decides which Prompter answers a call. Callers go
 * through instance(), which returns the object set with setInstance() or, when that is null, one
 * shared DialogPrompter. Its methods hand the work to Qt's modal dialogs and return once the user
 * has answered. The only state shared between calls is the installed pointer.
 */
#include "ui/prompter.h"

#include <QFileDialog>
#include <QInputDialog>

#include <atomic>

namespace {
// Not owned: nothing here deletes the installed object, so whoever installs it must keep it alive
// until it is replaced or set to null.
std::atomic<Prompter *> g_prompter{nullptr};
}

Prompter &Prompter::instance()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid even if another prompter is installed later.
    static DialogPrompter dialogs;
    Prompter *p = g_prompter.load(std::memory_order_acquire);
    return p ? *p : dialogs;
}

void Prompter::setInstance(Prompter *prompter)
{
    // The release pairs with the acquire in instance(): a thread that sees the new pointer also
    // sees the object fully built. Null brings the real dialogs back.
    g_prompter.store(prompter, std::memory_order_release);
}

QMessageBox::StandardButton DialogPrompter::message(QWidget *parent, Kind kind, const QString &title,
                                                    const QString &text, QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton defaultButton)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    switch (kind) {
    case Kind::Information: icon = QMessageBox::Information; break;
    case Kind::Warning: icon = QMessageBox::Warning; break;
    case Kind::Critical: icon = QMessageBox::Critical; break;
    case Kind::Question: icon = QMessageBox::Question; break;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the choice of the default button to Qt.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // Escape or the close button must never mean Yes.
    if (buttons & QMessageBox::No)
        box.setEscapeButton(QMessageBox::No);
    else if (buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    const int r = box.exec();
    // No button is recorded when the box ends other than by a button, for instance when code
    // closes it. A Yes/No box then answers No; without a No button the result of exec() is passed
    // on.
    if (box.clickedButton() == nullptr)
        return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::StandardButton(r);
    return box.standardButton(box.clickedButton());
}

QString DialogPrompter::openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList DialogPrompter::openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                          const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString DialogPrompter::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                     const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DialogPrompter::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

bool DialogPrompter::textInput(QWidget *parent, const QString &title, const QString &label, QString *text)
{
    bool ok = false;
    // text is read here to fill the entry, so it must not be null.
    const QString entered = QInputDialog::getText(parent, title, label, QLineEdit::Normal, *text, &ok,
                                                  Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // getText() returns an empty string on Cancel; copying it regardless would wipe the caller's
    // text.
    if (ok)
        *text = entered;
    return ok;
}
