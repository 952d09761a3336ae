// Settings requests of the video processor's flash file system: reading and
// writing it, and the live LUT upload.
#include "device/doskcommsthread.h"

DoskCommsThread::SettingsOutcome DoskCommsThread::serveReadFlashFilesystemRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveWriteFlashFilesystemRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}

DoskCommsThread::SettingsOutcome DoskCommsThread::serveUploadLutRequest(UsbHandle)
{
    // Not served yet: fails by the common rule rather than report a success it did not have.
    return SettingsOutcome::failure();
}
