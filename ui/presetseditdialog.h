#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

namespace Ui {
class PresetsEditDialog;
}

// The file filter of the LUT file dialogs (the window's Load and this
// dialog's Browse).
extern const char kLutFileFilter[];

// One LUT preset's file and name, for Add and Modify of the Color Processing
// page. Browse may choose several files; the window adds them all.
class PresetsEditDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PresetsEditDialog(QWidget *parent = nullptr);
    ~PresetsEditDialog() override;

    QString getFilePath();
    void setFilePath(QString path);
    QString getPresetName();
    // Counts as not edited by the user: a later Browse may replace it.
    void setPresetName(QString name);
    void clearFields();

    // The files last chosen with Browse.
    QStringList selectedFiles;

private slots:
    void on_lutBrowsePushBtn_clicked();
    void on_applyButton_clicked();
    void on_cancelButton_clicked();

private:
    Ui::PresetsEditDialog *ui;
    bool nameEditedByUser = false;
};

// The preset dialog's remembered folder ("PresetFileLocation").
void presetsSaveDirectory(QString &folder);
void presetsRetrieveDirectory(QString &folder);
