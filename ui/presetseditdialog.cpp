/*
 * Collects the file and name of a LUT preset in two line edits. Browse starts in the folder
 * remembered in the settings, stores the new one, and fills in the path and, unless the user has
 * typed a name, a name taken from the file. One file leaves the dialog open for changes; two or
 * more accept it at once.
 */
#include "ui/presetseditdialog.h"
#include "ui_presetseditdialog.h"

#include "catalogue/cdosk.h"
#include "ui/prompter.h"

#include <QFileInfo>
#include <QSettings>

const char kLutFileFilter[] = "LUT Files (*.dat *.3dl *.cube *.lut *.m3d *.mga);;All Files (*.*)";

namespace {

const char kPresetFolderKey[] = "PresetFileLocation";

QString baseName(const QString &path)
{
    // Cuts at the first dot, not the last: "film.v2.cube" gives "film".
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

} // namespace

PresetsEditDialog::PresetsEditDialog(QWidget *parent) : QDialog(parent), ui(new Ui::PresetsEditDialog)
{
    ui->setupUi(this);
    // textEdited is sent for the user's typing but not for setText, so names filled in by code
    // leave the flag alone.
    connect(ui->PresetNameLineEdit, &QLineEdit::textEdited, this, [this] { nameEditedByUser = true; });
}

PresetsEditDialog::~PresetsEditDialog()
{
    delete ui;
}

QString PresetsEditDialog::getFilePath()
{
    return ui->LUTFilenameLineEdit->text();
}

void PresetsEditDialog::setFilePath(QString path)
{
    ui->LUTFilenameLineEdit->setText(path);
}

QString PresetsEditDialog::getPresetName()
{
    return ui->PresetNameLineEdit->text();
}

void PresetsEditDialog::setPresetName(QString name)
{
    ui->PresetNameLineEdit->setText(name);
    nameEditedByUser = false;
}

void PresetsEditDialog::clearFields()
{
    ui->LUTFilenameLineEdit->clear();
    ui->PresetNameLineEdit->clear();
    nameEditedByUser = false;
}

void PresetsEditDialog::on_lutBrowsePushBtn_clicked()
{
    QString folder;
    presetsRetrieveDirectory(folder);
    const QStringList chosen = Prompter::instance().openFileNames(this, tr("Select one or more files to open"),
                                                                 folder, QString::fromLatin1(kLutFileFilter));
    if (!chosen.isEmpty())
        selectedFiles = chosen;
    if (selectedFiles.isEmpty())
        return;
    const QString first = selectedFiles.first();
    QString chosenFolder = QFileInfo(first).absolutePath();
    presetsSaveDirectory(chosenFolder);
    ui->LUTFilenameLineEdit->setText(first);
    // A typed name survives a later Browse; one that came from a file or from setPresetName is
    // replaced.
    if (!nameEditedByUser)
        ui->PresetNameLineEdit->setText(baseName(first));
    // Several files take their names from the files: nothing left to ask.
    if (selectedFiles.size() >= 2)
        accept();
}

void PresetsEditDialog::on_applyButton_clicked()
{
    accept();
}

void PresetsEditDialog::on_cancelButton_clicked()
{
    reject();
}

void presetsSaveDirectory(QString &folder)
{
    // Organisation, application, group and key must match those in presetsRetrieveDirectory, or
    // the stored folder is not found again.
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    settings.setValue(QString::fromLatin1(kPresetFolderKey), folder);
    settings.endGroup();
}

void presetsRetrieveDirectory(QString &folder)
{
    QSettings settings(QString::fromLatin1(CDosk::kSettingsOrganisation),
                       QString::fromLatin1(CDosk::kSettingsApplication));
    settings.beginGroup(QString::fromLatin1(CDosk::kSettingsGroup));
    // Without a stored folder the argument keeps the caller's value, so the first Browse passes an
    // empty folder.
    if (settings.contains(QString::fromLatin1(kPresetFolderKey)))
        folder = settings.value(QString::fromLatin1(kPresetFolderKey)).toString();
    settings.endGroup();
}
