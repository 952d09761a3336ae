/*
 * Runs radio library operations over the controller, one handle per call or one shared handle
 * while tracing is on. UseHandle picks between the two; vorna_setup binds the uart, builds the
 * library, loads the trace texts and starts the reader thread last. Outgoing library bytes pass
 * through WriteDevice to the uart, and the stream parser sends incoming payloads to the library
 * and trace bytes to the BB2 parser. Teardown runs the other way: the reader is joined before
 * anything it uses is freed. The trace handle pointer has no lock, so calls that use it must not
 * overlap.
 */
#include "radio/vorna_glue.h"

#include "radio/internalabl.h"
#include "radio/readerthread.h"

#include "device/clock.h"
#include "device/doskcommsthread.h"

#include <QDebug>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Both frames already start with 0x12 0x34, so Uart::Write sends them as they are instead of
// wrapping them again.
constexpr uint8_t kBaudFrameHigh[7] = {0x12, 0x34, 0x80, 0, 0, 0, 0};
constexpr uint8_t kBaudFrameLow[7] = {0x12, 0x34, 0x81, 0, 0, 0, 0};
constexpr u32 kHighBaud = 921600;

// The process-wide services outlive every handle: a trace reader still
// running when the program exits must not find them destroyed under it.
LockFactory &lockFactory()
{
    static LockFactory *factory = new LockFactory;
    return *factory;
}

EventManager &eventManager()
{
    static EventManager *events = new EventManager;
    return *events;
}

MemoryManager &memoryManager()
{
    static MemoryManager *memory = new MemoryManager;
    return *memory;
}

// The handle whose reader thread and callbacks run now: only one exists at
// a time, and the callbacks of the library carry no context of their own.
std::atomic<VornaHandle *> g_current{nullptr};
// Set while tracing is on. It must be cleared before its handle goes to endHandle, see
// vorna_set_trace_mode.
VornaHandle *g_traceHandle = nullptr;
std::atomic<int> g_radioSide{0};
std::atomic<long long> g_traceOriginMs{0};

void emitAppLine(const char *text)
{
    if (DoskCommsThread *worker = m_pDoskCommsThread)
        emit worker->sendAppLogOutput(QString::fromLatin1(text));
}

void emitMacLine(const char *text)
{
    if (DoskCommsThread *worker = m_pDoskCommsThread)
        emit worker->sendMacLogOutput(QString::fromLatin1(text));
}

void PrintDebugLog(const char *text)
{
    if (text)
        emitAppLine(text);
}

void PrintMacDebugLog(const char *text)
{
    if (text)
        emitMacLine(text);
}

// The context is the handle given to the PSA in vorna_setup. A failed write becomes 0, since -1
// converted to size_t would read as a huge byte count.
size_t WriteDevice(const u8 *data, size_t size, void *context)
{
    VornaHandle *handle = static_cast<VornaHandle *>(context);
    if (!handle || !handle->transport)
        return 0;
    const int written = handle->transport->Write(data, size);
    return written < 0 ? 0 : size_t(written);
}

// Finds its handle through g_current, as the callback has no context. The line starts zero-filled,
// so when the formatter adds nothing the prefix still goes out alone.
void AppTraceLine(const u8 *frame, size_t size)
{
    VornaHandle *handle = g_current.load();
    if (!handle || !handle->library)
        return;
    char line[kVornaTraceLineBytes] = {};
    const int prefix = vorna_trace_prefix(line, sizeof line, "APP");
    // The prefix never fills the buffer, so at least one byte is left here. With the 17 characters
    // of "[12.345] TX APP: " the formatter gets 512 - 17 = 495 bytes.
    handle->library->FormatTrace(frame, size, line + prefix, sizeof line - size_t(prefix));
    line[sizeof line - 1] = 0;
    PrintDebugLog(line);
}

// Takes the handle from the parser's lambda, so unlike AppTraceLine it does not depend on
// g_current.
void MacRecord(VornaHandle *handle, const uint8_t *record, size_t size)
{
    if (!handle->library)
        return;
    char line[kVornaTraceLineBytes] = {};
    const int prefix = vorna_trace_prefix(line, sizeof line, "MAC");
    handle->library->FormatBB2Trace(record, size, line + prefix, sizeof line - size_t(prefix));
    line[sizeof line - 1] = 0;
    PrintMacDebugLog(line);
}

// Bytes 0x0A 0xFF print as "Vorna DataTransfer(2)[ 0A FF ]". A null payload prints the size with
// no bytes.
void DataTransferLine(const u8 *payload, size_t size)
{
    QString text = QStringLiteral("Vorna DataTransfer(%1)[ ").arg(size);
    for (size_t i = 0; payload && i < size; ++i)
        text += QStringLiteral("%1 ").arg(payload[i], 2, 16, QLatin1Char('0')).toUpper();
    text += QLatin1Char(']');
    qDebug().noquote() << text;
}

// Rates other than 921600 select the low frame. The two arrays have the same length, so one sizeof
// serves both.
void ChangeBaudrateCallback(u32 rate)
{
    vorna_uart().Write(rate == kHighBaud ? kBaudFrameHigh : kBaudFrameLow, sizeof kBaudFrameHigh);
}

// Seeks on every call because the library names the offset itself. The result is the count really
// read, so it is short at the end of the file and 0 when the seek fails.
uint64_t readAt(FILE *file, uint64_t offset, u8 *buffer, uint64_t size)
{
    if (!file || !buffer)
        return 0;
    if (fseeko(file, off_t(offset), SEEK_SET) != 0)
        return 0;
    return fread(buffer, 1, size_t(size), file);
}

uint64_t ReadTraceFileCallback(uint64_t offset, u8 *buffer, uint64_t size, void *context)
{
    VornaHandle *handle = static_cast<VornaHandle *>(context);
    return handle ? readAt(handle->traceFile, offset, buffer, size) : 0;
}

uint64_t ReadFirmwareFileCallback(uint64_t offset, u8 *buffer, uint64_t size, void *context)
{
    VornaHandle *handle = static_cast<VornaHandle *>(context);
    return handle ? readAt(handle->firmwareFile, offset, buffer, size) : 0;
}

// Trace-definition files are loaded again by every handle: a fault of one
// is told to the user once, until the file loads well again.
QMutex g_traceFaultsLock;
// Path of a definition file to the last fault reported for it.
QHash<QString, QString> g_traceFaults;

// An empty fault means the file loaded well and forgets the old one, so a later fault is told
// again. A different fault for the same path is reported at once. The lock is released before the
// emit, because a directly connected slot runs inside it.
void reportTraceFile(const QString &path, const QString &fault)
{
    {
        QMutexLocker locker(&g_traceFaultsLock);
        if (fault.isEmpty()) {
            g_traceFaults.remove(path);
            return;
        }
        if (g_traceFaults.value(path) == fault)
            return;
        g_traceFaults.insert(path, fault);
    }
    if (DoskCommsThread *worker = m_pDoskCommsThread)
        emit worker->sendDebugOutput(fault);
}

// A definition file that does not load leaves its traces unformatted; it
// must not keep every radio call from running.
void loadTraceFile(VornaHandle *handle, const char *path, bool mac)
{
    // A null or empty path means no definitions were asked for. A file that cannot be opened is
    // also passed over without a report.
    if (!path || !*path)
        return;
    // Kept in the handle because ReadTraceFileCallback can reach the file through its context
    // alone.
    handle->traceFile = fopen(path, "rb");
    if (!handle->traceFile)
        return;
    const int rc = mac ? handle->library->BB2LoadTraceFile(ReadTraceFileCallback)
                       : handle->library->LoadTraceFile(ReadTraceFileCallback);
    fclose(handle->traceFile);
    handle->traceFile = nullptr;
    const QString name = QString::fromUtf8(path);
    if (rc != ABL_OK) {
        fputs("Failed to load trace file\n", stderr);
        qDebug().noquote() << QStringLiteral("Failed to load trace file %1").arg(name);
        reportTraceFile(name, QStringLiteral("Setting Status - Radio trace definitions %1 did not load\n").arg(name));
    } else if (!handle->library->TraceTableInOrder(mac)) {
        reportTraceFile(name, QStringLiteral("Setting Status - Radio trace definitions %1 are not in index order; "
                                             "their traces show as bytes\n")
                                  .arg(name));
    } else {
        reportTraceFile(name, QString());
    }
}

// The reader must have been joined or never started: destroying a joinable std::thread terminates
// the program. A half-built handle is fine, as deleting a null parser does nothing. The handle
// itself goes last because the parsers' lambdas point to it.
void destroyHandle(VornaHandle *handle)
{
    if (!handle)
        return;
    delete handle->library;
    delete handle->streamParser;
    delete handle->bb2Parser;
    if (handle->firmwareFile)
        fclose(handle->firmwareFile);
    // Clears g_current only if it still names this handle. The copy is needed because a failed
    // exchange overwrites its first argument.
    VornaHandle *expected = handle;
    g_current.compare_exchange_strong(expected, nullptr);
    delete handle;
}

// Ends a handle: its reader thread, its library, and the transport's binding
// to the worker's device handle.
void endHandle(VornaHandle *handle)
{
    if (!handle)
        return;
    // Stops the reader first, while the library and parsers it feeds still exist. For the handle
    // in g_traceHandle this call would already free it, and destroyHandle below would free it
    // again, so callers clear that pointer beforehand.
    vorna_shutdown(handle);
    vorna_uart().Close();
    destroyHandle(handle);
}

// The trace handle when tracing is on, else a new temporary one.
struct UseHandle {
    VornaHandle *handle = nullptr;
    bool temporary = false;

    UseHandle(UsbHandle device, const char *appPath, const char *macPath)
    {
        // The trace handle is used as it stands: the device and paths passed here are ignored.
        if (g_traceHandle) {
            handle = g_traceHandle;
        } else {
            handle = vorna_setup(device, appPath, macPath);
            // Stays false when setup failed, so the destructor has nothing to end; users must test
            // handle for null.
            temporary = handle != nullptr;
        }
    }
    ~UseHandle()
    {
        if (temporary)
            endHandle(handle);
    }
    // A copy would end the same temporary handle twice.
    UseHandle(const UseHandle &) = delete;
    UseHandle &operator=(const UseHandle &) = delete;
};

int sendCommand(UsbHandle device, uint16_t id, u8 type, const uint8_t *data, quint64 len, uint8_t *out,
                quint64 *outLen, const char *appPath, const char *macPath)
{
    // Checked before the length is narrowed to 16 bits, where 65536 would turn into 0, and before
    // a handle is set up for nothing.
    if (len > 0xFFFF || (len > 0 && !data))
        return ABL_FAILED;
    UseHandle use(device, appPath, macPath);
    if (!use.handle)
        return -1;
    u8 reply[kVornaReplyBytes] = {};
    // Goes in as the room of reply and is read afterwards as the length received.
    u16 replyLength = kVornaReplyBytes;
    const int rc = use.handle->library->SendCommand(id, type, data, u16(len), reply, replyLength,
                                                    kVornaCommandTimeoutMs);
    // Up to kVornaReplyBytes are copied whatever room the caller has. On an error or an empty
    // reply both outputs stay untouched.
    if (rc == ABL_OK && out && outLen && replyLength > 0 && replyLength <= kVornaReplyBytes) {
        memcpy(out, reply, replyLength);
        *outLen = replyLength;
    }
    return rc;
}

} // namespace

Uart &vorna_uart()
{
    // Starts unbound: nothing is written before a handle binds it.
    static Uart *uart = new Uart;
    return *uart;
}

VornaHandle *vorna_trace_handle()
{
    return g_traceHandle;
}

int vorna_radio_side()
{
    return g_radioSide.load();
}

long long vorna_trace_elapsed_ms()
{
    return Clock::instance().nowMs() - g_traceOriginMs.load();
}

void vorna_restart_trace_clock()
{
    g_traceOriginMs.store(Clock::instance().nowMs());
}

// Side 1 at 12345 ms gives "[12.345] TX APP: ". snprintf returns the length it wanted, not what
// fitted, so the result is cut to size - 1 and callers can use it as an offset into line.
int vorna_trace_prefix(char *line, size_t size, const char *kind)
{
    const long long elapsed = vorna_trace_elapsed_ms();
    const int side = vorna_radio_side();
    const char *sideText = side == 1 ? "TX" : side == 2 ? "RX" : "UNDEF";
    const int n = snprintf(line, size, "[%d.%d] %s %s: ", int(elapsed / 1000), int(elapsed % 1000), sideText, kind);
    if (n < 0)
        return 0;
    return int(qMin<size_t>(size_t(n), size ? size - 1 : 0));
}

VornaHandle *vorna_setup(UsbHandle device, const char *appTracePath, const char *macTracePath)
{
    Uart &uart = vorna_uart();
    // Bound before the library is built, so that bytes sent from its constructor already have a
    // device to go to.
    uart.Bind(device);

    VornaHandle *handle = new VornaHandle;
    handle->transport = &uart;
    handle->events = &eventManager();
    const PSA psa(&lockFactory(), &eventManager(), &memoryManager(), nullptr, 0, &WriteDevice, handle, &PrintDebugLog,
                  &AppTraceLine, &DataTransferLine, &ChangeBaudrateCallback);
    handle->library = new InternalABL(psa, DEVICE(0));
    // No reader runs yet, so unbinding and freeing are enough here; there is no thread to join.
    if (!handle->library->IsValid()) {
        uart.Close();
        destroyHandle(handle);
        return nullptr;
    }
    handle->stopRequested.store(0);
    g_current.store(handle);

    // Loaded before the reader starts, so no incoming trace is looked up in a half-filled table.
    loadTraceFile(handle, appTracePath, false);
    loadTraceFile(handle, macTracePath, true);

    // Built before the stream parser, whose second callback feeds it. Both must exist before the
    // thread starts.
    handle->bb2Parser = new Bb2TraceParser([handle](const uint8_t *record, size_t size) {
        MacRecord(handle, record, size);
    });
    handle->streamParser = new VornaStreamParser(
        [handle](const uint8_t *payload, size_t size) { handle->library->DeviceDataReceivedCallback(payload, size); },
        [handle](uint8_t byte) { handle->bb2Parser->Feed(byte); });
    // Last step: from here on another thread uses the handle, so its fields must be complete.
    handle->reader = std::thread(ReadDevice, handle);
    return handle;
}

// For a temporary handle this only stops the reader, and the caller still has to free it. For the
// trace handle it also unbinds the uart and frees the handle, so the pointer is dead on return.
void vorna_shutdown(VornaHandle *handle)
{
    if (!handle)
        return;
    handle->stopRequested.store(1);
    // A thread that joins itself makes std::thread throw, hence the id comparison.
    if (handle->reader.joinable() && handle->reader.get_id() != std::this_thread::get_id())
        handle->reader.join();
    if (handle == g_traceHandle) {
        // The worker leaves its loop: the trace handle ends with it.
        g_traceHandle = nullptr;
        vorna_uart().Close();
        destroyHandle(handle);
    }
}

int vorna_get_side(UsbHandle device, int *side)
{
    UseHandle use(device, nullptr, nullptr);
    if (!use.handle)
        return -1;
    DEVICE_TYPE type = 0;
    if (use.handle->library->GetDeviceType(type) != ABL_OK)
        return -1;
    // Remembered for the trace prefixes; a failed query leaves the previous side in place.
    g_radioSide.store(int(type));
    if (side)
        *side = int(type);
    return 0;
}

int vorna_get_version(UsbHandle device, uint8_t *bytes, int *count)
{
    UseHandle use(device, nullptr, nullptr);
    if (!use.handle)
        return -1;
    char text[kVornaVersionTextBytes] = {};
    if (use.handle->library->GetRirVersion(text, sizeof text) != ABL_OK)
        return -1;
    text[sizeof text - 1] = 0;
    char sdk[kVornaVersionTextBytes] = {};
    use.handle->library->GetSdkVersion(sdk, sizeof sdk);

    // A null count gives no room, so no fields are stored even when bytes is set.
    const int room = count ? qMax(0, *count) : 0;
    int fields = 0;
    // atoi stops at the dot, so each round reads one number and strchr moves to the next. "1.2.3"
    // with room for 2 stores 1 and 2 and sets count to 2. A null bytes still counts the fields.
    for (char *field = text; field && fields < room;) {
        if (bytes)
            bytes[fields] = uint8_t(atoi(field));
        ++fields;
        field = strchr(field, '.');
        if (field)
            ++field;
    }
    if (count)
        *count = fields;
    return 0;
}

int vorna_write_cmd(UsbHandle device, uint16_t id, const uint8_t *data, quint64 len, const char *appTracePath,
                    const char *macTracePath)
{
    // Without an output buffer sendCommand drops the parameters of the reply.
    return sendCommand(device, id, COMMAND_TYPE_WRITE, data, len, nullptr, nullptr, appTracePath, macTracePath);
}

int vorna_read_cmd(UsbHandle device, uint16_t id, const uint8_t *data, quint64 len, uint8_t *out, quint64 *outLen,
                   const char *appTracePath, const char *macTracePath)
{
    return sendCommand(device, id, COMMAND_TYPE_READ, data, len, out, outLen, appTracePath, macTracePath);
}

// Any successful answer ends the wait, whether or not the radio is in its bootloader. Otherwise
// the result of the last attempt is returned.
int vorna_WaitForDeviceRestart(UsbHandle device)
{
    UseHandle use(device, nullptr, nullptr);
    if (!use.handle)
        return -1;
    Clock &clock = Clock::instance();
    int rc = ABL_FAILED;
    for (int i = 0; i < kVornaRestartAttempts; ++i) {
        const qint64 start = clock.nowMs();
        bool inBootloader = false;
        rc = use.handle->library->IsBootloader(inBootloader, kVornaRestartWaitMs);
        if (rc == ABL_OK)
            break;
        // A query that failed before its time-out still leaves the radio its second.
        const qint64 rest = kVornaRestartWaitMs - (clock.nowMs() - start);
        // A query that fails after 200 ms is followed by an 800 ms sleep, which keeps each attempt
        // about one second long.
        if (rest > 0)
            clock.sleepMs(rest);
    }
    return rc;
}

int vorna_set_trace_mode(UsbHandle device, bool on, const char *appTracePath, const char *macTracePath)
{
    if (g_traceHandle) {
        VornaHandle *old = g_traceHandle;
        // Cleared before endHandle: with the pointer still set, vorna_shutdown would free the
        // handle and endHandle would free it a second time. Turning tracing on while it is on
        // therefore builds a new handle with the new paths.
        g_traceHandle = nullptr;
        endHandle(old);
    }
    if (!on)
        return 0;
    // Restarted before setup, so lines printed during setup already count from the new origin.
    vorna_restart_trace_clock();
    g_traceHandle = vorna_setup(device, appTracePath, macTracePath);
    return g_traceHandle ? 0 : -1;
}

int vorna_upgrade_all(UsbHandle device, const char *rirPath, const char *appTracePath, const char *macTracePath,
                      int *code)
{
    int dummy = 0;
    // Lets the code below write an error without testing for null. On success the caller's value
    // is not touched.
    int &error = code ? *code : dummy;
    UseHandle use(device, appTracePath, macTracePath);
    if (!use.handle) {
        error = kVornaUpgradeNoHandle;
        return -1;
    }
    // Stored in the handle, where ReadFirmwareFileCallback finds it while the library asks for
    // pieces of the file.
    use.handle->firmwareFile = rirPath ? fopen(rirPath, "rb") : nullptr;
    if (!use.handle->firmwareFile) {
        error = kVornaUpgradeNoFile;
        return -1;
    }
    // The controller's link to the radio starts at 115200 baud.
    vorna_uart().Write(kBaudFrameLow, sizeof kBaudFrameLow);
    UPGRADE_ERROR_CODES libraryCode = RIR_UPGRADE_OK;
    const int rc = use.handle->library->RirFirmwareUpgrade(ReadFirmwareFileCallback, libraryCode);
    if (rc != ABL_OK && libraryCode != RIR_UPGRADE_OK)
        error = int(libraryCode);
    fclose(use.handle->firmwareFile);
    // The trace handle outlives this call, and destroyHandle would close a file pointer left here
    // a second time.
    use.handle->firmwareFile = nullptr;
    return rc;
}
