#pragma once

#include <QDialog>

namespace Ui {
class AudioPhaseControlDialog;
}

// The audio phase detection mode, one combo item per value.
class AudioPhaseControlDialog : public QDialog
{
    Q_OBJECT

public:
    explicit AudioPhaseControlDialog(QWidget *parent = nullptr);
    ~AudioPhaseControlDialog() override;

    // A value without an item leaves no item current; then 255 is read.
    void setAudioPhaseMode(unsigned char value);
    unsigned char getAudioPhaseMode();

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::AudioPhaseControlDialog *ui;
};
