#pragma once

#include "catalogue/devicemodels.h"
#include "device/usbtransport.h"

#include <QtGlobal>

#include <functional>

// Client of the NXP LPC55 ROM bootloader (USB HID 1FC9:0021) through the
// transport's HID calls: identity read, image write and restart. Every report
// is 36 bytes: report id, 0, packet length (LE16), 32 packet bytes. Every
// operation opens the bootloader anew and closes what it opened.
namespace LpcHid {

constexpr quint16 kVendorId = 0x1FC9;
constexpr quint16 kProductId = 0x0021;
constexpr int kReportBytes = 36;
constexpr int kPacketBytes = 32;
constexpr int kReadTimeoutMs = 1000;
constexpr int kPutAttempts = 100;
constexpr int kGetAttempts = 3;
// With real hidapi every open enumerates the bus: the opens are paced and
// bounded by clock time. The client waits this long for the bootloader to
// appear after the controller has been sent to it; the worker's search for a
// unit found only as its bootloader tries for a shorter time on each pass.
constexpr int kOpenLimitMs = 5000;
constexpr int kSearchLimitMs = 1000;
constexpr int kOpenPauseMs = 20;
constexpr int kSettleBeforeUpgradeMs = 500;

constexpr quint8 kReportCommand = 1;
constexpr quint8 kReportDataOut = 2;
constexpr quint8 kReportResponse = 3;

constexpr quint8 kTagErase = 0x02;
constexpr quint8 kTagReadMemory = 0x03;
constexpr quint8 kTagWriteMemory = 0x04;
constexpr quint8 kTagReset = 0x0B;
constexpr quint8 kTagGenericResponse = 0xA0;
constexpr quint32 kIdentityAddress = 0x0007FE00;
constexpr quint32 kIdentityBytes = 24;
constexpr quint32 kEraseBytes = 0x00060000;

// One open of the bootloader: a null handle when it is not there.
HidHandle lpcHid_hidDeviceInit();
// One 36-byte report out; false on a write error or when nothing was written.
bool USB_Put(HidHandle dev, const quint8 *report);
// One 36-byte report in; the byte count, 0 after three misses.
int USB_Get(HidHandle dev, quint8 *report);
// Opens the bootloader, trying for at most limitMs of clock time with a
// pause between tries; ends early once shouldEnd (when given) says so.
HidHandle openPaced(int limitMs, const std::function<bool()> &shouldEnd);
// Opens for up to kOpenLimitMs (ended by the worker's Stop or Cancel); true
// (and closed again) when one succeeded.
bool lpcHid_checkForNxpBootloaderDevice();
// One open attempt, closed again.
bool lpcHid_probe();
// Reads the identity block through dev; model, serial and revision become 0
// when it cannot be read.
void lpcHid_getDeviceInfo(HidHandle dev, DoskModelInfo *info);
// Opens, reads the identity, closes.
void lpcHid_readDeviceInfo(DoskModelInfo *info);
// Erases, writes image and restarts the unit; true only when the bootloader
// accepted every phase. Progress goes out through m_pDoskCommsThread.
bool lpcHid_runLpcFwUpgrade(const char *image, int size);
// Restarts the unit out of its bootloader; true when it acknowledged.
bool lpcHid_doResetCommand();

// Report builders and the check of a generic response, for the client and
// for tests.
void commandReport(quint8 *report, quint8 tag, quint8 flags, const quint32 *params, int paramCount);
// A generic response (tag 0xA0) with status 0 for the command tag.
bool isGenericSuccess(const quint8 *report, quint8 commandTag);

} // namespace LpcHid
