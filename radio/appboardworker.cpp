/*
 * Sends commands to the device and sorts what comes back. SendCommand writes a command as one or
 * more frames, then blocks on RESPONSE_EVENT; OnApplicationPacket and OnNotAcknowledgePacket set
 * that event from the receive side, so answers must be delivered while the sender waits. The other
 * senders build a command and go through SendCommand, which leaves the accepted answer in m_answer
 * for the caller to read before the next command. Traces, data transfers and notifications leave
 * by callbacks or events of their own.
 */
#include "radio/appboardworker.h"

#include "device/clock.h"

namespace {
// One above the largest u16, so no received event id can equal it and no notification is raised
// while nothing is awaited.
const u32 kNoAwaitedEvent = 0x10000;
const size_t kMinimumAnswerBytes = kApplicationFrameOverheadBytes + kCommandHeaderBytes;

// Event sizes are u16. A plain cast would turn 65537 bytes into 1, the size SendCommand takes for
// a NACK; clamping gives 65535.
u16 boundedEventSize(size_t size)
{
    return static_cast<u16>(size > 0xFFFF ? 0xFFFF : size);
}
} // namespace

// Keeps the addresses of psa, packetReader and extendedError, so all three must outlive the
// worker. m_answer is built over m_answerBuffer and reads whatever the last wait put there.
AppBoardWorker::AppBoardWorker(const PSA &psa, PacketReader &packetReader, ExtendedError &extendedError)
    : m_psa(&psa), m_allocator(psa.memoryManagerInterface), m_events(psa.eventInterface),
      m_packetReader(&packetReader), m_packetizer(*m_allocator, kMaxFrameBytes), m_reassembler(*m_allocator),
      // One spare byte tells an over-long answer from one that just fits.
      m_answerBuffer(*m_allocator, nullptr, 0, kAnswerBufferBytes + 1), m_answer(*m_allocator, m_answerBuffer),
      m_awaitedEventId(kNoAwaitedEvent), m_extendedError(&extendedError)
{
}

// Returns ABL_OK only for an answer with the command's token and id and, for reads and writes, the
// fitting type. timeoutMs applies to each wait, not to the whole call, so mismatched answers can
// stretch it to kAnswerWaits times that, plus the pause.
int AppBoardWorker::SendCommand(Command &command, int timeoutMs)
{
    const PrintCallback print = m_psa->printCallback;
    // Drops an answer left over from an earlier command. This has to come before the first write,
    // since the new answer may arrive as soon as the frames are out.
    m_events->ClearEvent(RESPONSE_EVENT);
    // Recorded before the checks, so the extended error names this request even when it is never
    // sent.
    m_extendedError->SetRequest(command.GetId(), command.GetParameters(), command.GetParametersSize());

    if (!command.IsValid() || !command.HasCommandHeader()) {
        DebugPrint(print, "SendCommand: command could not be built\n");
        return ABL_FAILED;
    }
    const u8 fragments = m_packetizer.ProcessPacket(command);
    if (fragments == 0) {
        DebugPrint(print, "SendCommand: command of %d bytes cannot be sent\n", int(command.GetPayloadSize()));
        return ABL_FAILED;
    }
    for (u8 i = 0; i < fragments; ++i) {
        ApplicationPacket *fragment = m_packetizer.GetNextPacket();
        if (!fragment) {
            DebugPrint(print, "SendCommand: out of memory for a fragment\n");
            return ABL_FAILED;
        }
        ByteArray &frame = fragment->Serialize();
        DebugPrint(print, "AppBoardWorker::SendCommand %s(%d) Size = %d\n", GetCommandName(command.GetId()),
                   command.GetId(), int(frame.GetSize()));
        DebugPrintArray(print, "AppBoardWorker::SendCommand", frame.GetData(), frame.GetSize());
        const size_t written = m_psa->deviceWriteWithContext(frame.GetData(), frame.GetSize(), m_psa->deviceWriteContext);
        // A short write gives up at once: later fragments are not sent and no answer is awaited.
        if (written != frame.GetSize()) {
            DebugPrint(print, "Error: Incorrect size written Expected = %d, Actual = %d\n", int(frame.GetSize()),
                       int(written));
            return ABL_WRITE_FAILED;
        }
    }

    Clock::instance().sleepMs(kCommandPauseMs);

    int result = ABL_FAILED;
    // A further wait is spent only on an answer that does not match, such as a late one to an
    // earlier command. A time-out or NACK ends the call, and running out of waits leaves
    // ABL_FAILED.
    for (int attempt = 0; attempt < kAnswerWaits; ++attempt) {
        // The previous pass shrank the buffer to its answer, so it needs its full size again
        // before the wait writes into it.
        if (!m_answerBuffer.Resize(kAnswerBufferBytes + 1)) {
            DebugPrint(print, "SendCommand: out of memory for the answer\n");
            return ABL_FAILED;
        }
        u16 size = 0;
        const int waited = m_events->WaitForEventWithParams(RESPONSE_EVENT, timeoutMs, m_answerBuffer.GetData(),
                                                            u16(kAnswerBufferBytes + 1), size);
        if (waited != ABL_OK) {
            m_answerBuffer.Clear();
            DebugPrint(print, "SendCommand: WaitForEventWithParams(): Got error=%d\n", waited);
            return waited;
        }
        if (size > kAnswerBufferBytes) {
            m_answerBuffer.Clear();
            DebugPrint(print, "SendCommand: answer longer than %d bytes\n", int(kAnswerBufferBytes));
            return ABL_FAILED;
        }
        // Cuts the buffer to the bytes received, so that m_answer does not count unused space as
        // parameters.
        m_answerBuffer.Resize(size);
        if (size >= kMinimumAnswerBytes)
            m_extendedError->SetResponse(m_answer.GetParameters(), m_answer.GetParametersSize());
        // OnNotAcknowledgePacket posts a single cause byte. It carries no token, so it fails
        // whichever command is waiting.
        if (size == 1) {
            DebugPrint(print, "SendCommand: got NACK error=%d\n", m_answerBuffer[0]);
            return ABL_FAILED;
        }
        // Only an answer long enough to hold them has a token and an id.
        if (size >= kMinimumAnswerBytes && m_answer.GetCommandToken() == command.GetCommandToken()
            && m_answer.GetId() == command.GetId()) {
            result = ABL_OK;
            break;
        }
        if (size >= kMinimumAnswerBytes)
            DebugPrint(print,
                       "SendCommand: response command not match res[id,token]=[%d,%d]  cmd[id,token]=[%d,%d]\n",
                       m_answer.GetId(), m_answer.GetCommandToken(), command.GetId(), command.GetCommandToken());
        else
            DebugPrint(print, "SendCommand: response command not match (answer of %d bytes)\n", int(size));
    }
    if (result != ABL_OK)
        return result;

    // Matching id and token do not prove success; the answer's type must also fit. Commands that
    // are neither reads nor writes skip both checks.
    if (command.GetCommandType() == COMMAND_TYPE_READ && m_answer.GetCommandType() != COMMAND_TYPE_READ_RESPONSE) {
        DebugPrint(print, "SendCommand: command type is not COMMAND_TYPE_READ_RESPONSE\n");
        return ABL_FAILED;
    }
    if (command.GetCommandType() == COMMAND_TYPE_WRITE && m_answer.GetCommandType() != COMMAND_TYPE_WRITE_DONE) {
        DebugPrint(print, "SendCommand: command type is not COMMAND_TYPE_WRITE_DONE\n");
        return ABL_FAILED;
    }
    return result;
}

int AppBoardWorker::sendWithParameters(APPLICATION_COMMANDS id, COMMAND_TYPE type, const u8 *parameters, size_t n,
                                       int timeoutMs)
{
    Command command(*m_allocator, id, type, parameters, n, 0xFF);
    return SendCommand(command, timeoutMs);
}

int AppBoardWorker::SendCommand(APPLICATION_COMMANDS id, COMMAND_TYPE type, int timeoutMs)
{
    return sendWithParameters(id, type, nullptr, 0, timeoutMs);
}

// Leaves value untouched on failure, and an answer with any parameter count but one is a failure.
int AppBoardWorker::GetByteParam(APPLICATION_COMMANDS id, u8 &value)
{
    const int result = SendCommand(id, COMMAND_TYPE_READ, kParameterTimeoutMs);
    if (result != ABL_OK)
        return result;
    if (m_answer.GetParametersSize() != 1)
        return ABL_FAILED;
    value = m_answer.GetParameters()[0];
    return ABL_OK;
}

int AppBoardWorker::SetByteParam(APPLICATION_COMMANDS id, u8 value)
{
    return sendWithParameters(id, COMMAND_TYPE_WRITE, &value, 1, kParameterTimeoutMs);
}

int AppBoardWorker::SetStorageCellbyId(APPLICATION_COMMANDS id, u16 cell, const u8 *data, u16 size)
{
    DebugPrint(m_psa->printCallback, "SetStorageCellbyId cell=%d\n", cell);
    // The sum is done in size_t, so a size of 65535 does not wrap.
    ByteArray parameters(*m_allocator, nullptr, 0, size_t(size) + 2);
    // The cell number leads the data, low byte first: cell 0x0102 goes out as 02 01.
    const u8 cellBytes[2] = {static_cast<u8>(cell & 0xFF), static_cast<u8>(cell >> 8)};
    if (!parameters.Append(cellBytes, 2) || !parameters.Append(data, size))
        return ABL_FAILED;
    return sendWithParameters(id, COMMAND_TYPE_WRITE, parameters.GetData(), parameters.GetSize(), kParameterTimeoutMs);
}

int AppBoardWorker::SetStorageCellbyId(u16 cell, const u8 *data, u16 size)
{
    return SetStorageCellbyId(SET_STORAGE_CELL, cell, data, size);
}

// ABL_OK means only that a matching read response came; its parameters stay in m_answer.
int AppBoardWorker::GetStorageCellCmd(APPLICATION_COMMANDS id, u16 cell)
{
    DebugPrint(m_psa->printCallback, "GetStorageCellbyId cell=%d\n", cell);
    const u8 cellBytes[2] = {static_cast<u8>(cell & 0xFF), static_cast<u8>(cell >> 8)};
    return sendWithParameters(id, COMMAND_TYPE_READ, cellBytes, 2, kParameterTimeoutMs);
}

int AppBoardWorker::GetStorageCellbyId(u16 cell)
{
    return GetStorageCellCmd(GET_STORAGE_CELL, cell);
}

int AppBoardWorker::VerifyStorageCellbyId(u16 cell)
{
    return GetStorageCellCmd(VERIFY_STORAGE_CELL, cell);
}

void AppBoardWorker::ReceivePacket(const u8 *data, size_t size)
{
    // A frame may be split over several reads, so two deliveries must not interleave in the packet
    // reader.
    QMutexLocker locker(&m_mutex);
    m_packetReader->ReceivePacket(data, size);
}

void AppBoardWorker::OnApplicationPacket(const ApplicationPacket &frame)
{
    // Nothing is dispatched until the reassembler has a whole packet. That packet stays in the
    // reassembler, so it is used here before the next frame is processed.
    if (!m_reassembler.ProcessPacket(frame))
        return;
    const ApplicationPacket &packet = m_reassembler.GetAccumulatedApplicationPacket();
    const ByteArray &bytes = packet.GetData();
    const PrintCallback print = m_psa->printCallback;
    switch (packet.GetProtocol()) {
    case PROTOCOL_TYPE_TRACE:
        if (m_psa->appTraceCallback)
            m_psa->appTraceCallback(bytes.GetData(), bytes.GetSize());
        break;
    case PROTOCOL_TYPE_DATA_TRANSFER:
        // With a first payload byte of 2, the callback gets the payload after its first three
        // bytes: 10 bytes give 7. Such a packet is dropped, not posted as an event, when it is
        // shorter than three bytes or no callback is set.
        if (packet.GetPayloadSize() >= 1 && packet.GetPayloadParam(0) == 2) {
            if (m_psa->dataTransferCallback && packet.GetPayloadSize() >= 3)
                m_psa->dataTransferCallback(packet.GetPayload() + 3, packet.GetPayloadSize() - 3);
        } else {
            m_events->SetEventWithParams(DATA_TRANSFER_EVENT, bytes.GetData(), boundedEventSize(bytes.GetSize()));
        }
        break;
    case PROTOCOL_TYPE_COMMAND:
        DebugPrintArray(print, "AppBoardWorker::OnApplicationPacket received command: ", bytes.GetData(),
                        bytes.GetSize());
        // Posted whether or not a command is waiting; SendCommand sorts out strangers by token and
        // id. The whole packet is passed because m_answer reads its header too.
        m_events->SetEventWithParams(RESPONSE_EVENT, bytes.GetData(), boundedEventSize(bytes.GetSize()));
        break;
    case PROTOCOL_TYPE_EVENT: {
        const u16 id = HostUnsignedInteger16(packet.GetPayloadParam(1), packet.GetPayloadParam(0));
        DebugPrint(print, "AppBoardWorker::OnApplicationPacket received event id=%d\n", id);
        if (id == m_awaitedEventId)
            m_events->SetEventWithParams(NOTIFICATION_EVENT, bytes.GetData(), boundedEventSize(bytes.GetSize()));
        break;
    }
    default:
        DebugPrint(print, "OnApplicationPacket: skip application packet\n");
        break;
    }
}

// Uses the answer's own event key, so a waiting SendCommand wakes at once instead of timing out.
// Only the low byte of the cause survives: 0x0105 arrives as 5.
void AppBoardWorker::OnNotAcknowledgePacket(const NackPacket &nack)
{
    const u8 cause = static_cast<u8>(nack.GetNackCause() & 0xFF);
    m_events->SetEventWithParams(RESPONSE_EVENT, &cause, 1);
}
