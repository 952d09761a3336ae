/*
 * Registers the tavrin resource set; Q_INIT_RESOURCE must stay outside any namespace.
 */
#include "ui/uiresources.h"

#include <QtCore/qglobal.h>

void initUiResources()
{
    Q_INIT_RESOURCE(tavrin);
}
