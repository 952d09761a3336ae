/*
 * Replaces the application's prompts while it is alive: each override first logs what would have
 * been shown, then returns the next scripted reply or a fallback. The constructor installs the
 * object as the Prompter instance and the destructor sets that to null, not to a previous one, so
 * keep one alive at a time.
 */
#include "recordingprompter.h"

RecordingPrompter::RecordingPrompter()
{
    Prompter::setInstance(this);
}

RecordingPrompter::~RecordingPrompter()
{
    Prompter::setInstance(nullptr);
}

QMessageBox::StandardButton RecordingPrompter::message(QWidget *, Kind kind, const QString &title,
                                                       const QString &text, QMessageBox::StandardButtons buttons,
                                                       QMessageBox::StandardButton)
{
    shown.append({kind, title, text});
    // A scripted answer is returned as it is, without checking that the box offers that button.
    if (!answers.isEmpty())
        return answers.dequeue();
    // A box that offers No counts as a question whatever its kind; others are acknowledged with
    // Ok.
    if (kind == Kind::Question || (buttons & QMessageBox::No)) {
        unexpected.append(title + QStringLiteral(": ") + text);
        return QMessageBox::No;
    }
    return QMessageBox::Ok;
}

QString RecordingPrompter::openFileName(QWidget *, const QString &caption, const QString &, const QString &)
{
    shown.append({Kind::Information, caption, QStringLiteral("<open file>")});
    // This queue also serves saveFileName() and existingDirectory(), so script names in the order
    // the dialogs appear. Running out means Cancel and is not logged as unexpected.
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QStringList RecordingPrompter::openFileNames(QWidget *, const QString &caption, const QString &,
                                             const QString &filter)
{
    shown.append({Kind::Information, caption, QStringLiteral("<open files> ") + filter});
    return fileLists.isEmpty() ? QStringList() : fileLists.dequeue();
}

QString RecordingPrompter::saveFileName(QWidget *, const QString &caption, const QString &, const QString &)
{
    shown.append({Kind::Information, caption, QStringLiteral("<save file>")});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

QString RecordingPrompter::existingDirectory(QWidget *, const QString &caption, const QString &)
{
    shown.append({Kind::Information, caption, QStringLiteral("<directory>")});
    return fileNames.isEmpty() ? QString() : fileNames.dequeue();
}

bool RecordingPrompter::textInput(QWidget *, const QString &title, const QString &label, QString *text)
{
    // Logged before the assignment below overwrites the pre-filled text.
    shown.append({Kind::Information, title, label + QStringLiteral(" <text> ") + *text});
    const QString answer = texts.isEmpty() ? QString() : texts.dequeue();
    // An empty but non-null string is accepted as input; on Cancel *text stays unchanged.
    if (answer.isNull())
        return false;
    *text = answer;
    return true;
}
