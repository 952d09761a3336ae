/*
 * Puts the radio library behind one object that owns the workers, the packet reader and the
 * upgrade and trace logic. Calls that talk to the radio check that construction succeeded, take
 * the lock and forward to the business or internal repository. Received bytes enter by a separate
 * path without that lock, so they can arrive while a command holds it. Trace calls also skip the
 * lock and work on the trace database loaded beforehand.
 */
#include "radio/internalabl.h"

#include <cstdio>
#include <cstring>

namespace {
const char kSdkVersionMain[] = "13.2.10";
const char kSdkVersionBuild[] = "0";
} // namespace

// Keeps the address of psa rather than a copy, so psa and app must both outlive this object.
InternalLogicRepository::InternalLogicRepository(const PSA &psa, AppBoardWorker &app)
    : m_psa(&psa), m_app(&app), m_database(*psa.memoryManagerInterface, psa.printCallback, *psa.lockFactoryInterface)
{
}

// On entry replyLength is the room in reply; on success it becomes the answer's size. With room
// for 16, a 4-byte answer sets it to 4, while a 20-byte answer gives ABL_FAILED, copies nothing
// and leaves it at 16.
int InternalLogicRepository::SendCommand(u16 id, u8 commandType, const u8 *params, u16 length, u8 *reply,
                                         u16 &replyLength, int timeoutMs)
{
    Command command(*m_psa->memoryManagerInterface, static_cast<APPLICATION_COMMANDS>(id),
                    static_cast<COMMAND_TYPE>(commandType), params, length, 0xFF);
    const int result = m_app->SendCommand(command, timeoutMs);
    if (result != ABL_OK)
        return result;
    // The answer is fetched from the worker in a separate step, so no other command may run in
    // between. The lock held by InternalABL::SendCommand covers both steps.
    const Command &answer = m_app->GetResponseParams();
    const size_t size = answer.GetParametersSize();
    if (size > replyLength)
        return ABL_FAILED;
    // A null reply is accepted: the size is still checked and reported, but no bytes are copied.
    if (size && reply)
        std::memcpy(reply, answer.GetParameters(), size);
    // The cast loses nothing, because size was just found to be no larger than a u16.
    replyLength = static_cast<u16>(size);
    return ABL_OK;
}

// Writes the bytes as hex when the formatter can't handle a trace. Callers must have ruled out a
// null line and a lineSize of 0, since lineSize - 1 is used as an index.
void InternalLogicRepository::fallback(const u8 *bytes, size_t size, char *line, size_t lineSize, bool lineFeed)
{
    // snprintf returns the length it wanted to write, so a value of lineSize or more means the
    // prefix was cut short.
    size_t length = static_cast<size_t>(std::snprintf(line, lineSize, "Unknown trace: "));
    if (length >= lineSize) {
        line[lineSize - 1] = 0;
        return;
    }
    // Each byte needs three characters plus the terminator. The prefix is 15 long, so a 22-byte
    // line takes two bytes (15, 18, 21) and then stops; the remaining bytes are dropped, and so is
    // the line feed.
    for (size_t i = 0; i < size && length + 3 < lineSize; ++i)
        length += static_cast<size_t>(std::snprintf(line + length, lineSize - length, "%02x ", bytes[i]));
    if (lineFeed && length + 1 < lineSize) {
        line[length++] = '\n';
        line[length] = 0;
    }
}

void InternalLogicRepository::FormatTrace(const u8 *frame, size_t size, char *line, size_t lineSize)
{
    if (!line || lineSize == 0)
        return;
    // Emptied before the frame is checked, so a refused frame leaves an empty string rather than
    // old text.
    line[0] = 0;
    if (!frame || size < kApplicationHeaderBytes) {
        DebugPrint(m_psa->printCallback, "InternalLogicRepository::FormatTrace invalid trace size\n");
        return;
    }
    MemoryManagerInterface &memory = *m_psa->memoryManagerInterface;
    ByteArray bytes(memory, frame, size);
    Trace trace(memory, bytes);
    TraceFormatter formatter(memory, m_database, m_psa->printCallback);
    // The fallback writes from the start of line, replacing anything the formatter left there.
    if (!formatter.Format(trace, line, lineSize))
        fallback(frame, size, line, lineSize, true);
}

void InternalLogicRepository::FormatBB2Trace(const u8 *record, size_t size, char *line, size_t lineSize)
{
    if (!line || lineSize == 0)
        return;
    line[0] = 0;
    if (!record || size < 3) {
        DebugPrint(m_psa->printCallback, "InternalLogicRepository::FormatBB2Trace invalid trace size\n");
        return;
    }
    MemoryManagerInterface &memory = *m_psa->memoryManagerInterface;
    ByteArray bytes(memory, record, size);
    Trace trace(memory, bytes);
    TraceFormatter formatter(memory, m_database, m_psa->printCallback);
    // Unlike FormatTrace, the hex text here gets no line feed.
    if (!formatter.BB2Format(trace, line, lineSize))
        fallback(record, size, line, lineSize, false);
}

int InternalLogicRepository::LoadTraceFile(ReadCallback callback)
{
    return m_database.LoadTraceFile(callback, m_psa->deviceWriteContext);
}

int InternalLogicRepository::BB2LoadTraceFile(ReadCallback callback)
{
    return m_database.BB2LoadTraceFile(callback, m_psa->deviceWriteContext);
}

bool InternalLogicRepository::TraceTableInOrder(bool mac) const
{
    return mac ? m_database.BB2InOrder() : m_database.InOrder();
}

// The library's object graph, in one block from the memory manager. The
// reader takes the two workers' addresses before they are built.
struct InternalABL::PrivateImplementation {
    explicit PrivateImplementation(const PSA &psa)
        : adapter(psa), reader(*psa.memoryManagerInterface, psa.printCallback, app, bootloader),
          app(adapter.GetPSA(), reader, extendedError), bootloader(adapter.GetPSA(), reader, extendedError),
          api(*psa.memoryManagerInterface, bootloader, app, psa.printCallback),
          business(adapter.GetPSA(), app, api, extendedError), internal(adapter.GetPSA(), app)
    {
    }

    // Members are built in this order, whatever the initializer list says, and destroyed in
    // reverse. The adapter supplies the PSA for the workers and repositories, and the workers need
    // the reader and extendedError, so these must stay ahead of them; api must likewise precede
    // business.
    PsaAdapter adapter;
    PacketReader reader;
    ExtendedError extendedError;
    AppBoardWorker app;
    BootloaderBoardWorker bootloader;
    FirmwareUpgradeApi api;
    BusinessLogicRepository business;
    InternalLogicRepository internal;
};

// The DEVICE argument is ignored. If an interface is absent, both pointers stay null and IsValid
// reports false.
InternalABL::InternalABL(const PSA &psa, DEVICE) : m_psa(psa)
{
    if (!m_psa.memoryManagerInterface || !m_psa.lockFactoryInterface || !m_psa.eventInterface)
        return;
    void *block = operator new(sizeof(PrivateImplementation), m_psa.memoryManagerInterface);
    // Built from the member m_psa, not the argument, so nothing inside depends on the caller's PSA
    // object staying alive.
    if (block)
        m_implementation = ::new (block) PrivateImplementation(m_psa);
    // Created even when the block could not be allocated, which is why the destructor tests the
    // two pointers separately.
    m_lock = m_psa.lockFactoryInterface->CreateLock();
}

// Takes no lock itself, so no other call, including the receive callback, may still be running.
InternalABL::~InternalABL()
{
    if (m_implementation)
        DestroyObject(m_implementation, m_psa.memoryManagerInterface);
    if (m_lock)
        m_psa.lockFactoryInterface->Recycle(m_lock);
}

int InternalABL::GetDeviceType(DEVICE_TYPE &type)
{
    // Must come before the lock, because both m_lock and m_implementation are dereferenced next.
    // The other locked calls follow the same pattern.
    if (!IsValid())
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    return m_implementation->business.GetDeviceType(type);
}

void InternalABL::DeviceDataReceivedCallback(const u8 *data, size_t size)
{
    // Taking the lock here would hold back the very bytes that a command is waiting for under it.
    if (m_implementation)
        m_implementation->business.ReadDeviceCallback(data, size);
}

int InternalABL::GetRirVersion(char *text, size_t size)
{
    if (!IsValid())
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    return m_implementation->business.GetRirVersion(text, size);
}

void InternalABL::GetSdkVersion(char *text, size_t size)
{
    if (!text || size == 0)
        return;
    std::snprintf(text, size, "%s.%s", kSdkVersionMain, kSdkVersionBuild);
}

int InternalABL::IsBootloader(bool &inBootloader, int timeoutMs)
{
    if (!IsValid())
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    // Needed only to satisfy the call; its value is not passed on to the caller.
    bool refused = false;
    return m_implementation->business.IsBootloader(inBootloader, refused, timeoutMs);
}

int InternalABL::SendCommand(u16 id, u8 commandType, const u8 *params, u16 length, u8 *reply, u16 &replyLength,
                             int timeoutMs)
{
    if (!IsValid())
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    return m_implementation->internal.SendCommand(id, commandType, params, length, reply, replyLength, timeoutMs);
}

void InternalABL::FormatTrace(const u8 *frame, size_t size, char *line, size_t lineSize)
{
    if (m_implementation)
        m_implementation->internal.FormatTrace(frame, size, line, lineSize);
    else if (line && lineSize)
        line[0] = 0;
}

void InternalABL::FormatBB2Trace(const u8 *record, size_t size, char *line, size_t lineSize)
{
    if (m_implementation)
        m_implementation->internal.FormatBB2Trace(record, size, line, lineSize);
    else if (line && lineSize)
        line[0] = 0;
}

int InternalABL::LoadTraceFile(ReadCallback callback)
{
    return m_implementation ? m_implementation->internal.LoadTraceFile(callback) : ABL_FAILED;
}

int InternalABL::BB2LoadTraceFile(ReadCallback callback)
{
    return m_implementation ? m_implementation->internal.BB2LoadTraceFile(callback) : ABL_FAILED;
}

bool InternalABL::TraceTableInOrder(bool mac) const
{
    // Without an implementation no table has been loaded, so none can be out of order.
    return m_implementation ? m_implementation->internal.TraceTableInOrder(mac) : true;
}

int InternalABL::RirFirmwareUpgrade(ReadCallback callback, UPGRADE_ERROR_CODES &code)
{
    if (!IsValid())
        return ABL_FAILED;
    // Held for the whole upgrade, so other radio calls wait until it ends. When IsValid fails,
    // code is left unchanged.
    ScopeLock lock(*m_lock);
    return m_implementation->business.RirFirmwareUpgrade(callback, code);
}

int InternalABL::SystemRestart()
{
    if (!IsValid())
        return ABL_FAILED;
    ScopeLock lock(*m_lock);
    return m_implementation->business.RestartSystem();
}

void InternalABL::GetExtendedErrorInfo(ExtendedErrorInformation &info)
{
    // There is no result to report this, so info keeps whatever the caller put in it.
    if (!IsValid())
        return;
    ScopeLock lock(*m_lock);
    m_implementation->extendedError.GetExtendedErrorInfo(info);
}
