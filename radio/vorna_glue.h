#pragma once

#include "device/usbtransport.h"
#include "radio/vornahandle.h"

#include <cstdint>

class Uart;

// The radio glue: plain functions that the worker calls on its own thread
// with its open controller handle. Each sets up the radio library over the
// controller, runs one library operation and ends its handle; while radio
// tracing is on they all use the one trace handle instead. Results: 0
// success, -1 when no handle could be set up, otherwise the library's result
// (1 failed, 2 write failed, 3 time-out).

// Error codes of the Vorna radio upgrade set by the glue.
constexpr int kVornaUpgradeNoHandle = 19;
constexpr int kVornaUpgradeNoFile = 20;
// Room of the version texts and of a command's reply.
constexpr int kVornaVersionTextBytes = 64;
constexpr int kVornaReplyBytes = 128;
constexpr int kVornaCommandTimeoutMs = 3000;
// Waiting for the radio after the controller opened its link: attempts of
// one second each, the query's own time-out included, so that a radio that
// never answers is reported after about five seconds.
constexpr int kVornaRestartAttempts = 5;
constexpr int kVornaRestartWaitMs = 1000;
constexpr int kVornaTraceLineBytes = 512;

VornaHandle *vorna_setup(UsbHandle handle, const char *appTracePath, const char *macTracePath);
void vorna_shutdown(VornaHandle *handle);
int vorna_get_side(UsbHandle handle, int *side);
// count holds the room of bytes on entry and the fields stored on success.
int vorna_get_version(UsbHandle handle, uint8_t *bytes, int *count);
int vorna_write_cmd(UsbHandle handle, uint16_t id, const uint8_t *data, quint64 len, const char *appTracePath,
                    const char *macTracePath);
// out holds kVornaReplyBytes; outLen is left as it was for a reply without
// parameters.
int vorna_read_cmd(UsbHandle handle, uint16_t id, const uint8_t *data, quint64 len, uint8_t *out, quint64 *outLen,
                   const char *appTracePath, const char *macTracePath);
int vorna_WaitForDeviceRestart(UsbHandle handle);
int vorna_set_trace_mode(UsbHandle handle, bool on, const char *appTracePath, const char *macTracePath);
// code receives 19, 20 or the library's RIR upgrade code on failure.
int vorna_upgrade_all(UsbHandle handle, const char *rirPath, const char *appTracePath, const char *macTracePath,
                      int *code);

// The trace handle, non-null exactly while radio tracing is on.
VornaHandle *vorna_trace_handle();
// The process-wide transport of every handle.
Uart &vorna_uart();
// Side shown in trace prefixes; 0 until a side was read.
int vorna_radio_side();
// Milliseconds on the trace clock, restarted when tracing turns on.
long long vorna_trace_elapsed_ms();
void vorna_restart_trace_clock();
// "[s.ms] TX APP: " and its MAC form, for the trace lines.
int vorna_trace_prefix(char *line, size_t size, const char *kind);

// Installs the glue as the worker's VornaGlue.
void vorna_install_glue();
