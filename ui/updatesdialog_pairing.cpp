// Wired pairing of several units and its progress.
#include "ui/updatesdialog.h"
#include "ui_updatesdialog.h"

void updatesdialog::wiredPairingStatus(int, bool, int)
{
}

void updatesdialog::cancelWiredPairing()
{
}
