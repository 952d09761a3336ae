// Upgrade progress, results and recovery of a unit left in its bootloader.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "device/doskcommsthread.h"

#include <QTimer>

void updatesdialog::upgradeProgressByTimer(bool bStart, int fileId)
{
    timerFileId = fileId;
    if (bStart)
        progressTimer->start(kProgressTimerPeriodMs);
    else
        progressTimer->stop();
}

void updatesdialog::onTimerTimeout()
{
    // One step under the worker's lock, so a new upgrade's reset cannot slip
    // between reading the ticks and advancing them.
    qint64 next = 0;
    qint64 total = 0;
    if (worker->advanceTimerProgress(&next, &total))
        upgradeProgess(next, total, timerFileId);
}

void updatesdialog::updateRadioNoteLabelonAdvFwUpgrade()
{
}

void updatesdialog::hide_recoveryUpgradeBtn()
{
    ui->recoveryUpgradeBtn->hide();
    ui->upgradeBtn->show();
}

void updatesdialog::hide_recoveryUpgradeBtn_2()
{
    ui->recoveryUpgradeBtn_2->hide();
    ui->upgradeBtn->show();
}

bool updatesdialog::isRecoveryStateShown() const
{
    return !ui->recoveryUpgradeBtn->isHidden() || !ui->recoveryUpgradeBtn_2->isHidden();
}

void updatesdialog::endRecoveryState()
{
    ui->recoveryUpgradeBtn->hide();
    ui->recoveryUpgradeBtn_2->hide();
    ui->upgradeBtn->show();
}
