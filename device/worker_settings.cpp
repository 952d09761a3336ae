// Pending settings requests and the remote command, served after the poll.
#include "device/doskcommsthread.h"

void DoskCommsThread::serveSettings()
{
}

void DoskCommsThread::serveRemoteCommand()
{
}

void DoskCommsThread::serveRadioModeSettings()
{
}
