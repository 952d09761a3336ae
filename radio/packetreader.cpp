/*
 * Cuts the incoming byte stream into packets and passes those with a correct checksum to the
 * listeners. Bytes gather in one candidate, whose first byte or two choose the packet kind and
 * whose length field tells when it is complete. A rejected candidate is scanned again one byte
 * further on, so a packet that begins inside noise can still be found. The candidate survives
 * between calls, so a packet may be split over several chunks.
 */
#include "radio/packetreader.h"

namespace {
const size_t kCandidateReserveBytes = 64;
}

// Only stores the listeners' addresses and calls nothing on them, which lets the owner construct
// the reader before the listeners.
PacketReader::PacketReader(MemoryManagerInterface &allocator, PrintCallback printCallback,
                           ApplicationPacketListenerInterface &applicationListener,
                           BootloaderPacketListenerInterface &bootloaderListener)
    : m_allocator(&allocator), m_applicationListener(&applicationListener),
      m_bootloaderListener(&bootloaderListener), m_candidate(allocator, nullptr, 0, kCandidateReserveBytes),
      m_refeed(allocator), m_print(printCallback)
{
}

// Listeners run inside this call, so they must not call it again: both would work on the same
// candidate and refeed buffers.
void PacketReader::ReceivePacket(const u8 *data, size_t size)
{
    DebugPrint(m_print, "PacketReader::ReceivePacket Data Size = %d", int(size));
    DebugPrintArray(m_print, "PacketReader::ReceivePacket", data, size);
    size_t refeedPosition = 0;
    size_t chunkPosition = 0;
    for (;;) {
        u8 byte;
        // Refeed bytes came before the rest of the chunk in the stream, so they are used up first
        // to keep the order.
        if (refeedPosition < m_refeed.GetSize())
            byte = m_refeed[refeedPosition++];
        else if (chunkPosition < size)
            byte = data[chunkPosition++];
        else
            break;
        if (ReceivePacketByte(byte))
            continue;
        // Scan the rejected candidate again from its second byte; what was
        // left of the refeed buffer goes with it.
        m_refeed.Reserve(kCandidateReserveBytes);
        // If the copy fails, the rejected bytes are given up and scanning goes on with the chunk.
        if (!m_refeed.Copy(m_candidate.GetData(), m_candidate.GetSize()))
            m_refeed.Clear();
        m_candidate.Clear();
        // Skipping the first byte is what moves the scan forward; from 0 the same bytes would be
        // rejected forever. A one-byte candidate leaves nothing to rescan.
        refeedPosition = 1;
    }
    m_refeed.Clear();
}

// True means the byte was taken, whether or not it completed a packet; false means the candidate
// cannot be a packet and must be rescanned.
bool PacketReader::ReceivePacketByte(u8 byte)
{
    if (!m_candidate.Insert(byte))
        return false;
    const size_t held = m_candidate.GetSize();
    switch (m_candidate[0]) {
    case 0x02:
        // Application and short-write packets both start with 0x02, so the choice waits for the
        // second byte.
        if (held == 1)
            return true;
        return m_candidate[1] == 0xA1 ? ReceiveApplicationPacket() : ReceiveShortWritePacket();
    case PACKET_TYPE_DATA: {
        // Byte 5 holds the payload length and exists only once six bytes are held, so the minimum
        // size is tested first. A length of 10 completes the packet at the overhead plus 10 bytes.
        if (held < kDataPacketOverheadBytes || held != size_t(m_candidate[5]) + kDataPacketOverheadBytes)
            return true;
        DataPacket packet(*m_allocator, m_candidate);
        if (!packet.VerifyChecksum())
            return false;
        m_bootloaderListener->OnDataPacket(packet);
        // Cleared only after the listener returns, as the packet is built over these bytes. A
        // listener that needs them later must copy them.
        m_candidate.Clear();
        return true;
    }
    case PACKET_TYPE_ACK: {
        if (held < kAckPacketBytes)
            return true;
        AckPacket packet(*m_allocator, m_candidate);
        if (!packet.VerifyChecksum())
            return false;
        m_bootloaderListener->OnAcknowledgePacket(packet);
        // Acknowledgements carry nothing here that tells which side they answer, so both listeners
        // get them, the bootloader's first.
        m_applicationListener->OnAcknowledgePacket(packet);
        m_candidate.Clear();
        return true;
    }
    case PACKET_TYPE_NACK: {
        if (held < kNackPacketBytes)
            return true;
        NackPacket packet(*m_allocator, m_candidate);
        if (!packet.VerifyChecksum())
            return false;
        m_bootloaderListener->OnNotAcknowledgePacket(packet);
        m_applicationListener->OnNotAcknowledgePacket(packet);
        m_candidate.Clear();
        return true;
    }
    default:
        return false;
    }
}

bool PacketReader::ReceiveApplicationPacket()
{
    ApplicationPacket packet(*m_allocator, m_candidate);
    const size_t held = m_candidate.GetSize();
    // The header is checked as soon as it is complete, before its payload size is used; a damaged
    // size could otherwise keep the reader collecting far past the real frame.
    if (held == kApplicationHeaderBytes) {
        if (packet.VerifyHeaderChecksum())
            return true;
        DebugPrintArray(m_print, "PacketReader::ErrorHeader", m_candidate.GetData(), 6);
        DebugPrint(m_print, "PacketReader::ReceiveApplicationPacket incorrect header checksum\n");
        return false;
    }
    if (held < kApplicationFrameOverheadBytes
        || held != size_t(packet.GetHeaderPayloadSize()) + kApplicationFrameOverheadBytes)
        return true;
    if (!packet.VerifyPayloadChecksum()) {
        DebugPrint(m_print, "PacketReader::ReceiveApplicationPacket incorrect payload CRC\n");
        return false;
    }
    m_bootloaderListener->OnApplicationPacket(packet);
    m_applicationListener->OnApplicationPacket(packet);
    m_candidate.Clear();
    return true;
}

bool PacketReader::ReceiveShortWritePacket()
{
    const size_t held = m_candidate.GetSize();
    // Byte 3 is the length. This is first reached with two bytes held, so the minimum size test
    // must come before the read.
    if (held < kShortWriteOverheadBytes || held != size_t(m_candidate[3]) + kShortWriteOverheadBytes)
        return true;
    ShortWritePacket packet(*m_allocator, m_candidate);
    if (!packet.VerifyChecksum())
        return false;
    m_bootloaderListener->OnShortWritePacket(packet);
    m_candidate.Clear();
    return true;
}
