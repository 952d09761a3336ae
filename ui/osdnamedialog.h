#pragma once

#include <QDialog>

namespace Ui {
class osdnamedialog;
}

// The on-screen-display name of a unit, for a TX and an RX alike.
class osdnamedialog : public QDialog
{
    Q_OBJECT

public:
    // The unit keeps this many bytes of the name the dialog gives.
    static constexpr int kNameBytes = 10;

    explicit osdnamedialog(QWidget *parent = nullptr);
    ~osdnamedialog() override;

    // The zero-terminated UTF-8 name becomes the line edit's text.
    void setCurrentNameText(char *name);
    // Writes the text as UTF-8 into name: kNameBytes bytes, the text cut at
    // the last whole character that fits and zero-filled after it.
    void getCurrentNameText(char *name);
    void setMaxNameLength(int length);

private slots:
    void on_applyButton_clicked();
    void on_closeButton_clicked();

private:
    Ui::osdnamedialog *ui;
};
