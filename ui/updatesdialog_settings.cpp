// Settings pages: region and maximum radio range.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

void updatesdialog::deviceInfoChanged_Range()
{
}

void updatesdialog::deviceInfoChanged_Region(QString &)
{
}
