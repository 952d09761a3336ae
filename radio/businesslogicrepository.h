/*
 * Declares the layer that joins the application-side worker, the bootloader-side upgrade API and
 * the configuration code into one upgrade of a RIR file. Mode queries and restarts surround the
 * burn methods, which take their image bytes from a BufferedReader. The class is itself a
 * ProgressInterface, so it can be told of bytes as they go by, and it keeps its byte counts as
 * members.
 */
#pragma once

#include "radio/configurationburner.h"
#include "radio/firmwareupgradeapi.h"
#include "radio/rirfile.h"

// Error codes of the RIR upgrade (the glue adds 19 and 20).
enum UPGRADE_ERROR_CODES : int {
    // Each value is written out, so a code added in between does not renumber the ones callers
    // already know.
    RIR_UPGRADE_OK = 0,
    RIR_UPGRADE_BAD_HEADER = 21,
    RIR_UPGRADE_CLEAR_VERSION_FAILED = 22,
    RIR_UPGRADE_NO_DEVICE_TYPE = 23,
    RIR_UPGRADE_BURN_FAILED = 24,
    RIR_UPGRADE_SKIP_FAILED = 25,
    RIR_UPGRADE_NO_APPLICATION = 26,
    RIR_UPGRADE_RESTART_FAILED = 27,
    RIR_UPGRADE_SET_VERSION_FAILED = 28,
};

const int kIsBootloaderTimeoutMs = 4000;
const int kPauseMs = 4000;
const int kRestartTries = 5;
const int kBootloaderPings = 5;
const int kQuickBurnStepPauseMs = 100;
const u32 kHighBaudRate = 921600;
const u32 kLowBaudRate = 115200;
const u8 kBaudCodeHigh = 7;
const u8 kBaudCodeOther = 4;
const REBOOT_DEVICE kRebootDevice = 2;

// Mode switching, image burning and the whole RIR upgrade.
class BusinessLogicRepository : public ProgressInterface
{
public:
    // Undetermined is kept apart from Refusing, so a radio whose mode cannot be told need not be
    // taken for one that refused.
    enum class Mode { Application, Bootloader, Refusing, Undetermined };

    BusinessLogicRepository(const PSA &psa, AppBoardWorker &app, FirmwareUpgradeApi &api, ExtendedError &error);

    void UpdateProgress(size_t bytes) override;

    void ReadDeviceCallback(const u8 *data, size_t size);
    int IsBootloader(bool &inBootloader, bool &refused, int timeoutMs = kIsBootloaderTimeoutMs);
    int GetDeviceType(DEVICE_TYPE &type);
    int GetRirVersion(char *text, size_t size);
    int RestartSystem();
    int RirFirmwareUpgrade(ReadCallback callback, UPGRADE_ERROR_CODES &code);

    int WaitForDeviceRestart();
    int WaitForBootloader();
    int ExecBootloader(bool flag);
    int ExecApplication();
    int ChangeUartBaudrate(u32 rate);
    int BurnImage(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage);
    int BurnRawFlash(BufferedReader &reader, u32 address, size_t size);

private:
    int queryMode(Mode &mode, int timeoutMs = kIsBootloaderTimeoutMs);
    int command(APPLICATION_COMMANDS id, COMMAND_TYPE type, const u8 *parameters, size_t n, int timeoutMs);
    int execBootloaderHelper(int t);
    void lowSpeed();
    void pause();
    // Both burn paths take the same parameters, so a caller can swap one for the other.
    int burnImageQuick(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage);
    int burnImageLegacy(DEVICE image, BufferedReader &reader, size_t size, bool applicationImage);
    int burnRirFile(const RIRFileInfo &file, const RIRHeader &header, BufferedReader &reader);
    void postProgress(u8 percent);

    // The collaborators are held by raw pointer and no destructor is declared, so this class does
    // not free them.
    const PSA *m_psa;
    MemoryManagerInterface *m_memory;
    AppBoardWorker *m_app;
    FirmwareUpgradeApi *m_api;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    u8 m_lastPercent = 0;
    ExtendedError *m_extendedError;
};
