#pragma once

#include "radio/businesslogicrepository.h"
#include "radio/tracedatabase.h"

const size_t kSdkVersionBytes = 64;

// Raw command sending and trace formatting for the facade.
class InternalLogicRepository
{
public:
    InternalLogicRepository(const PSA &psa, AppBoardWorker &app);

    int SendCommand(u16 id, u8 commandType, const u8 *params, u16 length, u8 *reply, u16 &replyLength, int timeoutMs);
    void FormatTrace(const u8 *frame, size_t size, char *line, size_t lineSize);
    void FormatBB2Trace(const u8 *record, size_t size, char *line, size_t lineSize);
    int LoadTraceFile(ReadCallback callback);
    int BB2LoadTraceFile(ReadCallback callback);
    bool TraceTableInOrder(bool mac) const;
    TraceDatabase &GetTraceDatabase() { return m_database; }

private:
    void fallback(const u8 *bytes, size_t size, char *line, size_t lineSize, bool lineFeed);

    const PSA *m_psa;
    AppBoardWorker *m_app;
    TraceDatabase m_database;
};

// The radio library as one object: every operation that talks to the radio
// runs under one lock; the receive path and the trace operations take none.
class InternalABL
{
public:
    InternalABL(const PSA &psa, DEVICE device);
    ~InternalABL();
    InternalABL(const InternalABL &) = delete;
    InternalABL &operator=(const InternalABL &) = delete;

    // False when the library could not be built (no memory or no lock).
    bool IsValid() const { return m_implementation && m_lock; }

    int GetDeviceType(DEVICE_TYPE &type);
    void DeviceDataReceivedCallback(const u8 *data, size_t size);
    int GetRirVersion(char *text, size_t size);
    void GetSdkVersion(char *text, size_t size);
    int IsBootloader(bool &inBootloader, int timeoutMs = kIsBootloaderTimeoutMs);
    int SendCommand(u16 id, u8 commandType, const u8 *params, u16 length, u8 *reply, u16 &replyLength, int timeoutMs);
    void FormatTrace(const u8 *frame, size_t size, char *line, size_t lineSize);
    void FormatBB2Trace(const u8 *record, size_t size, char *line, size_t lineSize);
    int LoadTraceFile(ReadCallback callback);
    int BB2LoadTraceFile(ReadCallback callback);
    // Whether the last application (or MAC) trace-definition file loaded
    // lists its ids in ascending order; lookups miss in one that does not.
    bool TraceTableInOrder(bool mac) const;
    int RirFirmwareUpgrade(ReadCallback callback, UPGRADE_ERROR_CODES &code);
    int SystemRestart();
    void GetExtendedErrorInfo(ExtendedErrorInformation &info);

    struct PrivateImplementation;

private:
    PrivateImplementation *m_implementation = nullptr;
    LockInterface *m_lock = nullptr;
    PSA m_psa;
};
