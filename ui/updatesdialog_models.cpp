// Choice of the unit's model when its controller cannot be read: the window's
// model combo and the model selection dialog follow each other, and a choice
// resets the worker's cached identity to no known model.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

#include "device/doskcommsthread.h"
#include "ui/originaldoskmodelselectdialog.h"
#include "ui/selectdoskmodeldialog.h"

void updatesdialog::setIdentityToUnknownModel(quint8 hardwareRevision)
{
    DoskModelInfo unknown;
    unknown.model = kUnknownModelId;
    unknown.serialNumber = kUnknownModelSerial;
    unknown.hardwareRevision = hardwareRevision;
    // Not read: a value the worker would act on (a controller or firmware
    // type) must never come from a guess.
    unknown.controllerType = DOSK_TYPE_NOT_READ;
    unknown.firmwareType = DOSK_TYPE_NOT_READ;
    // Written as the cached identity, then the override is off again so the
    // next controller found is read afresh.
    worker->setDoskIdentityOverride(&unknown, true);
    worker->setDoskIdentityOverride(nullptr, false);
}

void updatesdialog::showSelectModelDialog()
{
    // A second connection report while the user is choosing runs no second dialog.
    if (selectModelDialog->isVisible())
        return;
    if (selectModelDialog->exec() == QDialog::Accepted) {
        const int index = selectModelDialog->getSelectedDoskModel();
        setIdentityToUnknownModel(0);
        ui->origDoskComboBox->setCurrentIndex(index);
    }
    deviceInfoChanged(DEVICE_INFO_MODEL);
}

void updatesdialog::on_origDoskComboBox_activated(int index)
{
    setIdentityToUnknownModel(0);
    selectModelDialog->setSelectedDoskModel(index);
    deviceInfoChanged(DEVICE_INFO_MODEL);
}

void updatesdialog::showOriginalDoskModelSelectDialog(DoskModelInfo sbmi)
{
    if (originalModelDialog->isVisible())
        return;
    if (originalModelDialog->exec() != QDialog::Accepted)
        return;
    const int index = originalModelDialog->getSelectedDoskModel();
    setIdentityToUnknownModel(sbmi.hardwareRevision);
    originalModelDialog->setSelectedDoskModel(index);
    deviceInfoChanged(DEVICE_INFO_MODEL);
}

void updatesdialog::resetModelDialogs()
{
    // Closing ends a running exec as rejected.
    selectModelDialog->close();
    originalModelDialog->close();
    originalModelDialog->setSelectedDoskModel(-1);
}
