#pragma once

#include "catalogue/devicemodels.h"
#include "device/usbtransport.h"

#include <QtGlobal>

// The vocabularies that the device worker and the main window share.

// The worker's connection mode.
enum USB_COMMS_MODE : int {
    USB_COMMS_NONE = 0,       // nothing open, or only the NXP LPC bootloader
    USB_COMMS_CONTROLLER = 1, // the unit's controller; poll, settings and upgrades run
    USB_COMMS_RADIO = 2,     // the radio module in its own USB mode
    USB_COMMS_DFU = 3,        // the controller's Atmel DFU bootloader is on the bus (not opened)
};

// Bits of the mask that deviceInfoChanged carries: what the pass has read.
enum DEVICE_INFO_ID : quint64 {
    DEVICE_INFO_MODEL = 0x2,
    DEVICE_INFO_XMEGA_VERSION = 0x4,
    DEVICE_INFO_FPGA_VERSION = 0x8,
    DEVICE_INFO_FX3_VERSION = 0x10,
    DEVICE_INFO_RADIO_APP_VERSION = 0x20,
    DEVICE_INFO_RADIO_MAC_VERSION = 0x40,
    DEVICE_INFO_SIDE = 0x100,
    DEVICE_INFO_REGION = 0x200,
    DEVICE_INFO_OSD_NAME = 0x400,
    DEVICE_INFO_FREQ_CHANNELS = 0x1000,
    DEVICE_INFO_FAN_MODE = 0x8000, // decoded by the window, never emitted
    DEVICE_INFO_AUDIO_PHASE = 0x80000,
    DEVICE_INFO_QUALITY_MODE = 0x80000000ull,
    DEVICE_INFO_VORNA_VERSION = 0x400000000ull,
    DEVICE_INFO_BLE_VERSION = 0x4000000000ull,
    DEVICE_INFO_MAX_RANGE = 0x40000000000ull,
    DEVICE_INFO_CONTROLLER_TYPE = 0x80000000000ull,
};

// Bits of the pending-settings mask, and the id that setFinished reports.
enum SETTINGS_REQUEST_ID : quint64 {
    SETTINGS_REQUEST_REGION = 0x200,
    SETTINGS_REQUEST_OSD_NAME = 0x400,
    SETTINGS_REQUEST_FREQ_CHANNELS = 0x1000,
    SETTINGS_REQUEST_IR_COMMAND = 0x2000,
    SETTINGS_REQUEST_SEND_STRING = 0x4000,
    SETTINGS_REQUEST_FAN_MODE = 0x8000,
    SETTINGS_REQUEST_PAIRING_START_REGISTRATION = 0x10000,
    SETTINGS_REQUEST_PAIRING_SCAN_FOR_TX = 0x20000,
    SETTINGS_REQUEST_PAIRING_SELECT_TX = 0x40000,
    SETTINGS_REQUEST_AUDIO_PHASE = 0x80000,
    SETTINGS_REQUEST_USER_SIGNATURE = 0x100000,  // no setter in this edition
    SETTINGS_REQUEST_HW_REVISION = 0x200000,     // no setter in this edition
    SETTINGS_REQUEST_WRITE_FLASH_FS = 0x400000,
    SETTINGS_REQUEST_READ_FLASH_FS = 0x800000,
    SETTINGS_REQUEST_FLASH_FS_NO_PARTITION = 0x1000000,   // outcome only
    SETTINGS_REQUEST_FLASH_FS_PARTITION_CRC = 0x2000000,  // outcome only
    SETTINGS_REQUEST_FLASH_FS_RECORD_CRC = 0x4000000,     // outcome only
    SETTINGS_REQUEST_LUT_ON = 0x8000000,
    SETTINGS_REQUEST_LUT_OFF = 0x10000000,
    SETTINGS_REQUEST_LUT_SPLIT_SCREEN = 0x20000000,
    SETTINGS_REQUEST_UPLOAD_LUT = 0x40000000,
    SETTINGS_REQUEST_HIGH_QUALITY = 0x80000000ull,
    SETTINGS_REQUEST_UPLINK = 0x100000000ull,
    SETTINGS_REQUEST_WIRED_PAIRING = 0x200000000ull,
    SETTINGS_REQUEST_TRACE_LEVEL = 0x800000000ull,
    SETTINGS_REQUEST_TRACE_MODE = 0x1000000000ull,
    SETTINGS_REQUEST_UNPAIR_ALL = 0x2000000000ull,
    SETTINGS_REQUEST_VALIDATION = 0x4000000000ull,  // nothing sets it
    SETTINGS_REQUEST_TCP_REQUEST = 0x8000000000ull,
    SETTINGS_REQUEST_BLE_UPDATE = 0x10000000000ull, // no setter in this edition
    SETTINGS_REQUEST_REGION_VIA_API = 0x100000000000ull,
};

// Bits of the pending-upgrades mask, and the component id of upgrade progress
// and results.
enum UPGRADE_FILE_ID : int {
    UPGRADE_XMEGA = 0x1,
    UPGRADE_FPGA = 0x2,
    UPGRADE_FX3 = 0x4,
    UPGRADE_RADIO_APP = 0x8,
    UPGRADE_RADIO_MAC = 0x10,
    UPGRADE_RADIO_STORAGE = 0x20,
    UPGRADE_XMEGA_DFU = 0x40,
    UPGRADE_RECONNECT = 0x80,       // results only
    UPGRADE_RADIO_RESTART = 0x100, // progress only
    UPGRADE_RADIO_DUAL = 0x200,
    UPGRADE_BLE = 0x400, // the window's; the worker never emits it
};

// The worker's own upgrade error codes (the third argument of
// upgradeFinished). 16 to 28 come from the radio upgrade steps and library.
enum UPGRADE_WORKER_ERROR : int {
    UPGRADE_ERROR_NONE = 0,
    UPGRADE_ERROR_DFU_NOT_SEEN_FROM_RADIO = 1,
    UPGRADE_ERROR_DFU_TEMP_FILE = 2,
    UPGRADE_ERROR_DFU_PROGRAMMING = 3,
    UPGRADE_ERROR_NO_UNIT = 4,
    UPGRADE_ERROR_DFU_NOT_SEEN = 5,
    UPGRADE_ERROR_NO_RECONNECT_AFTER_DFU = 6,
    UPGRADE_ERROR_RADIO_APP = 7,
    UPGRADE_ERROR_RADIO_MAC = 8,
    UPGRADE_ERROR_RADIO_STORAGE = 9,
    UPGRADE_ERROR_XMEGA = 10,
    UPGRADE_ERROR_NO_RECONNECT_AFTER_XMEGA = 11,
    UPGRADE_ERROR_FPGA = 12,
    UPGRADE_ERROR_NO_RECONNECT_AFTER_FPGA = 13,
    UPGRADE_ERROR_FX3 = 14,
    UPGRADE_ERROR_RADIO_DUAL = 15,
    UPGRADE_ERROR_RADIO_LOST = 30,
    UPGRADE_ERROR_CONTROLLER_LOST = 31,
};

// 8-bit code of a key of the unit's IR remote.
typedef quint8 IR_CMD;
// 8-bit region code of Vorna radios.
typedef qint8 VORNA_REGION;
// Region codes of the older radio generations: old-API and new-API units.
typedef qint8 OLD_REGION;
typedef qint8 API_REGION;

// One unit known to wired pairing. Entry 0 of the list is the unit the worker
// has open; the others hold handles that the scan opened.
struct ConnectedDevice {
    UsbHandle handle;
    DoskModelInfo modelInfo;
    qint32 region = 0;
    RadioAppVer radioVersion;
    quint8 pairRequested = 0;
};
