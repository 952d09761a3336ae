#pragma once

#include "ui/prompter.h"

#include <QList>
#include <QQueue>
#include <QString>

// Records every box and dialog and answers from a script. An unscripted
// question is a test failure (recorded in unexpected()), answered No.
class RecordingPrompter : public Prompter
{
public:
    struct Shown {
        Kind kind;
        QString title;
        QString text;
    };

    RecordingPrompter();
    ~RecordingPrompter() override;

    QMessageBox::StandardButton message(QWidget *parent, Kind kind, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    // Answered from fileLists; none left is a Cancel.
    QStringList openFileNames(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) override;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                         const QString &filter) override;
    QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir) override;
    // Recorded as label and pre-filled text; a null text in the script (or
    // none left) is a Cancel.
    bool textInput(QWidget *parent, const QString &title, const QString &label, QString *text) override;

    // Scripted answers, taken in order.
    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QString> fileNames;
    QQueue<QString> texts;
    QQueue<QStringList> fileLists;

    QList<Shown> shown;
    QStringList unexpected;

    void clear()
    {
        shown.clear();
        unexpected.clear();
    }
};
