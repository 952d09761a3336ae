/*
 * Supplies the library's default services: locks, malloc memory, latching events, allocation
 * through the memory manager and debug text through qDebug. An event is one map record per key.
 * Setters latch flags and bytes in it under the mutex and wake a waiter; the wait loop checks the
 * flags, removes the record on an outcome and otherwise waits for the time left.
 */
#include "radio/platform.h"

#include "device/clock.h"

#include <QDebug>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const size_t kDebugTextBytes = 1024;
}

PsaAdapter::PsaAdapter(const PSA &psa) : m_psa(psa)
{
    // Without a context writer, WriteDevice is installed with the adapter's own PSA as context, so
    // that it can find the plain deviceWrite there. A host writer that brings no context gets that
    // PSA as well.
    if (!m_psa.deviceWriteWithContext) {
        m_psa.deviceWriteWithContext = &PsaAdapter::WriteDevice;
        m_psa.deviceWriteContext = &m_psa;
    } else if (!m_psa.deviceWriteContext) {
        m_psa.deviceWriteContext = &m_psa;
    }
}

size_t PsaAdapter::WriteDevice(const u8 *data, size_t size, void *context)
{
    const PSA *psa = static_cast<const PSA *>(context);
    if (!psa || !psa->deviceWrite)
        return 0;
    return psa->deviceWrite(data, size);
}

LockInterface *LockFactory::CreateLock()
{
    return new (std::nothrow) Lock;
}

void LockFactory::Recycle(LockInterface *lock)
{
    delete lock;
}

void *MemoryManager::Allocate(size_t size)
{
    return std::malloc(size);
}

void MemoryManager::Deallocate(void *pointer)
{
    std::free(pointer);
}

EventInfo &EventManager::record(u8 key)
{
    auto it = events.find(key);
    if (it == events.end())
        it = events.emplace(key, std::make_unique<EventInfo>()).first;
    return *it->second;
}

void EventManager::SetEvent(u8 key)
{
    SetEventWithParams(key, nullptr, 0);
}

void EventManager::SetEventWithParams(u8 key, const u8 *data, u16 size)
{
    QMutexLocker locker(&mutex);
    EventInfo &info = record(key);
    // A second set before any wait adds nothing to the first: the event latches, it does not
    // count.
    info.signalled = true;
    info.released = true;
    info.params.resize(size, 0);
    if (data && size)
        std::memcpy(info.params.data(), data, size);
    info.condition.wakeOne();
}

void EventManager::ClearEvent(u8 key)
{
    QMutexLocker locker(&mutex);
    auto it = events.find(key);
    if (it == events.end())
        return;
    it->second->signalled = false;
    it->second->released = false;
}

int EventManager::WaitForEvent(u8 key, int timeoutMs)
{
    u16 size = 0;
    return WaitForEventWithParams(key, timeoutMs, nullptr, 0, size);
}

int EventManager::WaitForEventWithParams(u8 key, int timeoutMs, u8 *buffer, u16 bufferSize, u16 &size)
{
    Clock &clock = Clock::instance();
    QMutexLocker locker(&mutex);
    qint64 remaining = timeoutMs;
    for (;;) {
        EventInfo &info = record(key);
        if (info.signalled) {
            if (buffer) {
                // Five stored bytes and a three-byte buffer give three bytes and size 3; the rest
                // goes away with the record.
                const size_t count = std::min<size_t>(info.params.size(), bufferSize);
                if (count)
                    std::memcpy(buffer, info.params.data(), count);
                size = static_cast<u16>(count);
            }
            // Taking the event removes it, so one set satisfies one wait. info dangles from here
            // on.
            events.erase(key);
            return ABL_OK;
        }
        // Released but not signalled means CancelAllEvents ran. The signalled test comes first, so
        // an event set before the cancel still counts.
        if (info.released) {
            events.erase(key);
            return ABL_FAILED;
        }
        // A time-out of zero or less polls: the flags are looked at once and nothing waits.
        if (remaining < 1)
            return ABL_TIMEOUT;
        const qint64 start = clock.nowMs();
        clock.waitMs(info.condition, mutex, remaining);
        // A set that lands right at the deadline is still taken: the loop
        // looks at the flags before it looks at the time left.
        remaining -= clock.nowMs() - start;
    }
}

void EventManager::CancelAllEvents()
{
    QMutexLocker locker(&mutex);
    // Reaches only keys already in the map. With nobody waiting, the flag stays and fails the next
    // wait on that key unless it is set or cleared first.
    for (auto &entry : events) {
        entry.second->released = true;
        entry.second->condition.wakeAll();
    }
}

void *operator new(size_t size, MemoryManagerInterface *memory) noexcept
{
    return memory ? memory->Allocate(size) : nullptr;
}

void *operator new[](size_t size, MemoryManagerInterface *memory) noexcept
{
    return memory ? memory->Allocate(size) : nullptr;
}

void operator delete(void *pointer, MemoryManagerInterface *memory) noexcept
{
    if (memory && pointer)
        memory->Deallocate(pointer);
}

void operator delete[](void *pointer, MemoryManagerInterface *memory) noexcept
{
    if (memory && pointer)
        memory->Deallocate(pointer);
}

void DebugPrint(PrintCallback printCallback, const char *format, ...)
{
    if (!printCallback)
        return;
    char text[kDebugTextBytes];
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0)
        return;
    qDebug().noquote() << text;
}

void DebugPrintArray(PrintCallback printCallback, const char *name, const u8 *bytes, size_t count)
{
    if (!printCallback)
        return;
    char text[kDebugTextBytes];
    size_t length = 0;
    text[0] = 0;
    for (size_t i = 0; i < count; ++i) {
        // Each byte takes three characters. 340 bytes fill 1020; at the next one 1020 + 4 exceeds
        // 1023, and none of the array is printed.
        if (length + 4 > kDebugTextBytes - 1) {
            DebugPrint(printCallback, "%s: array is too long\n", name);
            return;
        }
        length += std::snprintf(text + length, sizeof text - length, "%02x ", bytes[i]);
    }
    DebugPrint(printCallback, "%s: %s\n", name, text);
}
