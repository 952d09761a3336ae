/*
 * Declares the commands that upgrade code sends to the radio through the bootloader and
 * application workers, and a flash lookup table reader that works through them. An image can go
 * out as flash fragments or by quick burn, which numbers its blocks so that missing ones can be
 * asked for and sent again. Calls return an int result and hand data back through reference
 * parameters.
 */
#pragma once

#include "radio/appboardworker.h"
#include "radio/bootloaderboardworker.h"
#include "radio/bufferedreader.h"

typedef u32 DEVICE_TYPE;
enum : DEVICE_TYPE { DEVICE_TYPE_TX = 1, DEVICE_TYPE_RX = 2 };

// The application is 0 here but 9 in FLASH_LOOKUP_TYPE, so a value of one enum must be mapped to
// the other, not cast.
enum DEVICE : u32 {
    DEVICE_APPLICATION = 0,
    DEVICE_MAC = 1,
};

enum UPGRADE_STATE : u8 {
    UPGRADE_STATE_STARTED = 1,
    UPGRADE_STATE_FINISHED = 2,
};

// These aliases are all plain u8, so the compiler does not notice one passed in place of another.
typedef u8 REBOOT_DEVICE;
typedef u8 APP_BOOT_SOURCE;
typedef u8 MAC_BOOT_SOURCE;

enum FLASH_LOOKUP_TYPE : u8 {
    FLASH_LOOKUP_TYPE_MAC = 6,
    FLASH_LOOKUP_TYPE_APPLICATION = 9,
};

// The zero default of deviceType matches neither DEVICE_TYPE_TX (1) nor DEVICE_TYPE_RX (2), so an
// unfilled record names no device type.
struct BasicInformation {
    u32 flag = 0;
    u32 deviceType = 0;
    u32 value = 0;
};

const size_t kMaxMissingBlocks = 127;

// A u16 count can exceed the array, so an index must also stay below kMaxMissingBlocks. The record
// takes 2 + 127 * 2 = 256 bytes.
struct MissingPacketMessage {
    u16 count = 0;
    u16 blocks[kMaxMissingBlocks] = {};
};

const size_t kFragmentSliceBytes = 1024;
// 65536 bytes, which is 64 slices of kFragmentSliceBytes.
const u32 kEraseSectorBytes = 0x10000;
const int kFragmentAttempts = 3;
const int kEraseStatusPolls = 5;
const int kEraseStatusTimeoutMs = 3000;
const int kQuickBurnCommandTimeoutMs = 4000;
const int kMissingQueries = 3;
const int kMissingBlockPasses = 200;
const u8 kEraseDone = 2;

// The radio bootloader's vocabulary as the upgrade flows use it.
class FirmwareUpgradeApi
{
public:
    FirmwareUpgradeApi(MemoryManagerInterface &allocator, BootloaderBoardWorker &bootloader, AppBoardWorker &app,
                       PrintCallback printCallback);

    int Ping();
    int GetBasicInformation(BasicInformation &info);
    int ReadConfiguration(u32 address, u32 size);
    int WriteConfiguration(u32 address, u32 size);
    int ReadFragment(u32 address, size_t size, ByteArray &out);
    int WriteFragmentChecksum(u32 &sum);
    int WriteFragment(u32 address, size_t size, BufferedReader &reader, bool flag);
    int EraseFlash(u32 address, u32 size);
    int SetUpgradeState(UPGRADE_STATE state);
    int SetAppBootSource(APP_BOOT_SOURCE source);
    int SetMacBootSource(MAC_BOOT_SOURCE source);
    int Reboot(REBOOT_DEVICE device);

    int IsBootloaderSupportQuickBurn();
    int SendStartQuickBurn(DEVICE device, size_t size);
    // Whether every block of an image of size bytes gets a number below the
    // first quick-burn command address (which also keeps the size in 32 bits).
    static bool QuickBurnFits(size_t size);
    int WaitToFinishErase();
    int SendImageData(BufferedReader &reader, size_t size);
    int GetMissingPackets(MissingPacketMessage &message);
    int ResendMissingPacket(MissingPacketMessage &message, BufferedReader &reader, size_t size, size_t fileOffset);
    int SendMissedMessages(BufferedReader &reader, size_t size, size_t fileOffset);
    int ResetBootloaderQuickBurn(bool applicationImage);

    // The sum, wrapping, of the little-endian 32-bit words of bytes; a
    // trailing 1 to 3 bytes are not counted.
    static u32 WordSum(const u8 *bytes, size_t size);

private:
    int shortWrite(BOOTLOADER_COMMAND command, const u8 *data, u8 n, bool withStatus);
    // Quick-burn commands are told apart from image blocks by their address, which is why
    // QuickBurnFits keeps block numbers below the first of them.
    int quickBurnCommand(QUICK_BURN_COMMAND address, int timeoutMs);

    // Not owned: the class has no destructor to free them, so the workers and the allocator must
    // outlive it.
    AppBoardWorker *m_app;
    BootloaderBoardWorker *m_bootloader;
    MemoryManagerInterface *m_allocator;
    PrintCallback m_print;
};

const u32 kLookupHeaderAddress = 512;
const u32 kLookupHeaderBytes = 9;
// The table follows the header directly: 512 + 9 = 521. A change to the header's address or size
// moves this too.
const u32 kLookupTableAddress = 521;
const size_t kLookupEntryBytes = 11;

// The radio's table of where each firmware image lives in its flash.
class FlashLookupTable
{
public:
    FlashLookupTable(MemoryManagerInterface &allocator, FirmwareUpgradeApi &api, PrintCallback printCallback);

    int ReadTableFromDevice();
    int GetFlashLookupInfo(FLASH_LOOKUP_TYPE type, u32 &address, u32 &size);

private:
    FirmwareUpgradeApi *m_api;
    ByteArray m_header;
    ByteArray m_table;
    PrintCallback m_print;
};
