/*
 * Decodes the header block of an RIR file into RIRInfo: the main header first, then one descriptor
 * per section. A failure can leave info partly filled, so use it only after ABL_OK.
 */
#include "radio/rirfile.h"

#include "radio/bytearray.h"

#include <cstring>

int ParseRirMetadata(const u8 *bytes, size_t length, RIRFileInfo &info)
{
    if (!bytes || length != kRirDescriptorBytes)
        return ABL_FAILED;
    for (size_t i = 11; i < 15; ++i)
        if (bytes[i] != 0)
            return ABL_FAILED;
    // One byte holds two fields: 0x21 gives type 1 and highNibble 2.
    info.type = bytes[0] & 0x0F;
    info.highNibble = static_cast<u8>(bytes[0] >> 4);
    info.deviceType = bytes[1];
    info.bigEndianValue = HostUnsignedInteger32(bytes[3], bytes[4], bytes[5], bytes[6]);
    // Bytes 7 to 10 go in last first, unlike bytes 3 to 6 above, so the two fields have opposite
    // byte orders.
    info.size = HostUnsignedInteger32(bytes[10], bytes[9], bytes[8], bytes[7]);
    return ABL_OK;
}

int ParseRirHeader(BufferedReader &reader, RIRInfo &info)
{
    u8 block[kRirHeaderBlockBytes];
    if (reader.Read(block, sizeof block) != sizeof block)
        return ABL_FAILED;
    RIRHeader &header = info.header;
    header.first = block[0];
    std::memcpy(header.version, block + 1, 4);
    std::memcpy(header.productId, block + 5, 16);
    header.spare = block[21];
    header.memorySharing = block[22];
    header.count = HostUnsignedInteger32(block[26], block[25], block[24], block[23]);
    // Checked before the loop because count bounds the index into info.files, which has
    // kRirMaxSections entries.
    if (header.count < kRirMinSections || header.count > kRirMaxSections)
        return ABL_FAILED;
    for (u32 i = 0; i < header.count; ++i)
        if (ParseRirMetadata(block + kRirMainHeaderBytes + i * kRirDescriptorBytes, kRirDescriptorBytes, info.files[i])
            != ABL_OK)
            return ABL_FAILED;
    return ABL_OK;
}
