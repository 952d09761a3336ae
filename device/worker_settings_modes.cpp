// Settings requests of the fan, audio phase, quality, uplink and frequency
// channel items, in controller mode and in radio USB mode.
#include "device/doskcommsthread.h"

DoskCommsThread::SettingsOutcome DoskCommsThread::serveFanModeRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveAudioPhaseRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveQualityModeRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUplinkModeRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveFrequencyChannelsRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeFanModeRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeAudioPhaseRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveRadioModeFrequencyChannelsRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}
