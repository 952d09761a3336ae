/*
 * Runs a firmware upgrade from a container file and the mode changes it needs. RirFirmwareUpgrade
 * parses the header, asks the radio which side it is, burns the sections for that side and skips
 * the others, then returns the radio to its application and restarts it. Application commands go
 * through m_app and bootloader exchanges through m_api, so the steps first find out with queryMode
 * which program is answering. One reader feeds all sections in file order, and its position must
 * stand at the start of a section when that section's turn comes. Its read reports drive the
 * progress events.
 */
#include "radio/businesslogicrepository.h"

#include "device/clock.h"

#include <cstdio>
#include <cstring>

// Keeps pointers to all four arguments, so they have to outlive this object. The memory manager is
// picked up once, here; replacing it in the PSA later has no effect on this class.
BusinessLogicRepository::BusinessLogicRepository(const PSA &psa, AppBoardWorker &app, FirmwareUpgradeApi &api,
                                                 ExtendedError &error)
    : m_psa(&psa), m_memory(psa.memoryManagerInterface), m_app(&app), m_api(&api), m_extendedError(&error)
{
}

void BusinessLogicRepository::postProgress(u8 percent)
{
    m_psa->eventInterface->SetEventWithParams(PROGRESS_EVENT, &percent, 1);
}

void BusinessLogicRepository::UpdateProgress(size_t bytes)
{
    // No upgrade has announced its size yet, and the division below needs a nonzero total.
    if (m_total == 0)
        return;
    m_done += bytes;
    // With nothing read, the subtraction below would wrap around to a huge unsigned number.
    if (m_done == 0)
        return;
    // With a total of 1000 and 256 bytes read this is 25500 / 1000, so 25. Bytes read again for
    // repairs count too and can carry the figure past the total, which the cap below absorbs.
    uint64_t percent = (m_done * 100 - 100) / m_total;
    // Only a finished upgrade posts 100.
    if (percent > 99)
        percent = 99;
    // Posts a figure once and never a smaller one, so many small reads do not flood the host with
    // events.
    if (percent > m_lastPercent) {
        m_lastPercent = static_cast<u8>(percent);
        postProgress(m_lastPercent);
    }
}

void BusinessLogicRepository::ReadDeviceCallback(const u8 *data, size_t size)
{
    m_app->ReceivePacket(data, size);
}

// Sends one application command and waits for its answer. The answer's parameters are then fetched
// from m_app, before another command is sent.
int BusinessLogicRepository::command(APPLICATION_COMMANDS id, COMMAND_TYPE type, const u8 *parameters, size_t n,
                                     int timeoutMs)
{
    Command request(*m_memory, id, type, parameters, n, 0xFF);
    return m_app->SendCommand(request, timeoutMs);
}

// Sets mode on every path, so callers may look at mode alone. The return value matters when mode
// is Undetermined and then holds the reason.
int BusinessLogicRepository::queryMode(Mode &mode, int timeoutMs)
{
    const int result = command(IS_BOOTLDR, COMMAND_TYPE_READ, nullptr, 0, timeoutMs);
    // ABL_FAILED counts as an answer from a live radio that will not carry out the command, unlike
    // a timeout. It is therefore reported as a mode of its own with ABL_OK.
    if (result == ABL_FAILED) {
        mode = Mode::Refusing;
        return ABL_OK;
    }
    if (result != ABL_OK) {
        mode = Mode::Undetermined;
        return result;
    }
    const Command &answer = m_app->GetResponseParams();
    // This is the one path that pairs Undetermined with ABL_FAILED; RestartSystem relies on that
    // pairing.
    if (answer.GetParametersSize() != 1) {
        mode = Mode::Undetermined;
        return ABL_FAILED;
    }
    mode = answer.GetParameters()[0] == 0 ? Mode::Application : Mode::Bootloader;
    return ABL_OK;
}

int BusinessLogicRepository::IsBootloader(bool &inBootloader, bool &refused, int timeoutMs)
{
    Mode mode;
    const int result = queryMode(mode, timeoutMs);
    // On failure both outputs keep the values the caller gave them.
    if (mode == Mode::Undetermined)
        return result;
    // A refusing radio is reported as being in the bootloader, with refused set so that the caller
    // can tell the two apart.
    inBootloader = mode != Mode::Application;
    refused = mode == Mode::Refusing;
    return ABL_OK;
}

int BusinessLogicRepository::GetDeviceType(DEVICE_TYPE &type)
{
    const int result = command(GET_APP_BOARD_TYPE, COMMAND_TYPE_READ, nullptr, 0, kParameterTimeoutMs);
    // A refusal suggests that the application is not the one answering, so the type is taken from
    // the bootloader's basic information instead. Other errors, such as a timeout, are returned
    // without that second question.
    if (result == ABL_FAILED) {
        BasicInformation info;
        const int basic = m_api->GetBasicInformation(info);
        if (basic == ABL_OK)
            type = info.deviceType;
        return basic;
    }
    if (result != ABL_OK)
        return result;
    const Command &answer = m_app->GetResponseParams();
    if (answer.GetParametersSize() != 1)
        return ABL_FAILED;
    type = answer.GetParameters()[0];
    return ABL_OK;
}

int BusinessLogicRepository::GetRirVersion(char *text, size_t size)
{
    const int result = command(CMD_GET_RIR_VERSION, COMMAND_TYPE_READ, nullptr, 0, kParameterTimeoutMs);
    if (result != ABL_OK)
        return result;
    const Command &answer = m_app->GetResponseParams();
    const size_t n = answer.GetParametersSize();
    // An answer of exactly four bytes is refused along with those under three.
    if (n == 4 || n < 3 || !text || size == 0)
        return ABL_FAILED;
    const u8 *p = answer.GetParameters();
    // Bytes 2, 10 and 5 give "2.10.5". A buffer that is too small gets a shortened text, still
    // ended by a null.
    std::snprintf(text, size, "%d.%d.%d", p[0], p[1], p[2]);
    return ABL_OK;
}

void BusinessLogicRepository::pause()
{
    // The result of the wait is ignored; the call serves as a delay of up to kPauseMs.
    m_psa->eventInterface->WaitForEvent(PAUSE_EVENT, kPauseMs);
}

// Polls until the radio gives a usable answer or a refusal. ABL_OK means that it responds again,
// in whichever mode, so a caller that needs a certain mode has to ask for it.
int BusinessLogicRepository::WaitForDeviceRestart()
{
    const PrintCallback print = m_psa->printCallback;
    DebugPrint(print, "WaitForDeviceRestart: Waiting for Device to Restart\n");
    for (int attempt = 0; attempt < kRestartTries; ++attempt) {
        DebugPrint(print, "WaitForDeviceRestart: Try %d\n", attempt);
        // Waiting before the question gives the radio time to go down; asked at once, it could
        // still answer from before the restart.
        pause();
        Mode mode;
        queryMode(mode);
        if (mode != Mode::Undetermined)
            return ABL_OK;
    }
    // A radio that never answers again has not restarted.
    DebugPrint(print, "WaitForDeviceRestart: no answer from the device\n");
    return ABL_TIMEOUT;
}

// Pings until the bootloader answers. When all tries fail, the caller gets the error of the last
// ping.
int BusinessLogicRepository::WaitForBootloader()
{
    int result = ABL_FAILED;
    for (int attempt = 0; attempt < kBootloaderPings; ++attempt) {
        result = m_api->Ping();
        if (result == ABL_OK)
            return ABL_OK;
        pause();
    }
    return result;
}

int BusinessLogicRepository::execBootloaderHelper(int t)
{
    const PrintCallback print = m_psa->printCallback;
    // With t = 0 the sources are 4 for the application and 2 for the MAC; with t = 1 both are 7.
    const u8 appSource = static_cast<u8>(t * 3 + 4);
    const u8 macSource = static_cast<u8>(t * 5 + 2);
    Mode mode;
    int result = queryMode(mode);
    if (mode == Mode::Undetermined) {
        DebugPrint(print, "ExecBootloader: IsBootloader failed\n");
        return result;
    }
    if (mode == Mode::Application) {
        // The first byte picks the processor, 1 for the application and 0 for the MAC; the second
        // is its boot source. Both sources must be set before the restart, because the restart is
        // what puts them to use.
        const u8 app[2] = {1, appSource};
        result = command(SET_BOOT_SRC, COMMAND_TYPE_WRITE, app, 2, kParameterTimeoutMs);
        if (result != ABL_OK) {
            DebugPrint(print, "ExecBootloader: failed to set APP boot source\n");
            return result;
        }
        const u8 mac[2] = {0, macSource};
        result = command(SET_BOOT_SRC, COMMAND_TYPE_WRITE, mac, 2, kParameterTimeoutMs);
        if (result != ABL_OK) {
            DebugPrint(print, "ExecBootloader: failed to set MAC boot source\n");
            return result;
        }
        // The result is not examined here; whether the restart worked is decided by the pings
        // below.
        command(SYSTEM_RESTART, COMMAND_TYPE_WRITE, nullptr, 0, kParameterTimeoutMs);
    } else {
        // Reached in bootloader mode and also when the radio refused the mode question. The same
        // two sources are set, this time through bootloader exchanges.
        result = m_api->SetMacBootSource(macSource);
        if (result != ABL_OK) {
            DebugPrint(print, "ExecBootloader: cannot set MAC boot source\n");
            return result;
        }
        result = m_api->SetAppBootSource(appSource);
        if (result != ABL_OK) {
            DebugPrint(print, "ExecBootloader: cannot set APP boot source\n");
            return result;
        }
        m_api->Reboot(kRebootDevice);
    }
    result = WaitForBootloader();
    if (result != ABL_OK) {
        DebugPrint(print, "FirmwareUpgradeWithReader: bootloader does not respond\n");
        return result;
    }
    return ABL_OK;
}

// Brings the radio into its bootloader. The flag chooses the pair of boot sources and has no
// influence if the bootloader is already running, since nothing is sent then.
int BusinessLogicRepository::ExecBootloader(bool flag)
{
    const PrintCallback print = m_psa->printCallback;
    const int t = flag ? 1 : 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        Mode mode;
        const int result = queryMode(mode);
        switch (mode) {
        case Mode::Bootloader:
            DebugPrint(print, "ExecBootloader: already in bootloader mode \n");
            return ABL_OK;
        case Mode::Application:
        // A refusal does not prove that the bootloader is ready, so this case goes through the
        // full sequence, which ends with a successful ping.
        case Mode::Refusing:
            return execBootloaderHelper(t);
        case Mode::Undetermined:
            // The first unclear answer earns one more try; the second is returned as an error.
            if (attempt == 1) {
                DebugPrint(print, "ExecBootloader: failed to read bootloader mode\n");
                return result;
            }
            break;
        }
    }
    return ABL_FAILED;
}

// Mirrors ExecBootloader: both boot sources go back to 0, then a reboot. A refusing radio is
// handled like one in the bootloader.
int BusinessLogicRepository::ExecApplication()
{
    const PrintCallback print = m_psa->printCallback;
    Mode mode;
    int result = queryMode(mode);
    if (mode == Mode::Application) {
        DebugPrint(print, "FirmwareUpgradeWithReader: already in application \n");
        return ABL_OK;
    }
    if (mode == Mode::Undetermined) {
        DebugPrint(print, "FirmwareUpgradeWithReader: cannot check if we are already in bootloader \n");
        return result;
    }
    // Both sources have to be reset before the reboot, or a processor would start again from the
    // source set for the bootloader.
    result = m_api->SetMacBootSource(0);
    if (result != ABL_OK) {
        DebugPrint(print, "FirmwareUpgradeWithReader: cannot set MAC boot source\n");
        return result;
    }
    result = m_api->SetAppBootSource(0);
    if (result != ABL_OK) {
        DebugPrint(print, "FirmwareUpgradeWithReader: cannot set APP boot source\n");
        return result;
    }
    m_api->Reboot(kRebootDevice);
    return WaitForDeviceRestart();
}

int BusinessLogicRepository::RestartSystem()
{
    Mode mode;
    const int result = queryMode(mode);
    // An answer of the wrong length still shows that something handles application commands, so
    // the restart command is tried. After other errors ExecApplication asks for the mode afresh.
    if (mode == Mode::Application || (mode == Mode::Undetermined && result == ABL_FAILED)) {
        command(SYSTEM_RESTART, COMMAND_TYPE_WRITE, nullptr, 0, kParameterTimeoutMs);
        return WaitForDeviceRestart();
    }
    const int back = ExecApplication();
    if (back != ABL_OK)
        return back;
    return WaitForDeviceRestart();
}

int BusinessLogicRepository::ChangeUartBaudrate(u32 rate)
{
    const PrintCallback print = m_psa->printCallback;
    // Without a host callback the speed stays as it is and that counts as success, so the burn
    // goes on at the current rate.
    if (!m_psa->baudRateCallback) {
        DebugPrint(print, "BurnImage: PSA not support change baudrate \n");
        return ABL_OK;
    }
    const u8 code = rate == kHighBaudRate ? kBaudCodeHigh : kBaudCodeOther;
    // The radio is told at the old rate, and the host follows once it has agreed. The other way
    // round, the command would go out at a rate the radio is not yet using.
    const int result = command(SET_BAUD_RATE, COMMAND_TYPE_WRITE, &code, 1, kParameterTimeoutMs);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnImage: boot loader version not support quick burn\n");
        return result;
    }
    m_psa->baudRateCallback(rate);
    DebugPrint(print, "BurnImage: set baud rate to high speed\n");
    return ABL_OK;
}

// Changes the host's side of the line and sends the radio nothing. In burnImageQuick each exit
// after the speed change passes through here, so that later exchanges do not start at the high
// rate.
void BusinessLogicRepository::lowSpeed()
{
    if (!m_psa->baudRateCallback) {
        DebugPrint(m_psa->printCallback, "BurnImage: PSA not support change baudrate \n");
        return;
    }
    m_psa->baudRateCallback(kLowBaudRate);
    DebugPrint(m_psa->printCallback, "BurnImage: set baud rate to low speed\n");
}

// Burns one image in quick mode: start, wait for the erase, send all blocks, repair the missed
// ones, reset. The reader must stand at the image's first byte on entry and is left just past its
// last one on success.
int BusinessLogicRepository::burnImageQuick(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage)
{
    const PrintCallback print = m_psa->printCallback;
    if (!FirmwareUpgradeApi::QuickBurnFits(size)) {
        DebugPrint(print, "BurnImageQuick: image of %llu bytes has more blocks than quick burn can number\n",
                   static_cast<unsigned long long>(size));
        return ABL_FAILED;
    }
    // Repairs go back to earlier blocks, so the image's start within the file has to be remembered
    // before any of it is read.
    const uint64_t start = reader.GetFileOffset();
    // Failing to change speed does not stop the burn; it is logged and the old rate is used.
    if (ChangeUartBaudrate(kHighBaudRate) != ABL_OK)
        DebugPrint(print, "BurnImage: Can't change UART to high speed\n");
    // The start request gets a second try before the burn is given up.
    int result = m_api->SendStartQuickBurn(image, size);
    if (result != ABL_OK)
        result = m_api->SendStartQuickBurn(image, size);
    if (result != ABL_OK) {
        lowSpeed();
        DebugPrint(print, "BurnImageQuick: Failed to set started upgrade state\n");
        return result;
    }
    // Data sent before the erase has finished could be lost or wiped, so this wait comes before
    // the first block.
    result = m_api->WaitToFinishErase();
    if (result != ABL_OK) {
        lowSpeed();
        DebugPrint(print, "BurnImageQuick: Wait To Finish Erase command failed!\n");
        return result;
    }
    result = m_api->SendImageData(reader, size);
    if (result != ABL_OK) {
        lowSpeed();
        DebugPrint(print, "BurnImageQuick: Send Image Data command failed!\n");
        return result;
    }
    Clock::instance().sleepMs(kQuickBurnStepPauseMs);
    // Has to come before the reset, while the bootloader is still able to take blocks. The start
    // offset lets it find a block in the file again.
    result = m_api->SendMissedMessages(reader, size, size_t(start));
    if (result != ABL_OK) {
        lowSpeed();
        DebugPrint(print, "BurnImageQuick: Failed to send missed messages\n");
        return result;
    }
    Clock::instance().sleepMs(kQuickBurnStepPauseMs);
    result = m_api->ResetBootloaderQuickBurn(applicationImage);
    if (result != ABL_OK) {
        lowSpeed();
        DebugPrint(print, "BurnImageQuick: Failed to reset bootloader quick burn\n");
        return result;
    }
    lowSpeed();
    // The section's bytes were read again for the repairs; the next section
    // starts after this one.
    reader.SetFileOffset(start + size);
    return WaitForDeviceRestart();
}

// Writes size bytes from the reader to flash at the given address. The radio must be in its
// bootloader, as the steps are bootloader exchanges.
int BusinessLogicRepository::BurnRawFlash(BufferedReader &reader, u32 address, size_t size)
{
    const PrintCallback print = m_psa->printCallback;
    int result = m_api->SetUpgradeState(UPGRADE_STATE_STARTED);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnRawFlash: failed to set started upgrade state\n");
        return result;
    }
    // Flash has to be erased before new data can be programmed into it.
    result = m_api->EraseFlash(address, u32(size));
    if (result != ABL_OK)
        return result;
    result = m_api->WriteFragment(address, size, reader, false);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnRawFlash: failed to write flash\n");
        return result;
    }
    // The finished state is set after all data is written; an error before this point leaves the
    // state at started.
    result = m_api->SetUpgradeState(UPGRADE_STATE_FINISHED);
    if (result != ABL_OK)
        DebugPrint(print, "BurnRawFlash: failed to set finished upgrade state\n");
    return result;
}

// Burns through ordinary bootloader packets, at the address the radio's own flash lookup table
// gives for this image.
int BusinessLogicRepository::burnImageLegacy(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage)
{
    const PrintCallback print = m_psa->printCallback;
    if (image != DEVICE_APPLICATION && image != DEVICE_MAC)
        return ABL_FAILED;
    FlashLookupTable table(*m_memory, *m_api, print);
    int result = table.ReadTableFromDevice();
    if (result != ABL_OK) {
        DebugPrint(print, "BurnImage: failed to read flash lookup table\n");
        return result;
    }
    u32 address = 0, slot = 0;
    result = table.GetFlashLookupInfo(image == DEVICE_MAC ? FLASH_LOOKUP_TYPE_MAC : FLASH_LOOKUP_TYPE_APPLICATION,
                                      address, slot);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnImage: failed to get information from flash lookup table\n");
        return result;
    }
    // An image longer than its slot would overwrite what follows it in flash.
    if (size > slot) {
        DebugPrint(print, "BurnImage: image of %u bytes does not fit its flash slot of %u bytes\n", unsigned(size),
                   unsigned(slot));
        return ABL_FAILED;
    }
    result = BurnRawFlash(reader, address, size);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnImage: failed to to write data to flash \n");
        return result;
    }
    // After a MAC image the radio goes back to its application at once. After an application image
    // it stays in the bootloader, and the caller makes the switch.
    if (!applicationImage)
        return ExecApplication();
    return ABL_OK;
}

// Burns one image by the faster way the bootloader offers. The extended error is set for a failed
// burn, but not when the bootloader could not be entered.
int BusinessLogicRepository::BurnImage(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage)
{
    const PrintCallback print = m_psa->printCallback;
    int result = ExecBootloader(false);
    if (result != ABL_OK) {
        DebugPrint(print, "BurnImageQuick: failed to set bootloader mode\n");
        return result;
    }
    // Any result other than ABL_OK selects the legacy way, so an error during this question does
    // too.
    if (m_api->IsBootloaderSupportQuickBurn() != ABL_OK) {
        DebugPrint(print, "BurnImage: Start Legacy burn \n");
        result = burnImageLegacy(image, reader, size, applicationImage);
    } else {
        DebugPrint(print, "BurnImage: Start quick burn \n");
        result = burnImageQuick(image, reader, size, applicationImage);
    }
    if (result != ABL_OK)
        m_extendedError->SetError(image == DEVICE_MAC ? EXTENDED_ERROR_MAC_BURN_FAILED
                                                      : EXTENDED_ERROR_APPLICATION_BURN_FAILED);
    return result;
}

// Burns one section, first bringing the radio into the mode that kind of section needs. A type
// without a case is an error, which ends the whole upgrade.
int BusinessLogicRepository::burnRirFile(const RIRFileInfo &file, const RIRHeader &header, BufferedReader &reader)
{
    const PrintCallback print = m_psa->printCallback;
    switch (file.type) {
    case RIR_FILE_TYPE_MAC:
        DebugPrint(print, "RirFirmwareUpgrade: Burn Mac\n");
        return BurnImage(DEVICE_MAC, reader, file.size, false);
    case RIR_FILE_TYPE_APPLICATION: {
        DebugPrint(print, "RirFirmwareUpgrade: Burn Application\n");
        // The memory sharing setting is sent in bootloader mode and ahead of the image, so the
        // mode change cannot be left to BurnImage. BurnImage asks again and finds the bootloader
        // already running.
        const int result = ExecBootloader(false);
        if (result != ABL_OK) {
            DebugPrint(print, "BurnImageQuick: failed to set bootloader mode\n");
            return result;
        }
        // The result is not used; the burn goes on even if this setting is refused.
        command(MEMORY_SHARING, COMMAND_TYPE_WRITE, &header.memorySharing, 1, kParameterTimeoutMs);
        return BurnImage(DEVICE_APPLICATION, reader, file.size, true);
    }
    case RIR_FILE_TYPE_XML_CONFIGURATION: {
        DebugPrint(print, "RirFirmwareUpgrade: Burn Configuration \n");
        // Configuration is written through application commands, so the application has to be
        // running, unlike for the two image types.
        int result = ExecApplication();
        if (result != ABL_OK)
            return result;
        result = BurnConfig(*m_app, *m_memory, reader, file.size, print);
        if (result != ABL_OK) {
            // A configuration that did not burn ends the section here.
            m_extendedError->SetError(EXTENDED_ERROR_CONFIGURATION_BURN_FAILED);
            return result;
        }
        // A first byte of 0xFF marks a header without a product id, and the radio's own is then
        // left alone.
        if (header.productId[0] != 0xFF)
            result = command(SET_PRODUCT_ID, COMMAND_TYPE_WRITE, header.productId, sizeof header.productId,
                             kParameterTimeoutMs);
        return result;
    }
    default:
        return ABL_FAILED;
    }
}

// Runs the complete upgrade. Each failing exit sets code to the stage that failed; on success code
// is left untouched.
int BusinessLogicRepository::RirFirmwareUpgrade(ReadCallback callback, UPGRADE_ERROR_CODES &code)
{
    const PrintCallback print = m_psa->printCallback;
    // The counters belong to one upgrade; left over from an earlier run, they would hold back or
    // distort the new percentages.
    m_total = 0;
    m_done = 0;
    m_lastPercent = 0;
    BufferedReader reader(callback, m_psa->deviceWriteContext);

    RIRInfo info;
    if (ParseRirHeader(reader, info) != ABL_OK) {
        DebugPrint(print, "RirFirmwareUpgrade: cannot parse amn header\n");
        code = RIR_UPGRADE_BAD_HEADER;
        return ABL_FAILED;
    }
    // The side comes first: a file with nothing for it must leave the
    // radio's RIR version as it was.
    DEVICE_TYPE side = 0;
    int result = GetDeviceType(side);
    if (result != ABL_OK) {
        DebugPrint(print, "RirFirmwareUpgrade   : cannot get device type\n");
        code = RIR_UPGRADE_NO_DEVICE_TYPE;
        return result;
    }
    u32 ownSections = 0;
    for (u32 i = 0; i < info.header.count; ++i) {
        const RIRFileInfo &file = info.files[i];
        // The same three types that burnRirFile can burn. Skipped sections stay out of the total,
        // or progress would stop well short of the end.
        if (file.deviceType == side
            && (file.type == RIR_FILE_TYPE_MAC || file.type == RIR_FILE_TYPE_APPLICATION
                || file.type == RIR_FILE_TYPE_XML_CONFIGURATION)) {
            // Sections of 30000 and 70000 bytes give a total of 100000, so the end of the first
            // one shows as 29 percent.
            m_total += file.size;
            ++ownSections;
        }
    }
    if (ownSections == 0) {
        DebugPrint(print, "RirFirmwareUpgrade: no section for device type %u\n", unsigned(side));
        code = RIR_UPGRADE_BURN_FAILED;
        return ABL_FAILED;
    }
    // The version is overwritten before burning, so an upgrade that breaks off does not leave the
    // radio reporting its old version over partly new firmware.
    const u8 cleared[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    result = command(CMD_SET_RIR_VERSION, COMMAND_TYPE_WRITE, cleared, 4, kParameterTimeoutMs);
    if (result != ABL_OK) {
        DebugPrint(print, "RirFirmwareUpgrade: failed to set amn version result=%d\n", result);
        // A refusal is tolerated and the upgrade goes on; other errors, such as a timeout, end it
        // while the flash is still unchanged.
        if (result != ABL_FAILED) {
            code = RIR_UPGRADE_CLEAR_VERSION_FAILED;
            return result;
        }
    }
    for (u32 i = 0; i < info.header.count; ++i) {
        const RIRFileInfo &file = info.files[i];
        if (file.deviceType == side && file.type != RIR_FILE_TYPE_SKIPPED_2 && file.type != RIR_FILE_TYPE_SKIPPED_3) {
            // Attached for burned sections alone, to match what the total counts.
            reader.SetProgressUpdate(this);
            result = burnRirFile(file, info.header, reader);
            if (result != ABL_OK) {
                code = RIR_UPGRADE_BURN_FAILED;
                return result;
            }
        } else {
            reader.SetProgressUpdate(nullptr);
            // The sections lie one after another, so an unwanted one must be read past to bring
            // the reader to the next. Fewer bytes than its size mean that the file is cut short.
            if (reader.Skip(file.size) != file.size) {
                DebugPrint(print, "RirFirmwareUpgrade: cannot read file\n");
                code = RIR_UPGRADE_SKIP_FAILED;
                return ABL_WRITE_FAILED;
            }
        }
    }
    reader.SetProgressUpdate(nullptr);
    // The last section may have left the radio in its bootloader, while the version command below
    // is meant for the application.
    if (ExecApplication() != ABL_OK) {
        DebugPrint(print, "RirFirmwareUpgrade: fail move exec to application\n");
        code = RIR_UPGRADE_NO_APPLICATION;
        return ABL_WRITE_FAILED;
    }
    // Written after all sections have succeeded, so the new version stands for a completed burn.
    result = command(CMD_SET_RIR_VERSION, COMMAND_TYPE_WRITE, info.header.version, 4, kParameterTimeoutMs);
    if (result != ABL_OK) {
        code = RIR_UPGRADE_SET_VERSION_FAILED;
        return result;
    }
    result = RestartSystem();
    if (result != ABL_OK) {
        code = RIR_UPGRADE_RESTART_FAILED;
        return result;
    }
    // The one place that posts 100, reached after the final restart has been confirmed.
    postProgress(100);
    return ABL_OK;
}
