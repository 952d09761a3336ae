/*
 * Runs the bootloader and quick burn exchanges with the device, one request at a time. Senders
 * write a packet through the device callback and then block on an event; the listener callbacks
 * set those events when the packet reader has decoded an answer. Acknowledges, operation statuses
 * and data packets each have their own path: RESPONSE_EVENT, OPERATION_STATUS_EVENT and
 * DATA_PACKET_EVENT. Larger transfers are built from these steps, with a request first, then
 * numbered data packets acknowledged one by one. The latest request and answer are also noted in
 * the ExtendedError object.
 */
#include "radio/bootloaderboardworker.h"

#include "device/clock.h"

namespace {
// Comes to 13 bytes, 8 of frame and 5 of command header: the least an answer needs before its id
// can be compared.
const size_t kMinimumAnswerBytes = kApplicationFrameOverheadBytes + kCommandHeaderBytes;

// Event sizes are 16 bits wide. A plain cast would turn 65537 into 1, so larger sizes are held at
// 65535.
u16 boundedEventSize(size_t size)
{
    return static_cast<u16>(size > 0xFFFF ? 0xFFFF : size);
}
} // namespace

// m_answer is a view on m_answerBuffer: filling the buffer is what updates the answer.
BootloaderBoardWorker::BootloaderBoardWorker(const PSA &psa, PacketReader &packetReader, ExtendedError &extendedError)
    : m_psa(&psa), m_allocator(psa.memoryManagerInterface), m_events(psa.eventInterface),
      m_packetReader(&packetReader), m_answerBuffer(*m_allocator, nullptr, 0, kQuickBurnAnswerBytes + 1),
      m_answer(*m_allocator, m_answerBuffer), m_extendedError(&extendedError), m_reassembler(*m_allocator)
{
}

int BootloaderBoardWorker::write(const ByteArray &bytes)
{
    if (bytes.GetSize() == 0)
        return ABL_WRITE_FAILED;
    const size_t written = m_psa->deviceWriteWithContext(bytes.GetData(), bytes.GetSize(), m_psa->deviceWriteContext);
    if (written != bytes.GetSize()) {
        DebugPrint(m_psa->printCallback, "SendPacket: failed to send packet\n");
        return ABL_WRITE_FAILED;
    }
    return ABL_OK;
}

// The error record gets the packet's data as it stands before Serialize, while SendQuickBurnPacket
// records the serialized bytes.
int BootloaderBoardWorker::SendPacket(BootloaderPacket &packet)
{
    m_extendedError->SetRequest(0, packet.GetData().GetData(), packet.GetData().GetSize());
    ByteArray &bytes = packet.Serialize();
    DebugPrint(m_psa->printCallback, "BootloaderBoardWorker::SendPacket %s(%d)\n",
               GetBootloaderCommandName(packet.GetAddress()), packet.GetAddress());
    DebugPrintArray(m_psa->printCallback, "BootloaderBoardWorker::SendPacket data", bytes.GetData(), bytes.GetSize());
    if (!packet.IsValid()) {
        DebugPrint(m_psa->printCallback, "SendPacket: failed to send packet\n");
        return ABL_WRITE_FAILED;
    }
    return write(bytes);
}

// The size of the event tells the answers apart: 0 is an acknowledge, 1 a negative acknowledge
// carrying its error code, and anything longer is skipped at the cost of one attempt. The event is
// cleared before sending, so a late answer to an earlier request is not taken for this one. A
// failed wait ends the loop at once with its own code.
int BootloaderBoardWorker::SendPacketAndWaitAck(BootloaderPacket &packet)
{
    m_events->ClearEvent(RESPONSE_EVENT);
    const int sent = SendPacket(packet);
    if (sent != ABL_OK)
        return sent;
    Clock::instance().sleepMs(kPacketPauseMs);
    // The buffer holds a whole answer frame, so that a stray command answer
    // is seen for what it is instead of being cut to one byte and taken
    // for a negative acknowledge.
    u8 answer[kQuickBurnAnswerBytes + 1];
    for (int attempt = 0; attempt < kAckWaits; ++attempt) {
        u16 size = 0;
        const int waited = m_events->WaitForEventWithParams(RESPONSE_EVENT, kAckTimeoutMs, answer, sizeof answer, size);
        if (waited != ABL_OK) {
            DebugPrint(m_psa->printCallback, "SendPacketAndWaitAck: no acknowledge packet\n");
            return waited;
        }
        if (size == 0) {
            m_extendedError->SetResponse(nullptr, 0);
            return ABL_OK;
        }
        if (size == 1) {
            m_extendedError->SetResponse(answer, 1);
            DebugPrint(m_psa->printCallback, "SendPacketAndWaitAck: got NACK error=%d\n", answer[0]);
            return ABL_FAILED;
        }
        DebugPrint(m_psa->printCallback, "SendPacketAndWaitAck: skipped an answer of %d bytes\n", int(size));
    }
    DebugPrint(m_psa->printCallback, "SendPacketAndWaitAck: no acknowledge packet\n");
    return ABL_FAILED;
}

int BootloaderBoardWorker::SendShortWritePacket(ShortWritePacket &packet)
{
    DebugPrint(m_psa->printCallback, "BootloaderBoardWorker::SendShortWritePacket\n");
    return SendPacketAndWaitAck(packet);
}

// The acknowledge confirms only receipt; the outcome comes later as an operation status. Clearing
// that event between the two waits could discard a status that arrived early.
int BootloaderBoardWorker::SendUpgradeShortWritePacket(ShortWritePacket &packet)
{
    const int result = SendPacketAndWaitAck(packet);
    if (result != ABL_OK)
        return result;
    return HandleIncomingOperationStatus();
}

// Success needs a payload of exactly 3 bytes whose last byte is 1; a third byte of 0 or a 2-byte
// payload gives ABL_FAILED.
int BootloaderBoardWorker::HandleIncomingOperationStatus()
{
    ByteArray status(*m_allocator, nullptr, kLongestShortWriteBytes, 0);
    if (!status.IsValid())
        return ABL_FAILED;
    u16 size = 0;
    const int waited = m_events->WaitForEventWithParams(OPERATION_STATUS_EVENT, kOperationStatusTimeoutMs,
                                                        status.GetData(), u16(status.GetSize()), size);
    if (waited != ABL_OK)
        return waited;
    status.Resize(size);
    ShortWritePacket report(*m_allocator, status);
    // The status is acknowledged before its verdict is examined, so a reported failure is
    // acknowledged too. If this send fails, the result is ABL_WRITE_FAILED whatever the status
    // said.
    AckPacket ack(*m_allocator, static_cast<BOOTLOADER_COMMAND>(report.GetAddress()), 0);
    if (SendPacket(ack) != ABL_OK)
        return ABL_WRITE_FAILED;
    if (report.GetPayloadSize() == 3 && report.GetPayload()[2] == 1)
        return ABL_OK;
    return ABL_FAILED;
}

// Appends to out without clearing it, so after a failure it may hold part of the data. A size of 0
// still sends the request but waits for no data packet.
int BootloaderBoardWorker::ReadData(BOOTLOADER_COMMAND command, u32 size, ByteArray &out, bool withStatus)
{
    const PrintCallback print = m_psa->printCallback;
    ReadPacket request(*m_allocator, command, size);
    int result = SendPacketAndWaitAck(request);
    if (result != ABL_OK) {
        DebugPrint(print, "ReadData: failed to send read packet\n");
        return result;
    }
    if (withStatus) {
        result = HandleIncomingOperationStatus();
        if (result != ABL_OK) {
            DebugPrint(print, "ReadData: failed to handle incoming packet\n");
            return result;
        }
    }
    ByteArray received(*m_allocator, nullptr, kLongestDataPacketBytes, 0);
    if (!received.IsValid())
        return ABL_FAILED;
    // The first packet sets the numbering; one that comes again with the
    // number last taken (its acknowledge was lost) is acknowledged again
    // but not appended.
    bool first = true;
    u16 lastNumber = 0;
    int repeats = 0;
    size_t appended = 0;
    while (appended < size) {
        u16 length = 0;
        // The previous pass shrank the array to its packet, and its size is the room offered to
        // the wait, so it is restored each time.
        received.Resize(kLongestDataPacketBytes);
        result = m_events->WaitForEventWithParams(DATA_PACKET_EVENT, kDataPacketTimeoutMs, received.GetData(),
                                                  u16(received.GetSize()), length);
        if (result != ABL_OK) {
            DebugPrint(print, "ReadData: data packet timeout\n");
            return result;
        }
        received.Resize(length);
        DataPacket packet(*m_allocator, received);
        const u16 number = packet.GetPacketNumber();
        const bool repeat = !first && number == lastNumber;
        repeats = repeat ? repeats + 1 : 0;
        if (repeats > kAckWaits) {
            DebugPrint(print, "ReadData: data packet %d repeated too often\n", number);
            return ABL_FAILED;
        }
        // The successor is computed in 16 bits, so number 65535 is followed by 0.
        if (!first && !repeat && number != u16(lastNumber + 1)) {
            DebugPrint(print, "ReadData: data packet %d out of sequence after %d\n", number, lastNumber);
            return ABL_FAILED;
        }
        if (!repeat) {
            // Bytes beyond the requested size are dropped: with 100 wanted and 64-byte payloads,
            // the first packet gives 64 and the second 36.
            const size_t wanted = size - appended;
            const size_t count = packet.GetPayloadSize() < wanted ? packet.GetPayloadSize() : wanted;
            if (!out.Append(packet.GetPayload(), count))
                return ABL_FAILED;
            appended += count;
            lastNumber = number;
            first = false;
        }
        // Sent only after the data is stored, so a packet that could not be appended is not
        // acknowledged.
        AckPacket ack(*m_allocator, static_cast<BOOTLOADER_COMMAND>(packet.GetAddress()), number);
        result = SendPacket(ack);
        if (result != ABL_OK) {
            DebugPrint(print, "ReadData: failed to send ack packet\n");
            return result;
        }
        // An empty packet brings the loop no nearer to its end, so a run of them could keep it
        // going without limit.
        if (!repeat && packet.GetPayloadSize() == 0) {
            DebugPrint(print, "ReadData: data packet without data\n");
            return ABL_FAILED;
        }
    }
    return ABL_OK;
}

// Announces the total size, then sends slices numbered from 1, each acknowledged before the next
// goes out. The loop tests at the end, so empty data still sends one packet with no payload. The
// final status decides the result, even when every slice was acknowledged.
int BootloaderBoardWorker::WriteData(const ByteArray &data)
{
    const PrintCallback print = m_psa->printCallback;
    WritePacket request(*m_allocator, BOOTLOADER_COMMAND_WRITE_DATA, u32(data.GetSize()));
    int result = SendPacketAndWaitAck(request);
    if (result != ABL_OK) {
        DebugPrint(print, "FirmwareUpgradeApi::WriteData failed to send write packet\n");
        return result;
    }
    size_t offset = 0;
    u16 number = 1;
    do {
        const size_t rest = data.GetSize() - offset;
        const u8 slice = static_cast<u8>(rest < kDataSliceBytes ? rest : kDataSliceBytes);
        DataPacket packet(*m_allocator, BOOTLOADER_COMMAND_WRITE_DATA, number, data.GetData() + offset, slice);
        result = SendPacketAndWaitAck(packet);
        if (result != ABL_OK) {
            DebugPrint(print, "FirmwareUpgradeApi::WriteData failed to send data packet\n");
            return result;
        }
        offset += slice;
        ++number;
    } while (offset < data.GetSize());
    return HandleIncomingOperationStatus();
}

// Only a frame of exactly kQuickBurnFrameBytes is written. This confirms the write alone; waiting
// for an answer is left to SendQuickBurnCommand.
int BootloaderBoardWorker::SendQuickBurnPacket(QuickBurnPacket &packet)
{
    const ByteArray &bytes = packet.Serialize();
    m_extendedError->SetRequest(0, bytes.GetData(), bytes.GetSize());
    DebugPrint(m_psa->printCallback, "BootloaderBoardWorker::SendQuickBurnPacket (%d) (Size = %d)\n",
               packet.GetAddress(), int(bytes.GetSize()));
    if (!packet.IsValid() || bytes.GetSize() != kQuickBurnFrameBytes) {
        DebugPrint(m_psa->printCallback, "SendPacket: failed to send packet\n");
        return ABL_WRITE_FAILED;
    }
    return write(bytes);
}

// Takes the first event as the answer and accepts it only if its id equals the packet's address;
// the token is printed but not compared. Unlike SendPacketAndWaitAck, it does not accept a bare
// acknowledge of size 0.
int BootloaderBoardWorker::SendQuickBurnCommand(QuickBurnPacket &packet, int timeoutMs)
{
    const PrintCallback print = m_psa->printCallback;
    m_events->ClearEvent(RESPONSE_EVENT);
    int result = SendQuickBurnPacket(packet);
    if (result != ABL_OK) {
        DebugPrint(print, "SendCommand: Failed sending quick burn packet! Result =%d\n", result);
        return result;
    }
    Clock::instance().sleepMs(kPacketPauseMs);
    // The extra byte makes an overlong answer visible: a size above kQuickBurnAnswerBytes is
    // rejected instead of passing as a full one.
    if (!m_answerBuffer.Resize(kQuickBurnAnswerBytes + 1))
        return ABL_FAILED;
    u16 size = 0;
    result = m_events->WaitForEventWithParams(RESPONSE_EVENT, timeoutMs, m_answerBuffer.GetData(),
                                              u16(m_answerBuffer.GetSize()), size);
    if (result != ABL_OK) {
        // Emptied so that m_answer does not show bytes from a failed exchange.
        m_answerBuffer.Clear();
        DebugPrint(print, "SendCommand: Failed at wait for event with params. Result =%d\n", result);
        return result;
    }
    if (size > kQuickBurnAnswerBytes) {
        m_answerBuffer.Clear();
        DebugPrint(print, "SendCommand: answer longer than %d bytes\n", int(kQuickBurnAnswerBytes));
        return ABL_FAILED;
    }
    m_answerBuffer.Resize(size);
    if (size >= kMinimumAnswerBytes)
        m_extendedError->SetResponse(m_answer.GetParameters(), m_answer.GetParametersSize());
    if (size == 1) {
        DebugPrint(print, "SendCommand: got NACK error=%d\n", m_answerBuffer[0]);
        return ABL_FAILED;
    }
    if (size >= kMinimumAnswerBytes && m_answer.GetId() == packet.GetAddress())
        return ABL_OK;
    DebugPrint(print, "SendCommand: response command not match res[id,token]=[%d,%d]  cmd[id]=[%d]\n",
               m_answer.GetId(), m_answer.GetCommandToken(), packet.GetAddress());
    return ABL_FAILED;
}

// The block number takes the place of the command address. Data beyond kQuickBurnBlockBytes is not
// sent, so the caller has to slice it. No answer is awaited; the pause before each block is the
// only pacing.
int BootloaderBoardWorker::SendQuickBurnData(u32 block, const ByteArray &data)
{
    QuickBurnPacket packet(*m_allocator, static_cast<QUICK_BURN_COMMAND>(block), data.GetData(),
                           data.GetSize() < kQuickBurnBlockBytes ? data.GetSize() : kQuickBurnBlockBytes);
    Clock::instance().sleepMs(kQuickBurnBlockPauseMs);
    return SendQuickBurnPacket(packet);
}

// Passes on the packet's whole data, not just its payload, because ReadData rebuilds a DataPacket
// from it to get the number and address.
void BootloaderBoardWorker::OnDataPacket(const DataPacket &packet)
{
    const ByteArray &bytes = packet.GetData();
    m_events->SetEventWithParams(DATA_PACKET_EVENT, bytes.GetData(), boundedEventSize(bytes.GetSize()));
}

void BootloaderBoardWorker::OnApplicationPacket(const ApplicationPacket &frame)
{
    // The reassembly is kept in step with the stream, but the answer event
    // is left to the application engine, the reader's next listener, which
    // sets it with the same bytes: one answer latches the event once, so no
    // second copy can land after the next request has cleared it.
    m_reassembler.ProcessPacket(frame);
}

void BootloaderBoardWorker::OnShortWritePacket(const ShortWritePacket &packet)
{
    const ByteArray &bytes = packet.GetData();
    m_events->SetEventWithParams(OPERATION_STATUS_EVENT, bytes.GetData(), boundedEventSize(bytes.GetSize()));
}

// Set without parameters, which is what gives the waiting sender a size of 0.
void BootloaderBoardWorker::OnAcknowledgePacket(const AckPacket &)
{
    m_events->SetEvent(RESPONSE_EVENT);
}

void BootloaderBoardWorker::OnNotAcknowledgePacket(const NackPacket &)
{
    // The application engine sets the same one-byte event right after.
}
