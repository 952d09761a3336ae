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
    quint32 ticks = 0;
    quint32 step = 0;
    quint32 total = 0;
    worker->getTimerProgress(&ticks, &step, &total);
    const qint32 next = qint32(step * (ticks + 1));
    if (next >= qint32(total))
        return;
    worker->advanceTimerProgressTicks();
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
