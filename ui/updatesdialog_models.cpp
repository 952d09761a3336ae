// Choice of the unit's model when its controller cannot be read.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

void updatesdialog::showSelectModelDialog()
{
}

void updatesdialog::resetModelDialogs()
{
}
