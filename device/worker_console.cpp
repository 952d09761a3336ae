// The console command request, to the controller or to the radio module in
// its own USB mode.
#include "device/doskcommsthread.h"

DoskCommsThread::SettingsOutcome DoskCommsThread::serveConsoleCommandRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeConsoleCommandRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}
