// Settings requests of wireless and wired pairing, in controller mode and in
// radio USB mode.
#include "device/doskcommsthread.h"

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWirelessRegistrationRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveScanForTxRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveSelectTxRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUnpairAllRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWiredPairingRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeWirelessRegistrationRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeScanForTxRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeSelectTxRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}
