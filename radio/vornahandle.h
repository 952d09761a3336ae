#pragma once

#include "radio/streamparser.h"
#include "radio/uart.h"

#include <atomic>
#include <cstdio>
#include <thread>

class EventInterface;
class InternalABL;

// One use of the radio library by the glue: its transport, library instance
// and reader thread. A temporary handle lives for one vorna_ call; the trace
// handle for as long as radio tracing is on.
struct VornaHandle {
    // The RIR file of a running vorna_upgrade_all.
    FILE *firmwareFile = nullptr;
    // The trace-definition file being loaded; open only inside vorna_setup.
    FILE *traceFile = nullptr;
    // Always the process-wide uart.
    DeviceInterface *transport = nullptr;
    InternalABL *library = nullptr;
    std::atomic<uint8_t> stopRequested{0};
    // Always the process-wide event manager.
    EventInterface *events = nullptr;

    // The reader thread and the state of its two stream parsers.
    std::thread reader;
    VornaStreamParser *streamParser = nullptr;
    Bb2TraceParser *bb2Parser = nullptr;
};
