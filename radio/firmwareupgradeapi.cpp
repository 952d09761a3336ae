/*
 * Writes, reads and verifies the radio's flash through bootloader commands. The slower path
 * handles a fragment in slices: set address and length, send the data, then compare a checksum or
 * a read-back, with retries. The quick path starts through the application worker, waits for the
 * erase, streams numbered blocks, then asks which are missing and sends those again before the
 * reset. FlashLookupTable uses the fragment reader to load a table that maps an image type to its
 * address and size.
 */
#include "radio/firmwareupgradeapi.h"

#include <cstring>

namespace {
void putLe32(u8 *bytes, u32 value)
{
    bytes[0] = static_cast<u8>(value);
    bytes[1] = static_cast<u8>(value >> 8);
    bytes[2] = static_cast<u8>(value >> 16);
    bytes[3] = static_cast<u8>(value >> 24);
}

// HostUnsignedInteger32 takes the highest byte first, so the bytes are passed in reverse: 78 56 34
// 12 in hexadecimal gives 0x12345678.
u32 le32(const u8 *bytes)
{
    return HostUnsignedInteger32(bytes[3], bytes[2], bytes[1], bytes[0]);
}
} // namespace

FirmwareUpgradeApi::FirmwareUpgradeApi(MemoryManagerInterface &allocator, BootloaderBoardWorker &bootloader,
                                       AppBoardWorker &app, PrintCallback printCallback)
    : m_app(&app), m_bootloader(&bootloader), m_allocator(&allocator), m_print(printCallback)
{
}

int FirmwareUpgradeApi::shortWrite(BOOTLOADER_COMMAND command, const u8 *data, u8 n, bool withStatus)
{
    // withStatus selects the worker call; Ping and Reboot are the two commands here that pass
    // false.
    ShortWritePacket packet(*m_allocator, command, data, n);
    return withStatus ? m_bootloader->SendUpgradeShortWritePacket(packet) : m_bootloader->SendShortWritePacket(packet);
}

int FirmwareUpgradeApi::Ping()
{
    const u8 zero = 0;
    return shortWrite(BOOTLOADER_COMMAND_PING, &zero, 1, false);
}

int FirmwareUpgradeApi::GetBasicInformation(BasicInformation &info)
{
    ByteArray bytes(*m_allocator);
    const int result = m_bootloader->ReadData(BOOTLOADER_COMMAND_BASIC_INFORMATION, 6, bytes, false);
    if (result != ABL_OK)
        return result;
    // The first byte must be 1 or 2; any other value means the answer cannot be interpreted, and
    // info is left unchanged.
    if (bytes.GetSize() < 6 || (bytes[0] != 1 && bytes[0] != 2))
        return ABL_FAILED;
    info.flag = bytes[0] == 1 ? 1 : 0;
    info.deviceType = bytes[1];
    info.value = le32(bytes.GetData() + 2);
    return ABL_OK;
}

int FirmwareUpgradeApi::ReadConfiguration(u32 address, u32 size)
{
    u8 arguments[8];
    putLe32(arguments, address);
    putLe32(arguments + 4, size);
    return shortWrite(BOOTLOADER_COMMAND_READ_FLASH_CONFIGURATION, arguments, 8, true);
}

int FirmwareUpgradeApi::WriteConfiguration(u32 address, u32 size)
{
    u8 arguments[8];
    putLe32(arguments, address);
    putLe32(arguments + 4, size);
    return shortWrite(BOOTLOADER_COMMAND_WRITE_CONFIGURATION, arguments, 8, true);
}

int FirmwareUpgradeApi::ReadFragment(u32 address, size_t size, ByteArray &out)
{
    // Each slice needs its own address and length before its data is requested. All slices share
    // the one output buffer, so the callers here clear it first. A size of zero succeeds without
    // any exchange.
    for (size_t offset = 0; offset < size; offset += kFragmentSliceBytes) {
        const u32 slice = u32(size - offset < kFragmentSliceBytes ? size - offset : kFragmentSliceBytes);
        int result = ReadConfiguration(u32(address + offset), slice);
        if (result != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi::ReadFragment failed to set configuration for read\n");
            return result;
        }
        result = m_bootloader->ReadData(BOOTLOADER_COMMAND_READ_FLASH_DATA, slice, out, true);
        if (result != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi::ReadFragment failed to read data\n");
            return result;
        }
    }
    return ABL_OK;
}

int FirmwareUpgradeApi::WriteFragmentChecksum(u32 &sum)
{
    ByteArray bytes(*m_allocator);
    const int result = m_bootloader->ReadData(BOOTLOADER_COMMAND_READ_CHECKSUM, 4, bytes, true);
    // On failure the sum is set to zero, so callers must look at the result and not at the sum.
    sum = result == ABL_OK && bytes.GetSize() >= 4 ? le32(bytes.GetData()) : 0;
    if (result == ABL_OK && bytes.GetSize() < 4)
        return ABL_FAILED;
    return result;
}

u32 FirmwareUpgradeApi::WordSum(const u8 *bytes, size_t size)
{
    u32 sum = 0;
    // Only whole words count, and the sum wraps at 32 bits. The nine bytes 01 00 00 00 02 00 00 00
    // 05 give 3; the final 05 is left out.
    for (size_t i = 0; i + 4 <= size; i += 4)
        sum += le32(bytes + i);
    return sum;
}

int FirmwareUpgradeApi::WriteFragment(u32 address, size_t size, BufferedReader &reader, bool flag)
{
    // The value is thrown away: this call only finds out whether the bootloader answers the
    // checksum command. If not, every slice is verified by reading it back.
    u32 probe = 0;
    const bool byChecksum = WriteFragmentChecksum(probe) == ABL_OK;
    DebugPrint(m_print, byChecksum ? "FirmwareUpgradeApi::support fast burning\n"
                                   : "FirmwareUpgradeApi::not support fast burning\n");
    ByteArray slice(*m_allocator, nullptr, 0, kFragmentSliceBytes);
    ByteArray readBack(*m_allocator, nullptr, 0, kFragmentSliceBytes);
    for (size_t offset = 0; offset < size; offset += kFragmentSliceBytes) {
        const size_t length = size - offset < kFragmentSliceBytes ? size - offset : kFragmentSliceBytes;
        // The slice is read once, outside the retry loop, because the reader moves forward; each
        // attempt sends the same buffer again.
        if (!slice.Resize(length) || reader.Read(slice.GetData(), length) != length) {
            DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to read firmware data\n");
            return ABL_FAILED;
        }
        const u32 sliceAddress = u32(address + offset);
        int result = ABL_FAILED;
        for (int attempt = 0; attempt < kFragmentAttempts; ++attempt) {
            // With flag set, no address is configured and nothing is verified; the slice is only
            // sent, and sent again if the write fails.
            if (!flag) {
                result = WriteConfiguration(sliceAddress, u32(length));
                if (result != ABL_OK) {
                    DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to set configuration for write\n");
                    // The error stays in result, so if this was the last attempt the caller
                    // receives it.
                    continue;
                }
            }
            result = m_bootloader->WriteData(slice);
            if (result != ABL_OK) {
                DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to write data\n");
                continue;
            }
            if (flag)
                break;
            bool good = false;
            if (byChecksum) {
                u32 sum = 0;
                result = WriteFragmentChecksum(sum);
                if (result != ABL_OK) {
                    DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to get board checksum\n");
                    continue;
                }
                // Compares the radio's sum with one worked out here over the same slice, which
                // avoids reading the data back.
                good = sum == WordSum(slice.GetData(), length);
                // The radio's sum leaves out the bytes after the last whole
                // word; those are compared by reading them back.
                const size_t tail = length % 4;
                if (good && tail) {
                    readBack.Clear();
                    // For a slice of 10 bytes the tail is 2, so the two bytes at offset 8 are
                    // fetched and compared.
                    result = ReadFragment(u32(sliceAddress + length - tail), tail, readBack);
                    if (result != ABL_OK) {
                        DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to read data\n");
                        continue;
                    }
                    good = readBack.GetSize() == tail
                        && std::memcmp(readBack.GetData(), slice.GetData() + length - tail, tail) == 0;
                }
            } else {
                readBack.Clear();
                result = ReadFragment(sliceAddress, length, readBack);
                if (result != ABL_OK) {
                    DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to read data\n");
                    continue;
                }
                good = readBack == slice;
            }
            if (good) {
                result = ABL_OK;
                break;
            }
            DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to verify written data\n");
            // The exchange itself succeeded, so result still holds ABL_OK here. Without this line
            // a mismatch on the last attempt would be returned as success.
            result = ABL_FAILED;
        }
        if (result != ABL_OK)
            return result;
    }
    return ABL_OK;
}

int FirmwareUpgradeApi::EraseFlash(u32 address, u32 size)
{
    // The 64-bit offset cannot wrap when size is close to the 32-bit limit, which would keep the
    // loop running. A size that ends inside a sector still erases that whole sector.
    for (uint64_t offset = 0; offset < size; offset += kEraseSectorBytes) {
        u8 argument[4];
        putLe32(argument, u32(address + offset));
        const int result = shortWrite(BOOTLOADER_COMMAND_ERASE_FLASH_SECTOR, argument, 4, true);
        if (result != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi::EraseFlash failed to erase flash sector\n");
            return result;
        }
    }
    return ABL_OK;
}

int FirmwareUpgradeApi::SetUpgradeState(UPGRADE_STATE state)
{
    const u8 byte = state;
    return shortWrite(BOOTLOADER_COMMAND_UPGRADE_STATE, &byte, 1, true);
}

int FirmwareUpgradeApi::SetAppBootSource(APP_BOOT_SOURCE source)
{
    // Application and MAC sources share one command, and the lowest bit tells them apart: source 1
    // is sent as 3 here and as 2 by SetMacBootSource.
    const u8 byte = static_cast<u8>(source * 2 + 1);
    return shortWrite(BOOTLOADER_COMMAND_BOOT_SOURCE, &byte, 1, true);
}

int FirmwareUpgradeApi::SetMacBootSource(MAC_BOOT_SOURCE source)
{
    const u8 byte = static_cast<u8>(source * 2);
    return shortWrite(BOOTLOADER_COMMAND_BOOT_SOURCE, &byte, 1, true);
}

int FirmwareUpgradeApi::Reboot(REBOOT_DEVICE device)
{
    const int result = shortWrite(BOOTLOADER_COMMAND_REBOOT, &device, 1, false);
    if (result != ABL_OK)
        DebugPrint(m_print, "FirmwareUpgradeApi::Reboot failed to send reboot command\n");
    return result;
}

int FirmwareUpgradeApi::IsBootloaderSupportQuickBurn()
{
    const u8 parameter = 1;
    // This question goes to the application worker, as does the start command; the rest of the
    // quick burn goes through the bootloader worker.
    Command command(*m_allocator, IS_QUICK_BURN_SUPPORTED, COMMAND_TYPE_READ, &parameter, 1, 0xFF);
    return m_app->SendCommand(command, kParameterTimeoutMs);
}

bool FirmwareUpgradeApi::QuickBurnFits(size_t size)
{
    // Rounds up, so one byte beyond a full block costs another block. The sum is made in 64 bits
    // so that it cannot overflow for a 32-bit size.
    const uint64_t blocks = (uint64_t(size) + kQuickBurnBlockBytes - 1) / kQuickBurnBlockBytes;
    // Block numbers run from 0 to blocks - 1, and this bound keeps them below the value of that
    // reset command.
    return blocks < QUICK_BURN_RESET_AFTER_APPLICATION;
}

int FirmwareUpgradeApi::SendStartQuickBurn(DEVICE device, size_t size)
{
    if (!QuickBurnFits(size))
        return ABL_FAILED;
    u8 parameters[5];
    // Four bytes of size, lowest first, then the device.
    putLe32(parameters, u32(size));
    parameters[4] = static_cast<u8>(device);
    Command command(*m_allocator, START_QUICK_BURN, COMMAND_TYPE_WRITE, parameters, sizeof parameters, 0xFF);
    return m_app->SendCommand(command, kParameterTimeoutMs);
}

int FirmwareUpgradeApi::quickBurnCommand(QUICK_BURN_COMMAND address, int timeoutMs)
{
    const u8 zero = 0;
    QuickBurnPacket packet(*m_allocator, address, &zero, 1);
    return m_bootloader->SendQuickBurnCommand(packet, timeoutMs);
}

int FirmwareUpgradeApi::WaitToFinishErase()
{
    // Only an answer that reports the end of the erase is success; a unit
    // that keeps answering "busy" ends in a time-out.
    int result = ABL_TIMEOUT;
    for (int poll = 0; poll < kEraseStatusPolls; ++poll) {
        const int answered = quickBurnCommand(QUICK_BURN_ERASE_STATUS, kEraseStatusTimeoutMs);
        if (answered != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi:: Failed to send quick burn erase command Result = %d\n", answered);
            result = answered;
            // A failed exchange uses up one poll and does not end the wait.
            continue;
        }
        const Command &answer = m_bootloader->GetResponseParams();
        if (answer.GetParametersSize() == 1 && answer.GetParameters()[0] == kEraseDone)
            return ABL_OK;
        result = ABL_TIMEOUT;
    }
    return result;
}

int FirmwareUpgradeApi::SendImageData(BufferedReader &reader, size_t size)
{
    // Stays the answer when the size is zero, since no block is then sent.
    int result = ABL_FAILED;
    if (!QuickBurnFits(size))
        return result;
    ByteArray block(*m_allocator, nullptr, 0, kQuickBurnBlockBytes);
    for (size_t k = 0; k * kQuickBurnBlockBytes < size; ++k) {
        const size_t rest = size - k * kQuickBurnBlockBytes;
        // Only the last block may be shorter than the rest.
        const size_t length = rest < kQuickBurnBlockBytes ? rest : kQuickBurnBlockBytes;
        if (!block.Resize(length) || reader.Read(block.GetData(), length) != length) {
            DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to read firmware data\n");
            return ABL_FAILED;
        }
        // A failed send does not stop the stream, and result describes the last block only.
        // SendMissedMessages afterwards asks the radio which blocks it lacks. A failed read does
        // stop it, because the data after it would no longer line up with the block numbers.
        result = m_bootloader->SendQuickBurnData(u32(k), block);
        if (result != ABL_OK)
            DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to write data\n");
    }
    return result;
}

int FirmwareUpgradeApi::GetMissingPackets(MissingPacketMessage &message)
{
    const int result = quickBurnCommand(QUICK_BURN_GET_MISSING_BLOCKS, kQuickBurnCommandTimeoutMs);
    if (result != ABL_OK)
        return result;
    const Command &answer = m_bootloader->GetResponseParams();
    const size_t size = answer.GetParametersSize();
    if (size < 2)
        return ABL_FAILED;
    // The count and the indexes are both sent low byte first. The answer 02 00 05 00 09 00 has
    // size 6, so received is (6 - 2) / 2 = 2 and the blocks are 5 and 9.
    const u8 *bytes = answer.GetParameters();
    // The count is bounded by the indexes that the answer really holds.
    size_t count = HostUnsignedInteger16(bytes[1], bytes[0]);
    const size_t received = (size - 2) / 2;
    if (count > received)
        count = received;
    // Keeps the copy below within the message's fixed array; blocks beyond it can be reported
    // again in a later pass.
    if (count > kMaxMissingBlocks)
        count = kMaxMissingBlocks;
    message.count = u16(count);
    for (size_t i = 0; i < count; ++i)
        message.blocks[i] = HostUnsignedInteger16(bytes[3 + 2 * i], bytes[2 + 2 * i]);
    return ABL_OK;
}

int FirmwareUpgradeApi::ResendMissingPacket(MissingPacketMessage &message, BufferedReader &reader, size_t size,
                                            size_t fileOffset)
{
    // Reading starts again at the beginning of the image, and every block is read even if it is
    // not wanted, so that k keeps step with the file position.
    reader.SetFileOffset(fileOffset);
    // These bytes were already counted on the first reading; counting them again would push the
    // progress too far.
    reader.SetProgressEnable(false);
    // Remains a failure if none of the listed numbers belongs to this image.
    int result = ABL_FAILED;
    const size_t count = message.count < kMaxMissingBlocks ? message.count : kMaxMissingBlocks;
    ByteArray block(*m_allocator, nullptr, 0, kQuickBurnBlockBytes);
    for (size_t k = 0; k * kQuickBurnBlockBytes < size; ++k) {
        const size_t rest = size - k * kQuickBurnBlockBytes;
        const size_t length = rest < kQuickBurnBlockBytes ? rest : kQuickBurnBlockBytes;
        if (!block.Resize(length) || reader.Read(block.GetData(), length) != length) {
            DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to read firmware data\n");
            result = ABL_FAILED;
            // Leaves by break and not by return, so that progress reporting is switched on again
            // below.
            break;
        }
        for (size_t i = 0; i < count; ++i) {
            if (message.blocks[i] != k)
                continue;
            result = m_bootloader->SendQuickBurnData(u32(k), block);
            if (result != ABL_OK)
                DebugPrint(m_print, "FirmwareUpgradeApi::WriteFragment failed to write data\n");
        }
    }
    reader.SetProgressEnable(true);
    return result;
}

// Alternates between asking and resending until the radio reports nothing missing. A resend alone
// is not success: the next pass has to confirm it with a count of zero, so running out of passes
// is a failure even if the last resend went well.
int FirmwareUpgradeApi::SendMissedMessages(BufferedReader &reader, size_t size, size_t fileOffset)
{
    for (int pass = 0; pass < kMissingBlockPasses; ++pass) {
        MissingPacketMessage message;
        bool answered = false;
        // Asking is repeated a limited number of times, since a single lost answer should not end
        // the upgrade.
        for (int query = 0; query < kMissingQueries && !answered; ++query)
            answered = GetMissingPackets(message) == ABL_OK;
        if (!answered || GetMissingPackets(message) != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi::Fail to get missing packets \n");
            return ABL_FAILED;
        }
        if (message.count == 0)
            return ABL_OK;
        if (ResendMissingPacket(message, reader, size, fileOffset) != ABL_OK) {
            DebugPrint(m_print, "FirmwareUpgradeApi::Fail to Resend missing packets \n");
            return ABL_FAILED;
        }
    }
    return ABL_FAILED;
}

int FirmwareUpgradeApi::ResetBootloaderQuickBurn(bool applicationImage)
{
    // The reset command depends on which image was burnt, so the flag must match the image just
    // sent.
    return quickBurnCommand(applicationImage ? QUICK_BURN_RESET_AFTER_APPLICATION : QUICK_BURN_RESET_AFTER_MAC,
                            kQuickBurnCommandTimeoutMs);
}

FlashLookupTable::FlashLookupTable(MemoryManagerInterface &allocator, FirmwareUpgradeApi &api,
                                   PrintCallback printCallback)
    : m_api(&api), m_header(allocator), m_table(allocator), m_print(printCallback)
{
}

int FlashLookupTable::ReadTableFromDevice()
{
    // Emptied first so that a second call does not mix old and new data, and so that
    // GetFlashLookupInfo refuses to work after a header that could not be read.
    m_header.Clear();
    m_table.Clear();
    int result = m_api->ReadFragment(kLookupHeaderAddress, kLookupHeaderBytes, m_header);
    if (result != ABL_OK || m_header.GetSize() != kLookupHeaderBytes) {
        DebugPrint(m_print, "FlashLookupTable: failed to read lookup table header\n");
        return result != ABL_OK ? result : ABL_FAILED;
    }
    // The table's length in bytes comes from header bytes 2 and 3, low byte first: 1B 00 means 27
    // bytes.
    const size_t length = HostUnsignedInteger16(m_header[3], m_header[2]);
    result = m_api->ReadFragment(kLookupTableAddress, length, m_table);
    if (result != ABL_OK) {
        DebugPrint(m_print, "FlashLookupTable: failed to read lookup table\n");
        return result;
    }
    // Header bytes 5 to 8 hold the checksum of the table, lowest byte first. It is compared with a
    // register that starts at 0, so both sides must use that same start value.
    const u32 stored = HostUnsignedInteger32(m_header[8], m_header[7], m_header[6], m_header[5]);
    const u32 computed = CRC32(m_table.GetData(), m_table.GetSize(), 0);
    if (stored != computed) {
        DebugPrint(m_print, "FlashLookupTable: incorrect lookup table CRC expected=%x actual=%x\n", stored, computed);
        return ABL_FAILED;
    }
    return ABL_OK;
}

int FlashLookupTable::GetFlashLookupInfo(FLASH_LOOKUP_TYPE type, u32 &address, u32 &size)
{
    // ReadTableFromDevice must have run; before that the header is empty and the lookup fails
    // here.
    if (m_header.GetSize() != kLookupHeaderBytes) {
        DebugPrint(m_print, "FlashLookupTable: invalid lookup header size\n");
        return ABL_FAILED;
    }
    const size_t entries = m_header[4];
    // Header byte 4 gives the number of entries; a table holding more than that contradicts its
    // header.
    if (m_table.GetSize() > entries * kLookupEntryBytes) {
        DebugPrint(m_print, "FlashLookupTable: invalid lookup table size\n");
        return ABL_FAILED;
    }
    if (entries == 0)
        return ABL_FAILED;
    // Also bounded by the bytes really present, so a table shorter than its entry count is
    // searched only up to the last complete entry.
    for (size_t i = 0; i < entries && (i + 1) * kLookupEntryBytes <= m_table.GetSize(); ++i) {
        const u8 *entry = m_table.GetData() + i * kLookupEntryBytes;
        // An entry is one type byte, four address bytes and four size bytes, low byte first. The
        // first match wins, and without one address and size keep their old values.
        if (entry[0] != type)
            continue;
        address = HostUnsignedInteger32(entry[4], entry[3], entry[2], entry[1]);
        size = HostUnsignedInteger32(entry[8], entry[7], entry[6], entry[5]);
        return ABL_OK;
    }
    return ABL_FAILED;
}
