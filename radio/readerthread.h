#pragma once

#include <cstddef>
#include <cstdint>

struct VornaHandle;

// The reader thread of a handle: pulls the controller's IN stream through
// the handle's transport, feeds it to the stream parsers, and turns the
// library's upgrade percentages into the worker's upgrade progress. Ends
// within one read time-out of stopRequested being set.
void ReadDevice(VornaHandle *handle);

// Bytes asked for in one read of the IN endpoint.
constexpr size_t kReaderReadBytes = 128;
// A read that returns at once (closed transport) is followed by this pause.
constexpr int kReaderIdleMs = 100;
// The Vorna radio's upgrade id in the worker's progress.
constexpr int kVornaUpgradeFileId = 0x200;

// done = percent (at most 100) of total, truncated toward zero.
long long VornaProgressBytes(uint8_t percent, long long total);
