// Frequency presets and LUT presets in the unit's flash file system.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

void updatesdialog::resetPresetsDisplay()
{
}

void updatesdialog::formatFilesytem()
{
}

void updatesdialog::updateFreqPresetsDisplay()
{
}

void updatesdialog::update3DLUTPresetsDisplay()
{
}

void updatesdialog::LUTFileChanged(const QString &)
{
}
