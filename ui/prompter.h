#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

// Every message box, question and file dialog of the window and its dialogs
// goes through this, so tests script the answers and record what was shown.
class Prompter
{
public:
    enum class Kind { Information, Warning, Critical, Question };

    virtual ~Prompter() = default;

    // A modal box; returns the button pressed. Closing or Escape gives the
    // box's escape answer, which callers treat as No / Cancel.
    virtual QMessageBox::StandardButton message(QWidget *parent, Kind kind, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton) = 0;

    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    // Several existing files at once; empty when cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter) = 0;
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) = 0;
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) = 0;
    // A one-line text entry pre-filled with *text; true and *text set on OK,
    // false and *text untouched on Cancel.
    virtual bool textInput(QWidget *parent, const QString &title, const QString &label, QString *text) = 0;

    // Convenience forms.
    void information(QWidget *parent, const QString &title, const QString &text)
    {
        message(parent, Kind::Information, title, text);
    }
    void warning(QWidget *parent, const QString &title, const QString &text)
    {
        message(parent, Kind::Warning, title, text);
    }
    void critical(QWidget *parent, const QString &title, const QString &text)
    {
        message(parent, Kind::Critical, title, text);
    }
    // True only for an explicit Yes.
    bool askYesNo(QWidget *parent, const QString &title, const QString &text,
                  QMessageBox::StandardButton defaultButton = QMessageBox::No)
    {
        return message(parent, Kind::Question, title, text, QMessageBox::Yes | QMessageBox::No, defaultButton)
               == QMessageBox::Yes;
    }

    // The process-wide prompter; real dialogs unless a test installs another.
    static Prompter &instance();
    static void setInstance(Prompter *prompter);
};

// The real dialogs.
class DialogPrompter : public Prompter
{
public:
    QMessageBox::StandardButton message(QWidget *parent, Kind kind, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    bool textInput(QWidget *parent, const QString &title, const QString &label, QString *text) override;
};
