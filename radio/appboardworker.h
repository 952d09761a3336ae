/*
 * Joins the sending and receiving halves of the application protocol in one object. SendCommand
 * and the parameter and storage helpers issue requests, while the listener callbacks take in what
 * the packet reader has decoded. The packetizer belongs to the outgoing path and the reassembler
 * to the incoming one. The object holds a single answer Command, not one for each request.
 */
#pragma once

#include "radio/applicationpacket.h"
#include "radio/extendederror.h"
#include "radio/packetreader.h"

#include <QMutex>

const int kCommandPauseMs = 20;
const int kParameterTimeoutMs = 8000;
const int kAnswerWaits = 10;
// A FramePacketizer given this limit carries at most 248 payload bytes in a frame, 256 less the 8
// bytes of overhead.
const size_t kMaxFrameBytes = 256;
const size_t kAnswerBufferBytes = 256;

// Sends application commands and matches their answers; the application
// listener of the packet reader.
class AppBoardWorker : public ApplicationPacketListenerInterface
{
public:
    AppBoardWorker(const PSA &psa, PacketReader &packetReader, ExtendedError &extendedError);
    virtual ~AppBoardWorker() = default;
    AppBoardWorker(const AppBoardWorker &) = delete;
    AppBoardWorker &operator=(const AppBoardWorker &) = delete;

    int SendCommand(Command &command, int timeoutMs);
    int SendCommand(APPLICATION_COMMANDS id, COMMAND_TYPE type, int timeoutMs);
    // The last answer; valid until the next command.
    const Command &GetResponseParams() const { return m_answer; }

    int GetByteParam(APPLICATION_COMMANDS id, u8 &value);
    int SetByteParam(APPLICATION_COMMANDS id, u8 value);
    int SetStorageCellbyId(APPLICATION_COMMANDS id, u16 cell, const u8 *data, u16 size);
    int SetStorageCellbyId(u16 cell, const u8 *data, u16 size);
    int GetStorageCellCmd(APPLICATION_COMMANDS id, u16 cell);
    int GetStorageCellbyId(u16 cell);
    int VerifyStorageCellbyId(u16 cell);

    // Feeds received bytes to the packet reader (reader thread).
    void ReceivePacket(const u8 *data, size_t size);

    void OnApplicationPacket(const ApplicationPacket &packet) override;
    void OnAcknowledgePacket(const AckPacket &) override {}
    void OnNotAcknowledgePacket(const NackPacket &nack) override;

private:
    int sendWithParameters(APPLICATION_COMMANDS id, COMMAND_TYPE type, const u8 *parameters, size_t n, int timeoutMs);

    const PSA *m_psa;
    // Has to stay ahead of the buffer, the packetizer and the reassembler: members are initialised
    // in declaration order, and those need an allocator when they are built.
    MemoryManagerInterface *m_allocator;
    EventInterface *m_events;
    PacketReader *m_packetReader;
    FramePacketizer m_packetizer;
    FrameDepacketizer m_reassembler;
    ByteArray m_answerBuffer;
    Command m_answer;
    u32 m_awaitedEventId;
    ExtendedError *m_extendedError;
    QMutex m_mutex;
};
