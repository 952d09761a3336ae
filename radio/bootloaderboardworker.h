#pragma once

#include "radio/applicationpacket.h"
#include "radio/bootloaderpacket.h"
#include "radio/extendederror.h"
#include "radio/packetreader.h"

const int kAckTimeoutMs = 4000;
const int kOperationStatusTimeoutMs = 4000;
const int kDataPacketTimeoutMs = 4000;
const int kPacketPauseMs = 20;
const int kQuickBurnBlockPauseMs = 3;
const size_t kDataSliceBytes = 57;
// The longest packets the unit sends: a data packet and a short write each
// carry up to 255 bytes; an application answer frame holds up to 256.
const size_t kLongestDataPacketBytes = 255 + kDataPacketOverheadBytes;
const size_t kLongestShortWriteBytes = 255 + kShortWriteOverheadBytes;
const size_t kQuickBurnAnswerBytes = 256;
// Stray answers a wait for an acknowledge passes over before it gives up.
const int kAckWaits = 10;

// Carries out the bootloader protocol's exchanges; the bootloader listener
// of the packet reader.
class BootloaderBoardWorker : public BootloaderPacketListenerInterface
{
public:
    BootloaderBoardWorker(const PSA &psa, PacketReader &packetReader, ExtendedError &extendedError);
    virtual ~BootloaderBoardWorker() = default;
    BootloaderBoardWorker(const BootloaderBoardWorker &) = delete;
    BootloaderBoardWorker &operator=(const BootloaderBoardWorker &) = delete;

    int SendPacket(BootloaderPacket &packet);
    int SendPacketAndWaitAck(BootloaderPacket &packet);
    int SendShortWritePacket(ShortWritePacket &packet);
    int SendUpgradeShortWritePacket(ShortWritePacket &packet);
    int HandleIncomingOperationStatus();
    int ReadData(BOOTLOADER_COMMAND command, u32 size, ByteArray &out, bool withStatus);
    int WriteData(const ByteArray &data);
    int SendQuickBurnPacket(QuickBurnPacket &packet);
    int SendQuickBurnCommand(QuickBurnPacket &packet, int timeoutMs);
    int SendQuickBurnData(u32 block, const ByteArray &data);
    const Command &GetResponseParams() const { return m_answer; }

    void OnDataPacket(const DataPacket &packet) override;
    void OnApplicationPacket(const ApplicationPacket &packet) override;
    void OnShortWritePacket(const ShortWritePacket &packet) override;
    void OnAcknowledgePacket(const AckPacket &ack) override;
    void OnNotAcknowledgePacket(const NackPacket &nack) override;

private:
    int write(const ByteArray &bytes);

    const PSA *m_psa;
    MemoryManagerInterface *m_allocator;
    EventInterface *m_events;
    PacketReader *m_packetReader;
    ByteArray m_answerBuffer;
    Command m_answer;
    ExtendedError *m_extendedError;
    FrameDepacketizer m_reassembler;
};
