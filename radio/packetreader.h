/*
 * Declares a stream reader and the two listener interfaces it reports to. The reader holds plain
 * pointers to its allocator and listeners, which therefore have to outlive it. Its byte arrays are
 * members, so its state carries over from one call to the next.
 */
#pragma once

#include "radio/applicationpacket.h"
#include "radio/bootloaderpacket.h"

class ApplicationPacketListenerInterface
{
public:
    virtual void OnApplicationPacket(const ApplicationPacket &packet) = 0;
    virtual void OnAcknowledgePacket(const AckPacket &ack) = 0;
    virtual void OnNotAcknowledgePacket(const NackPacket &nack) = 0;

protected:
    // Protected and non-virtual, so outside code cannot delete a listener through this interface;
    // a holder of such a pointer does not own the object.
    ~ApplicationPacketListenerInterface() = default;
};

// Shares three signatures with the application listener: a class that derives from both answers
// both with one override each.
class BootloaderPacketListenerInterface
{
public:
    virtual void OnDataPacket(const DataPacket &packet) = 0;
    virtual void OnApplicationPacket(const ApplicationPacket &packet) = 0;
    virtual void OnShortWritePacket(const ShortWritePacket &packet) = 0;
    virtual void OnAcknowledgePacket(const AckPacket &ack) = 0;
    virtual void OnNotAcknowledgePacket(const NackPacket &nack) = 0;

protected:
    ~BootloaderPacketListenerInterface() = default;
};

// Cuts the mixed stream of application frames and bootloader packets into
// packets, checks their CRCs and resynchronises after garbage.
class PacketReader
{
public:
    PacketReader(MemoryManagerInterface &allocator, PrintCallback printCallback,
                 ApplicationPacketListenerInterface &applicationListener,
                 BootloaderPacketListenerInterface &bootloaderListener);

    void ReceivePacket(const u8 *data, size_t size);

    bool ReceivePacketByte(u8 byte);
    bool ReceiveApplicationPacket();
    bool ReceiveShortWritePacket();

private:
    MemoryManagerInterface *m_allocator;
    ApplicationPacketListenerInterface *m_applicationListener;
    BootloaderPacketListenerInterface *m_bootloaderListener;
    ByteArray m_candidate;
    ByteArray m_refeed;
    PrintCallback m_print;
};
