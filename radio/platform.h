/*
 * Defines the seam between the library and its host: abstract services for locks, memory and
 * events, the PSA that carries them together with the host's callbacks, and ready-made
 * implementations. The host fills a PSA and PsaAdapter keeps a copy whose write path is unified.
 * Objects built with new (memory) T are released by DestroyObject with the same manager, and locks
 * go back to the factory that made them.
 */
#pragma once

#include "radio/abltypes.h"

#include <QMutex>
#include <QWaitCondition>

#include <map>
#include <memory>
#include <new>
#include <vector>

class LockInterface
{
public:
    virtual ~LockInterface() = default;
    virtual void Acquire() = 0;
    virtual void Release() = 0;
};

// Creation and release are paired here because the factory alone knows how a lock was allocated.
class LockFactoryInterface
{
public:
    virtual ~LockFactoryInterface() = default;
    virtual LockInterface *CreateLock() = 0;
    virtual void Recycle(LockInterface *lock) = 0;
};

class MemoryManagerInterface
{
public:
    virtual ~MemoryManagerInterface() = default;
    // May return null when memory is exhausted; every caller checks.
    virtual void *Allocate(size_t size) = 0;
    virtual void Deallocate(void *pointer) = 0;
};

class EventInterface
{
public:
    virtual ~EventInterface() = default;
    virtual void SetEvent(u8 key) = 0;
    virtual void SetEventWithParams(u8 key, const u8 *data, u16 size) = 0;
    virtual void ClearEvent(u8 key) = 0;
    virtual int WaitForEvent(u8 key, int timeoutMs) = 0;
    // In EventManager, size is written only when the event was signalled and a buffer was given;
    // after a time-out it keeps the caller's value.
    virtual int WaitForEventWithParams(u8 key, int timeoutMs, u8 *buffer, u16 bufferSize, u16 &size) = 0;
};

typedef size_t (*DeviceWriteFunction)(const u8 *data, size_t size);
typedef size_t (*DeviceWriteWithContextFunction)(const u8 *data, size_t size, void *context);
typedef void (*PrintCallback)(const char *text);
typedef void (*AppTraceCallback)(const u8 *frame, size_t size);
typedef void (*DataTransferCallback)(const u8 *data, size_t size);
typedef void (*BaudRateCallback)(u32 baud);

// Platform services handed to the library by its host.
struct PSA {
    PSA() = default;
    PSA(LockFactoryInterface *lockFactory, EventInterface *events, MemoryManagerInterface *memory,
        DeviceWriteFunction write, CONNECTION_TYPE connection, DeviceWriteWithContextFunction writeWithContext,
        void *writeContext, PrintCallback print, AppTraceCallback appTrace, DataTransferCallback dataTransfer,
        BaudRateCallback baudRate)
        : lockFactoryInterface(lockFactory), eventInterface(events), memoryManagerInterface(memory),
          deviceWrite(write), connectionType(connection), deviceWriteWithContext(writeWithContext),
          deviceWriteContext(writeContext), printCallback(print), appTraceCallback(appTrace),
          dataTransferCallback(dataTransfer), baudRateCallback(baudRate)
    {
    }

    LockFactoryInterface *lockFactoryInterface = nullptr;
    EventInterface *eventInterface = nullptr;
    MemoryManagerInterface *memoryManagerInterface = nullptr;
    DeviceWriteFunction deviceWrite = nullptr;
    CONNECTION_TYPE connectionType = 1;
    DeviceWriteWithContextFunction deviceWriteWithContext = nullptr;
    // If this or deviceWriteWithContext is null, PsaAdapter points it at its own PSA copy.
    void *deviceWriteContext = nullptr;
    PrintCallback printCallback = nullptr;
    AppTraceCallback appTraceCallback = nullptr;
    DataTransferCallback dataTransferCallback = nullptr;
    BaudRateCallback baudRateCallback = nullptr;
};

// The library's own copy of the PSA, with the write path normalised so that
// every write goes through deviceWriteWithContext.
class PsaAdapter
{
public:
    explicit PsaAdapter(const PSA &psa);
    // A copy could carry a deviceWriteContext that still points into the source object.
    PsaAdapter(const PsaAdapter &) = delete;
    PsaAdapter &operator=(const PsaAdapter &) = delete;

    const PSA &GetPSA() const { return m_psa; }

    static size_t WriteDevice(const u8 *data, size_t size, void *context);

private:
    PSA m_psa;
};

class Lock : public LockInterface
{
public:
    // QMutex is not recursive by default: a thread that acquires twice blocks itself.
    void Acquire() override { m_mutex.lock(); }
    void Release() override { m_mutex.unlock(); }

private:
    QMutex m_mutex;
};

class LockFactory : public LockFactoryInterface
{
public:
    LockInterface *CreateLock() override;
    void Recycle(LockInterface *lock) override;
};

class MemoryManager : public MemoryManagerInterface
{
public:
    void *Allocate(size_t size) override;
    void Deallocate(void *pointer) override;
};

// Holds a lock for the life of a block, so that early returns such as those in TraceDatabase::load
// release it too.
class ScopeLock
{
public:
    explicit ScopeLock(LockInterface &lock) : m_lock(lock) { m_lock.Acquire(); }
    ~ScopeLock() { m_lock.Release(); }
    ScopeLock(const ScopeLock &) = delete;
    ScopeLock &operator=(const ScopeLock &) = delete;

private:
    LockInterface &m_lock;
};

struct EventInfo {
    // QWaitCondition cannot be copied or moved; the map holds records by unique_ptr, which also
    // keeps their addresses fixed.
    QWaitCondition condition;
    bool signalled = false;
    // Set together with signalled by a setter, and alone by a cancel. Both flags end a wait with
    // ABL_OK, released alone ends it with ABL_FAILED, and neither keeps it waiting.
    bool released = false;
    std::vector<u8> params;
};

// Latching events keyed by an 8-bit id; the meeting point of the worker
// thread that waits and the reader thread that sets. Waits are timed through
// Clock::instance().
class EventManager : public EventInterface
{
public:
    void SetEvent(u8 key) override;
    void SetEventWithParams(u8 key, const u8 *data, u16 size) override;
    void ClearEvent(u8 key) override;
    int WaitForEvent(u8 key, int timeoutMs) override;
    int WaitForEventWithParams(u8 key, int timeoutMs, u8 *buffer, u16 bufferSize, u16 &size) override;
    void CancelAllEvents();

private:
    // Finds or creates the record of a key. The caller must already hold the mutex.
    EventInfo &record(u8 key);

    // Guards the map and the records in it, and is the mutex given to each timed wait.
    QMutex mutex;
    std::map<u8, std::unique_ptr<EventInfo>> events;
};

// Allocation through the memory manager. Declared noexcept so that a null
// from Allocate makes the new-expression yield null instead of constructing.
void *operator new(size_t size, MemoryManagerInterface *memory) noexcept;
void *operator new[](size_t size, MemoryManagerInterface *memory) noexcept;
// Memory from the two forms above goes back through these with the same manager; a plain delete
// would hand it to the global heap instead.
void operator delete(void *pointer, MemoryManagerInterface *memory) noexcept;
void operator delete[](void *pointer, MemoryManagerInterface *memory) noexcept;

// Destroys an object made with new (memory) T and gives its memory back.
template <typename T>
void DestroyObject(T *object, MemoryManagerInterface *memory)
{
    if (!object)
        return;
    // The destructor runs by hand because the memory belongs to the manager. object must be the
    // address new returned, so a base-class pointer offset within the object will not do.
    object->~T();
    operator delete(static_cast<void *>(object), memory);
}

void DebugPrint(PrintCallback printCallback, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
void DebugPrintArray(PrintCallback printCallback, const char *name, const u8 *bytes, size_t count);
